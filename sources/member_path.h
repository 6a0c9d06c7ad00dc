#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"

// Where a member lands below the extraction directory: its path components, none of them
// empty, "." or "..", so that no member can name anything outside that directory.
struct MemberPath {
    std::vector<std::string> components;
    bool is_directory = false;  // the name ends with "/"
};

// Makes a decoded member name safe under `rules`: separators split it ("\" too on
// Windows); a drive prefix such as "C:" and leading separators go; empty, "." and ".."
// components are dropped. On Windows, each of : < > | " ? * becomes "_", trailing dots
// are removed from every component, and components left empty are dropped.
MemberPath safe_member_path(std::string_view name, PathRules rules);
