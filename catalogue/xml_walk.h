#pragma once

#include <optional>
#include <string>
#include <vector>

// Walks the tree below `root` (native path) and appends every kept XML file's full path to
// `out`, in walk order. Returns an error description when the walk has to end; `out` then
// keeps what was collected before.
std::optional<std::string> collect_xml_files(const std::string& root, std::vector<std::string>& out);
