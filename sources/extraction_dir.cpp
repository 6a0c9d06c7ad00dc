/*
 * Creates a uniquely named directory under the system temporary directory, deletes whole trees,
 * and answers questions about paths and free space. Both public removal functions run the same
 * loop and differ only in whether a failure ends it. Existence and type are tested with lstat, so
 * a symbolic link counts as itself and not as its target.
 */
#include "sources/extraction_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/native_path.h"
#include "platform/temp_dir.h"

namespace {

enum class OnFailure { Stop, Continue };

bool list_directory(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // therefore cleared before the loop and read before closedir, which may change it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

// Children before their directory, without recursion and with one directory open at a
// time, so that no depth of tree exhausts the stack or the descriptors. Links are
// removed, never followed.
void remove_tree(const std::string& root, OnFailure on_failure) {
    struct Pending {
        std::string path;
        // Set once the children are pushed. For "a" holding the file "a/f", "a" stays on the stack
        // as listed, "a/f" is unlinked above it, and "a" then comes up again for rmdir.
        bool listed = false;
    };
    std::vector<Pending> stack{{root}};
    while (!stack.empty()) {
        struct stat info {};
        if (!stack.back().listed && ::lstat(stack.back().path.c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode)) {
            stack.back().listed = true;
            // A copy, because push_back below may reallocate the stack and leave a reference into
            // it dangling.
            const std::string parent = stack.back().path;
            std::vector<std::string> names;
            if (!list_directory(parent, names) && on_failure == OnFailure::Stop) {
                return;
            }
            for (const auto& name : names) {
                stack.push_back({parent + '/' + name});
            }
            continue;
        }
        const Pending entry = std::move(stack.back());
        stack.pop_back();
        const int result = entry.listed ? ::rmdir(entry.path.c_str()) : ::unlink(entry.path.c_str());
        // An entry that has already vanished counts as removed, even in Stop mode.
        if (result != 0 && errno != ENOENT && on_failure == OnFailure::Stop) {
            return;
        }
    }
}

}  // namespace

std::optional<std::string> create_extraction_dir(std::string& error) {
    const auto temp = system_temp_dir(error);
    if (!temp) {
        return std::nullopt;
    }
    std::string name = *temp + "/orvane_XXXXXX";
    // mkdtemp replaces the six X characters in place, so it gets a writable, null-terminated
    // buffer, from which the final path is read back.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkdtemp draws a name that is not taken and creates the directory with mode 0700.
    if (::mkdtemp(buffer.data()) == nullptr) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return std::string(buffer.data());
}

bool entry_exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool directory_exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void remove_tree_stopping_at_first_error(const std::string& path) {
    remove_tree(path, OnFailure::Stop);
}

void remove_tree_ignoring_errors(const std::string& path) {
    remove_tree(path, OnFailure::Continue);
}

std::optional<FreeSpace> free_space(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0 || info.f_frsize == 0) {
        return std::nullopt;
    }
    // Free blocks are counted in units of f_frsize: 1000 blocks of 4096 bytes give 4096000.
    // Widening before the multiplication keeps the product from overflowing a narrower type.
    return FreeSpace{static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize, info.f_frsize};
}
