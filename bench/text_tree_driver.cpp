// Builds the text-tree page of one file and writes it out, as the preview would.
#include <cstdio>
#include <string>

#include "preview/text_tree_page.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_text_tree FILE OUT\n");
        return 2;
    }
    std::string error;
    const auto page = text_tree_page(argv[1], error);
    if (!page) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(page->data(), 1, page->size(), out) != page->size() ||
        std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
