#pragma once

#include <string>
#include <string_view>

#include "catalogue/path_rules.h"

// Pure path arithmetic on native paths held as bytes. Components are what lies between
// separators; empty and "." components are dropped, ".." components are kept as they stand.

// The last component of `path`, or an empty view when it has none (only separators and ".").
std::string_view last_component(std::string_view path, PathRules rules);

// The directory that holds the file at `file_path`: everything before its last component,
// without trailing separators, but keeping a root ("/", "\" or a drive such as "C:\").
// "." when the path has no directory part.
std::string_view parent_directory(std::string_view file_path, PathRules rules);

// `directory` followed by the components of `relative`, each after one native separator.
// Returns `directory` itself when `relative` has no components.
std::string join_components(std::string_view directory, std::string_view relative, PathRules rules);

// Absolute: begins with "/"; on Windows also with "\", or a drive path whose second and
// third characters are ":" and a separator ("C:\x", "d:/x").
bool is_absolute_path(std::string_view path, PathRules rules);
