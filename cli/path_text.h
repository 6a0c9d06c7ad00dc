#pragma once

#include <optional>
#include <string>
#include <string_view>

// Lexical operations on native POSIX paths held as bytes. Nothing here touches the file system
// except absolute_path, which reads the working directory.

// The path made absolute against the working directory, with empty and "." components
// dropped; ".." components are kept for the file system to resolve.
std::string absolute_path(std::string_view path);

// `base` and `relative` joined by one "/"; an empty side gives the other.
std::string join_path(std::string_view base, std::string_view relative);

// Everything before the final component, without the separator ("a/b"; "" for "doc.xml").
std::string_view parent_part(std::string_view path);

// `path` relative to the directory `root` when it starts with `root` followed by a
// separator; nullopt otherwise.
std::optional<std::string> relative_below(std::string_view root, std::string_view path);

// True when the relative path, read component by component, never climbs above its start
// through "..".
bool stays_below_start(std::string_view relative);

// How a listing shows a stylesheet path: relative to `root` when it lies below it (as formed,
// ".." kept), otherwise absolute.
std::string stylesheet_as_listed(std::string_view root, std::string_view stylesheet);
