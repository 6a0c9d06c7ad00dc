#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/paths.h"

// Lexical operations on native paths held as bytes, in the notation `rules` names (Windows:
// "\" separates like "/", drive paths such as "C:\"). Nothing here touches the file system
// except absolute_path and stylesheet_as_listed, which read the working directory.

// The path made absolute against the working directory, with empty and "." components
// dropped and the native separator between the others; ".." components are kept for the
// file system to resolve. On Windows a path rooted without a drive ("\a") takes the working
// directory's drive, and a share ("\\host\share\a") keeps its two leading separators.
std::string absolute_path(std::string_view path, PathRules rules = native_path_rules());

// `base` and `relative` joined by one "/" (a separator on Windows too, and what a URL needs
// in the relative paths that orvane-cli forms below a root); an empty side gives the other.
std::string join_path(std::string_view base, std::string_view relative,
                      PathRules rules = native_path_rules());

// Everything before the final component, without the separator ("a/b"; "" for "doc.xml").
std::string_view parent_part(std::string_view path, PathRules rules = native_path_rules());

// `path` relative to the directory `root` when it starts with `root` followed by a
// separator; nullopt otherwise.
std::optional<std::string> relative_below(std::string_view root, std::string_view path,
                                          PathRules rules = native_path_rules());

// `relative` with "/" between its components: the form of the relative paths orvane-cli forms
// itself, which its links need. Unchanged on POSIX systems, where "\" belongs to a name.
std::string with_slashes(std::string_view relative, PathRules rules = native_path_rules());

// True when the relative path, read component by component, never climbs above its start
// through "..".
bool stays_below_start(std::string_view relative, PathRules rules = native_path_rules());

// How a listing shows a stylesheet path: relative to `root` when it lies below it (as formed,
// ".." kept), otherwise absolute.
std::string stylesheet_as_listed(std::string_view root, std::string_view stylesheet,
                                 PathRules rules = native_path_rules());
