/*
 * Walks a tree with a stack of directories still to visit. Each pass pops one, opens it, reports
 * its entries to the visitor and collects those the visitor wants entered, which then go onto the
 * stack. Errors go to the visitor as well, and a Stop from any of its callbacks unwinds straight
 * out of the walk.
 */
#include "platform/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <vector>

#include "base/handle.h"

namespace platform {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Adds a separator only where one is missing: "/" and "a" give "/a", "/tmp" and "a" give "/tmp/a".
// An empty directory also gets one, so callers must not pass an empty relative path.
std::string child_path(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

// Opens a directory for listing; symbolic links are followed for the root only.
DIR* open_directory(const std::string& path, bool follow, std::error_code& error) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        error = last_error();
        return nullptr;
    }
    DIR* handle = ::fdopendir(fd);
    // On success the stream owns the descriptor; on failure it is still ours to close. The error
    // is taken first because close may change errno.
    if (handle == nullptr) {
        error = last_error();
        ::close(fd);
    }
    return handle;
}

// The entry's own type, from the listing where it says, else from a look at the entry.
// False when the look fails; `error` is then empty when the entry has gone.
bool entry_type(int directory_fd, const dirent& entry, FileType& type, std::error_code& error) {
    switch (entry.d_type) {
    case DT_REG: type = FileType::RegularFile; return true;
    case DT_DIR: type = FileType::Directory; return true;
    case DT_LNK: type = FileType::SymbolicLink; return true;
    case DT_UNKNOWN: break;
    // Sockets, pipes and devices.
    default: type = FileType::Other; return true;
    }
    struct stat status {};
    if (::fstatat(directory_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error = last_error();
        // An entry deleted since it was listed is no error: the cleared code tells the caller to
        // skip it silently.
        if (means_nothing_at_path(error)) {
            error.clear();
        }
        return false;
    }
    type = S_ISREG(status.st_mode)   ? FileType::RegularFile
           : S_ISDIR(status.st_mode) ? FileType::Directory
           : S_ISLNK(status.st_mode) ? FileType::SymbolicLink
                                     : FileType::Other;
    return true;
}

struct Pending {
    std::string path;
    std::string relative;
};

// Lists one directory; the subdirectories entered go to `entered`, in listing order.
WalkStep list_directory(const WalkedDirectory& directory, DIR* handle, TreeVisitor& visitor,
                        std::vector<Pending>& entered) {
    const int fd = ::dirfd(handle);
    while (true) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end,
        // so only a zero set beforehand tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (entry == nullptr) {
            return errno == 0 ? WalkStep::Next : visitor.unlistable(directory, last_error());
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        FileType type = FileType::Other;
        std::error_code error;
        if (!entry_type(fd, *entry, type, error)) {
            if (error && visitor.unexaminable(directory, name, error) == WalkStep::Stop) {
                return WalkStep::Stop;
            }
            continue;
        }
        const WalkStep step = visitor.entry(directory, name, type);
        if (step == WalkStep::Stop) {
            return WalkStep::Stop;
        }
        if (step == WalkStep::Enter) {
            // Both strings are copies, as the name lives in the stream's own entry. Below the root
            // "/t", entry "a" gives "/t/a" and "a"; inside that, "b" gives "/t/a/b" and "a/b".
            entered.push_back({child_path(directory.path, name),
                               directory.relative.empty() ? std::string(name)
                                                          : child_path(directory.relative, name)});
        }
    }
}

}  // namespace

void walk_tree(const std::string& root, TreeVisitor& visitor) {
    std::vector<Pending> pending{{root, ""}};  // directories still to visit, the next one last
    std::vector<Pending> entered;
    bool at_root = true;
    while (!pending.empty()) {
        // Moved out of the stack because the WalkedDirectory refers to these strings for the whole
        // pass, while the stack changes under it.
        const Pending next = std::move(pending.back());
        pending.pop_back();
        const WalkedDirectory directory{next.path, next.relative};
        std::error_code error;
        const Handle<::closedir> handle(open_directory(next.path, at_root, error));
        at_root = false;
        if (!handle) {
            if (visitor.unlistable(directory, error) == WalkStep::Stop) {
                return;
            }
        } else {
            entered.clear();
            if (list_directory(directory, handle.get(), visitor, entered) == WalkStep::Stop) {
                return;
            }
            // Reversed so that the first one listed is popped first: a, b, c are pushed as c, b,
            // a.
            std::move(entered.rbegin(), entered.rend(), std::back_inserter(pending));
        }
        // This comes before the subdirectories are visited; they are only waiting on the stack.
        if (visitor.left(directory) == WalkStep::Stop) {
            return;
        }
    }
}

}  // namespace platform
