// A fuzzed stylesheet applied to a fixed document: page generation never crashes, always
// returns a page, and never writes a file (the security preferences forbid it).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "preview/page_generation.h"

namespace fs = std::filesystem;

namespace {

const fs::path& sandbox() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "orvane_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        // libFuzzer ends with exit(): remove the sandbox then.
        static const struct Remover {
            std::string path;
            ~Remover() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } remover{pattern};
        const fs::path dir(pattern);
        std::ofstream(dir / "doc.xml")
            << "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\"?>\n"
               "<notice id=\"1\"><title>通知</title><body>本文 &amp; 付記</body></notice>\n";
        return dir;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(sandbox() / "style.xsl", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string page = generate_html_content((sandbox() / "doc.xml").string(), true);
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
