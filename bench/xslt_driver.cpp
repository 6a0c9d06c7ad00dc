// Writes the preview page of one XML file, as the window would open it: bench_xslt FILE OUT
#include <cstdio>
#include <fstream>
#include <string>

#include "preview/page_generation.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_xslt FILE OUT\n");
        return 2;
    }
    const std::string page = generate_html_content(argv[1], true, folder_of(argv[1]));
    std::ofstream out(argv[2], std::ios::binary);
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    return out.good() ? 0 : 1;
}
