// Extracts an archive the way the window does, for bench/zip.sh.
//
//   bench_zip_extract ARCHIVE DIR    (DIR exists and is empty)
#include <cstdio>

#include "sources/nested_archives.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: bench_zip_extract ARCHIVE DIR\n", stderr);
        return 2;
    }
    if (const auto extracted = extract_zip_archive_and_nested(argv[1], argv[2], {}, {});
        !extracted) {
        std::fprintf(stderr, "%s\n", extracted.failure().c_str());
        return 1;
    }
    return 0;
}
