// Extracting any archive either fails or succeeds, and in both cases nothing appears outside
// the extraction directory and no symbolic link is created inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sources/zip_extraction.h"

namespace fs = std::filesystem;

namespace {

// One sandbox for the whole run: it holds the archive, the extraction directory and nothing else.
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
        return fs::path(pattern);
    }();
    return path;
}

void check_no_symlink_below(const fs::path& root) {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = sandbox() / "input.zip";
    const fs::path target = sandbox() / "target";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directory(target);
    extract_zip_archive(archive.string(), target.string(), PathRules::Posix);
    extract_zip_archive(archive.string(), target.string(), PathRules::Windows);

    for (const auto& entry : fs::directory_iterator(sandbox())) {
        if (entry.path() != archive && entry.path() != target) {
            std::abort();  // something was written beside the extraction directory
        }
    }
    check_no_symlink_below(target);
    fs::remove_all(target);
    return 0;
}
