#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "base/paths.h"

// How the folder label names the source, hidden controls made visible (with_visible_controls).

// A folder: its path in the notation of `rules` (on Windows with backslashes, also when it
// arrived with forward slashes) and without a trailing separator, unless the path is a root
// such as "/" or "C:\".
QString folder_display_path(const QString& path, PathRules rules);

// A ZIP archive: "ZIP: " and the archive's file name (the last component of its path).
std::string archive_label(std::string_view file_name);
