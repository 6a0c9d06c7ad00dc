// A fuzzed stylesheet applied to a fixed document: page generation never crashes, always
// returns a page, and never writes a file (the security preferences forbid it).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_sandbox.h"
#include "preview/page_generation.h"

namespace fs = std::filesystem;

namespace {

// The sandbox holds the fixed document and the fuzzed stylesheet it names.
const fs::path& sandbox() {
    static const fs::path& dir = []() -> const fs::path& {
        const fs::path& path = fuzz_sandbox();
        std::ofstream(path / "doc.xml")
            << "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\"?>\n"
               "<notice id=\"1\"><title>通知</title><body>本文 &amp; 付記</body></notice>\n";
        return path;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(sandbox() / "style.xsl", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string page = generate_html_content((sandbox() / "doc.xml").string(), true,
                                                   sandbox().string(), PagePlace::Elsewhere);
    if (page.empty()) {
        std::abort();
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(sandbox())) {
        ++entries;
    }
    if (entries != 2) {
        std::abort();  // the transformation wrote a file
    }
    return 0;
}
