#include "cli/tree_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ranges>

#include "base/handle.h"
#include "cli/path_text.h"

namespace {

std::string real_path(const std::string& path) {
    const Handle<std::free, char> resolved(::realpath(path.c_str(), nullptr));
    return resolved ? std::string(resolved.get()) : std::string();
}

// Where a symbolic link may be copied as the file it leads to, or why not.
TreeEntry classify_link(const std::string& real_root, const std::string& full, std::string relative) {
    struct stat target {};
    const std::string resolved = real_path(full);
    if (resolved.empty() || ::stat(full.c_str(), &target) != 0) {
        return {std::move(relative), EntryKind::Skipped, "symbolic link that leads nowhere"};
    }
    if (S_ISDIR(target.st_mode)) {
        return {std::move(relative), EntryKind::Skipped, "symbolic link to a folder (not followed)"};
    }
    if (!S_ISREG(target.st_mode)) {
        return {std::move(relative), EntryKind::Skipped, "symbolic link to a special file"};
    }
    if (!relative_below(real_root, resolved)) {
        return {std::move(relative), EntryKind::Skipped, "symbolic link that leads out of the source"};
    }
    return {std::move(relative), EntryKind::File, {}};
}

bool is_excluded(const struct stat& info, const std::optional<DirectoryIdentity>& excluded) {
    return excluded && info.st_dev == excluded->device && info.st_ino == excluded->inode;
}

}  // namespace

std::vector<TreeEntry> list_tree(const std::string& root, std::optional<DirectoryIdentity> excluded,
                                 std::vector<TreeProblem>& problems) {
    const std::string real_root = real_path(root);
    std::vector<TreeEntry> entries;
    std::vector<std::string> pending{""};  // directories still to list, the next one last
    while (!pending.empty()) {
        const std::string directory = std::move(pending.back());
        pending.pop_back();
        const Handle<::closedir> stream(::opendir(join_path(root, directory).c_str()));
        if (!stream) {
            problems.push_back({directory, std::string("cannot list the folder: ") + std::strerror(errno)});
            continue;
        }
        std::vector<std::string> subdirectories;
        while (const dirent* item = ::readdir(stream.get())) {
            const std::string_view name = item->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            std::string relative = join_path(directory, name);
            const std::string full = join_path(root, relative);
            struct stat info {};
            if (::lstat(full.c_str(), &info) != 0) {
                if (errno != ENOENT) {
                    problems.push_back({relative, std::string("cannot examine: ") + std::strerror(errno)});
                }
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                if (!is_excluded(info, excluded)) {
                    entries.push_back({relative, EntryKind::Directory, {}});
                    subdirectories.push_back(std::move(relative));
                }
            } else if (S_ISREG(info.st_mode)) {
                entries.push_back({std::move(relative), EntryKind::File, {}});
            } else if (S_ISLNK(info.st_mode)) {
                entries.push_back(classify_link(real_root, full, std::move(relative)));
            } else {
                entries.push_back({std::move(relative), EntryKind::Skipped, "not a regular file or folder"});
            }
        }
        for (std::string& subdirectory : std::views::reverse(subdirectories)) {
            pending.push_back(std::move(subdirectory));
        }
    }
    return entries;
}
