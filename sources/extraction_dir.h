#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

// Paths here are native file-system paths as bytes.

// Creates "orvane_" + a random part directly in the system temporary directory, readable
// only by the user, and records it as this run's (platform/run_record.h), so that the next
// start removes it when this run is killed or crashes. Returns its path.
Result<std::string> create_extraction_dir();

// True when anything exists at the path, a dangling symbolic link included.
bool entry_exists(const std::string& path);

// True when the path names a directory itself, not a link to one.
bool directory_exists(const std::string& path);

// Removes a tree (contents first; links are removed, never followed); stops at the first
// entry that cannot be removed and swallows that failure.
void remove_tree_stopping_at_first_error(const std::string& path);

// Removes a tree, going on past entries that cannot be removed.
void remove_tree_ignoring_errors(const std::string& path);

struct FreeSpace {
    std::uint64_t available = 0;   // bytes an unprivileged user may still write
    std::uint64_t block_size = 0;  // the unit in which files take space
};

// The free space of the file system that holds `path`; nullopt when the system cannot tell.
std::optional<FreeSpace> free_space(const std::string& path);
