#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"

// Where a member lands below the extraction directory: its path components, none of them
// empty, "." or "..", so that no member can name anything outside that directory.
struct MemberPath {
    std::vector<std::string> components;
    bool is_directory = false;  // the name ends with a separator
};

// Makes a decoded member name safe under `rules`: "/" and "\" split it on every system (Windows
// tools write "\": .NET's ZipFile before 4.6.1, PowerShell 5's Compress-Archive; Info-ZIP and
// 7-Zip read it so); a drive prefix such as "C:" and leading separators go; empty, "." and ".."
// components are dropped. On Windows, each of : < > | " ? * becomes "_", trailing dots and
// spaces are removed from every component, components left empty are dropped, and a reserved
// device name (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9, with any extension) gets "_" after it.
MemberPath safe_member_path(std::string_view name, PathRules rules);

// Where each member of one archive lands, decided for all of them at once. `names[i]` is the
// decoded name of member i, nullopt when it cannot be decoded (its failure is reported when
// that member is reached). The result holds nullopt for a member that is not written: a Mac's
// AppleDouble data ("__MACOSX/…", and "._name" beside a member "name"). Components are written
// in NFC, as macOS itself shows them. A file whose path would be that of an earlier member (the
// same in NFC, and on Windows without regard to case) gets " (2)", " (3)" … before its
// extension, never the earlier one's place; a component longer than the system takes (255
// bytes, 255 UTF-16 units on Windows) is shortened at a character boundary, its extension kept.
struct PlannedMember {
    MemberPath path;
    // Written under another name than the archive gives (shortened, numbered, or on Windows
    // made safe), beyond NFC and the dropped "." and ".." components.
    bool renamed = false;
};
std::vector<std::optional<PlannedMember>> plan_member_paths(
    const std::vector<std::optional<std::string>>& names, PathRules rules);
