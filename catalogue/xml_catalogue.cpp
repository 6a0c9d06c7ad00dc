#include "catalogue/xml_catalogue.h"

#include <algorithm>
#include <utility>

#include "base/paths.h"
#include "catalogue/stylesheet_reference.h"
#include "catalogue/xml_walk.h"

Result<> build_catalogue(const std::string& root, std::vector<CatalogueEntry>& entries,
                         const WalkProgress& progress) {
    std::vector<std::string> paths;
    auto walked = collect_xml_files(root, paths, progress);
    if (walked) {
        sort_by_file_name(paths);
    }
    entries.clear();
    entries.reserve(paths.size());
    SourceRoot package(root);
    for (std::string& path : paths) {
        CatalogueEntry entry{std::move(path), {}, {}};
        if (walked) {
            entry.stylesheet = detect_package_stylesheet(entry.path, package);
            entry.display = display_text(entry.path, entry.stylesheet.has_value());
        }
        entries.push_back(std::move(entry));
    }
    return walked;
}

void sort_by_file_name(std::vector<std::string>& paths) {
    // Byte order of UTF-8 is code point order (std::string_view compares bytes as unsigned),
    // which UTF-16 order is not beyond U+FFFF.
    std::vector<std::pair<std::string_view, std::size_t>> keys;
    keys.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        keys.emplace_back(last_component(paths[i], native_path_rules()), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(paths.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(paths[key.second]));
    }
    paths = std::move(sorted);
}

std::string display_text(const std::string& path, bool has_stylesheet) {
    std::string text(last_component(path, native_path_rules()));
    if (!has_stylesheet) {
        text += no_stylesheet_marker;
    }
    return text;
}
