#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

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

// Every entry below `root`, each directory's entries before those of its subdirectories; the
// directory `excluded` (an output folder inside the source) is not entered. A folder that
// cannot be listed, or an entry that cannot be examined, is a problem.
std::vector<TreeEntry> list_tree(const std::string& root,
                                 std::optional<platform::FileIdentity> excluded,
                                 std::vector<TreeProblem>& problems);
