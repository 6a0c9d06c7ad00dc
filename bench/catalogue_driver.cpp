// Drives the catalogue core the way the list command does, for bench/catalogue.sh:
//   bench_catalogue list ROOT           one line per XML file: display, path, stylesheet
//   bench_catalogue detect FILE TIMES   detection of one file, repeated; prints ms per MB
#include <chrono>
#include <filesystem>
#include <system_error>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/stylesheet_reference.h"
#include "catalogue/xml_catalogue.h"

namespace {

// Returns 0 when the catalogue has entries, 1 when it is empty and 2 when it could not be built.
int list(const std::string& root) {
    std::vector<CatalogueEntry> entries;
    if (const auto built = build_catalogue(root, entries); !built) {
        std::fprintf(stderr, "%s\n", built.failure().c_str());
        return 2;
    }
    std::string out;
    for (const auto& entry : entries) {
        out += entry.display;
        out += '\t';
        out += entry.path;
        out += '\t';
        // An entry without a stylesheet still gets its tab, with an empty third field.
        out += entry.stylesheet.value_or("");
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return entries.empty() ? 1 : 0;
}

int detect(const std::string& file, int times) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A count below 1 would leave nothing to time and make the divisor zero or negative.
    if (error || times < 1) {
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    bool found = false;
    for (int i = 0; i < times; ++i) {
        // Detection stands on the left of || so that it runs on every pass; the other way round,
        // the first hit would skip the remaining calls.
        found = detect_xml_stylesheet(file).has_value() || found;
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    // Two megabytes read 50 times count as 100, so 250 ms prints 2.5000. The size becomes a double
    // before it is multiplied.
    const double megabytes = static_cast<double>(size) * times / (1024.0 * 1024.0);
    std::printf("%.4f ms/MB%s\n", elapsed.count() / megabytes, found ? " (found)" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "list" && argc == 3) {
        return list(argv[2]);
    }
    if (mode == "detect" && argc == 4) {
        // atoi gives 0 for text that is not a number, which detect turns into exit code 2.
        return detect(argv[2], std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: %s list ROOT | detect FILE TIMES\n", argv[0]);
    return 2;
}
