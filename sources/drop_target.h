#pragma once

#include <QString>

enum class DropTarget { Folder, Archive, Refused };

// What a dropped item's local path offers: an existing directory, whatever its name; an
// existing regular file whose name has the suffix ".zip" in any letter case; or nothing.
// Symbolic links are followed. An empty path (a URL naming no local file) is refused.
DropTarget classify_drop_path(const QString& local_path);
