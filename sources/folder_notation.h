#pragma once

#include <QString>

#include "base/paths.h"

// A folder's path as the folder label shows it: in the notation of `rules` (on Windows
// with backslashes, also when it arrived with forward slashes) and without a trailing
// separator, unless the path is a root such as "/" or "C:\".
QString folder_display_path(const QString& path, PathRules rules);
