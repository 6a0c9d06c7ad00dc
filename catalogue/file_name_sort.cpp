#include "catalogue/xml_catalogue.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "catalogue/path_components.h"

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
