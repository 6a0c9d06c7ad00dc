#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the window says when a folder holds no XML file; the commands print it on stderr.
inline constexpr std::string_view no_xml_files_warning =
    "選択したフォルダにXMLファイルが見つかりませんでした。\n\n別のフォルダを選択してください。";

// One XML file of a catalogue as the window's list shows it.
struct CatalogueEntry {
    std::string path;                       // full native path, as the walk formed it
    std::string relative_path;              // below the walked root
    std::string display;                    // the list's text, marker included
    std::optional<std::string> stylesheet;  // as detection formed it
};

// The catalogue of the folder `root` (absolute): walked, sorted by file name, each file's
// stylesheet detected. nullopt with `error` set when the walk has to end.
std::optional<std::vector<CatalogueEntry>> load_catalogue(const std::string& root, std::string& error);

// One entry for a file found below `root`.
CatalogueEntry describe_catalogue_file(const std::string& root, std::string path);
