#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// What an export copies of a tree: regular files and directories. A symbolic link is copied
// as the file it leads to when that is a regular file inside the tree; a link that leads out
// of the tree, to a directory or nowhere, and every special file, are skipped.
enum class EntryKind { Directory, File, Skipped };

struct TreeEntry {
    std::string relative;  // below the root
    EntryKind kind;
    std::string reason;  // why it is skipped
};

struct TreeProblem {
    std::string relative;
    std::string reason;
};

// Identifies a directory the listing must not enter (an output folder inside the source).
struct DirectoryIdentity {
    dev_t device;
    ino_t inode;
};

// Every entry below `root`, each directory's entries before those of its subdirectories.
// A folder that cannot be listed, or an entry that cannot be examined, is a problem.
std::vector<TreeEntry> list_tree(const std::string& root, std::optional<DirectoryIdentity> excluded,
                                 std::vector<TreeProblem>& problems);
