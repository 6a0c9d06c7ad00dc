/*
 * Turns the XML files found below a folder into list entries: the paths are collected, sorted,
 * then moved one by one into describe_catalogue_file, so the entries keep the sorted order and a
 * folder without XML files gives an empty list, not nullopt.
 */
#include "cli/catalogue_entries.h"

#include "catalogue/stylesheet_reference.h"
#include "catalogue/xml_catalogue.h"
#include "cli/path_text.h"

CatalogueEntry describe_catalogue_file(const std::string& root, std::string path) {
    CatalogueEntry entry;
    entry.relative_path = relative_below(root, path).value_or(path);
    entry.stylesheet = detect_xml_stylesheet(path);
    entry.display = display_text(path, entry.stylesheet.has_value());
    // Moved last, because the fields above are all derived from path.
    entry.path = std::move(path);
    return entry;
}

std::optional<std::vector<CatalogueEntry>> load_catalogue(const std::string& root, std::string& error) {
    std::vector<std::string> paths;
    if (auto failure = collect_xml_files(root, paths)) {
        error = *failure;
        return std::nullopt;
    }
    sort_by_file_name(paths);
    std::vector<CatalogueEntry> entries;
    entries.reserve(paths.size());
    for (std::string& path : paths) {
        entries.push_back(describe_catalogue_file(root, std::move(path)));
    }
    return entries;
}
