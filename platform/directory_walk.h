#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.h"

namespace platform {

// One directory of a walk: its path (the root as given, then each name after the system's
// separator, "/" or on Windows "\") and its path below the root ("" for the root itself).
struct WalkedDirectory {
    const std::string& path;
    const std::string& relative;
};

// What the walk does after an entry: go on, also walk this directory later, or end.
enum class WalkStep { Next, Enter, Stop };

class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;

    // One entry of `directory`, in listing order. `type` is the entry's own (a symbolic link
    // is SymbolicLink), told without a look at the entry where the listing says it.
    virtual WalkStep entry(const WalkedDirectory& directory, std::string_view name,
                           FileType type) = 0;

    // `directory` cannot be opened or read to its end; Stop ends the walk.
    virtual WalkStep unlistable(const WalkedDirectory& directory, std::error_code error) = 0;

    // The type of `name` in `directory` cannot be told for a reason other than the entry
    // having gone (gone entries are passed over); Stop ends the walk.
    virtual WalkStep unexaminable(const WalkedDirectory& directory, std::string_view name,
                                  std::error_code error) = 0;

    // The walk is done with `directory`, listed or not; Stop ends the walk.
    virtual WalkStep left(const WalkedDirectory&) { return WalkStep::Next; }
};

// Walks the tree below `root`: each directory's entries, then the directories among them
// that the visitor entered, depth first in listing order. The root is opened through a
// symbolic link, a directory below it never. Directories wait on an explicit stack and each
// is closed before the next is opened, so no depth of tree exhausts the call stack or the
// descriptors.
void walk_tree(const std::string& root, TreeVisitor& visitor);

}  // namespace platform
