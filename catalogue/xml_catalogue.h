#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/xml_walk.h"

// The catalogue of a source folder: its XML files, walked, sorted by file name and each
// with its stylesheet. The window's list and orvane-cli present it as it comes.

// Appended to the display text of a file for which no stylesheet was found.
inline constexpr std::string_view no_stylesheet_marker = " （スタイルシートがありません）";

// One XML file of a catalogue as the window's list shows it.
struct CatalogueEntry {
    std::string path;                       // full native path, as the walk formed it
    std::string display;                    // the list's text, marker included
    std::optional<std::string> stylesheet;  // as detection formed it, when inside the root
};

// The catalogue of the folder `root` (native path); a stylesheet counts only when it lies
// inside `root` (detect_package_stylesheet). Fails when the walk has to end; `entries` then
// holds only the paths collected before it, in walk order. `progress` hears the walk's
// count (see collect_xml_files).
Result<> build_catalogue(const std::string& root, std::vector<CatalogueEntry>& entries,
                         const WalkProgress& progress = {});

// Stable sort by file name, comparing Unicode code points.
void sort_by_file_name(std::vector<std::string>& paths);

// Which of these file names the list spells out (spelled_out) so that it can be told apart:
// a name that reads like another of them (the same once normalized to NFC, a byte that is
// not UTF-8 read as U+FFFD) without being it, and that is not itself well-formed UTF-8 in
// NFC. Names equal byte for byte read alike and stay as they are.
std::vector<bool> names_to_spell_out(const std::vector<std::string_view>& names);

// The list's text for a file: its name with its hidden controls made visible (or spelled out),
// followed by the marker when it has no stylesheet.
std::string display_text(std::string_view path, bool has_stylesheet, bool spell_out = false);
