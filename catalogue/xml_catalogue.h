#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Appended to the display text of a file for which no stylesheet was found.
inline constexpr std::string_view no_stylesheet_marker = " （スタイルシートがありません）";

// Walks the tree below `root` (native path) and appends every kept XML file's full path to
// `out`, in walk order. Returns an error description when the walk has to end; `out` then
// keeps what was collected before.
std::optional<std::string> collect_xml_files(const std::string& root, std::vector<std::string>& out);

// Stable sort by file name, comparing Unicode code points.
void sort_by_file_name(std::vector<std::string>& paths);

// The list's text for a file: its name, followed by the marker when it has no stylesheet.
std::string display_text(const std::string& path, bool has_stylesheet);
