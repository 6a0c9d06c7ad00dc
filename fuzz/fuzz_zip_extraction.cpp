// Extracting any archive, and the archives inside it, either fails or succeeds, and in both
// cases nothing appears outside the extraction directory and no symbolic link is created
// inside it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_sandbox.h"
#include "sources/nested_archives.h"

namespace fs = std::filesystem;

namespace {

void check_no_symlink_below(const fs::path& root) {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_symlink()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = fuzz_sandbox() / "input.zip";
    const fs::path target = fuzz_sandbox() / "target";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directory(target);
    // The archives inside are extracted in place, into the same directory.
    ArchiveExtraction extraction(PathRules::Posix);
    if (auto extracted = extraction.extract(archive.string(), target.string(), {}, {})) {
        static_cast<void>(extraction.extract_nested_in_place(target.string(), *extracted, {}));
    }
    static_cast<void>(extract_zip_archive(archive.string(), target.string(), PathRules::Windows));

    for (const auto& entry : fs::directory_iterator(fuzz_sandbox())) {
        if (entry.path() != archive && entry.path() != target) {
            std::abort();  // something was written beside the extraction directory
        }
    }
    check_no_symlink_below(target);
    fs::remove_all(target);
    return 0;
}
