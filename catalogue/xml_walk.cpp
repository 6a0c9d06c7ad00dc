#include "catalogue/xml_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string_view>
#include <system_error>

#include "base/handle.h"
#include "base/paths.h"
#include "catalogue/missing_path.h"

// Directories are visited from an explicit stack, so no depth of tree can exhaust the call
// stack, and each is closed before the next is opened, so no depth can exhaust descriptors.

namespace {

std::string describe(int error, const std::string& path) {
    return std::generic_category().message(error) + ": '" + path + "'";
}

std::string child_path(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

bool lacks_permission(int error) {
    return error == EACCES || error == EPERM;
}

// Opens a directory for listing: a null handle and the error when it cannot be opened.
// `follow` is set for the source folder only: symbolic links to subdirectories are never entered.
DIR* open_directory(const std::string& path, bool follow, int& error) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    DIR* handle = ::fdopendir(fd);
    if (handle == nullptr) {
        error = errno;
        ::close(fd);
    }
    return handle;
}

struct EntryKind {
    bool regular_file = false;  // symbolic links followed
    bool subdirectory = false;  // a directory, not a symbolic link
};

// The kind of one entry; an error only when its test fails for a reason other than a
// missing file (a vanished entry, a dangling link).
std::optional<int> classify(int directory_fd, const dirent& entry, EntryKind& kind) {
    unsigned char type = entry.d_type;
    struct stat status {};
    if (type == DT_UNKNOWN) {
        if (::fstatat(directory_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return means_nothing_at_path(errno) ? std::nullopt : std::optional<int>(errno);
        }
        type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR
                                                  : S_ISREG(status.st_mode) ? DT_REG
                                                                           : DT_UNKNOWN;
    }
    if (type == DT_LNK) {
        if (::fstatat(directory_fd, entry.d_name, &status, 0) != 0) {
            return means_nothing_at_path(errno) ? std::nullopt : std::optional<int>(errno);
        }
        kind.regular_file = S_ISREG(status.st_mode);
        return std::nullopt;
    }
    kind.regular_file = type == DT_REG;
    kind.subdirectory = type == DT_DIR;
    return std::nullopt;
}

// Lists one directory: kept files go to `out`, subdirectories to `subdirectories`, both in
// listing order.
Result<> list_directory(const std::string& path, DIR* handle, std::vector<std::string>& out,
                        std::vector<std::string>& subdirectories, const WalkProgress& progress) {
    constexpr std::size_t files_between_reports = 512;
    const int fd = ::dirfd(handle);
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (entry == nullptr) {
            if (errno != 0) {
                return Failure{describe(errno, path)};
            }
            return {};
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        EntryKind kind;
        if (const auto error = classify(fd, *entry, kind)) {
            return Failure{describe(*error, child_path(path, name))};
        }
        if (kind.regular_file && has_suffix(name, ".xml")) {
            out.push_back(child_path(path, name));
            if (progress && out.size() % files_between_reports == 0 && !progress(out.size())) {
                return Failure{std::string(walk_stopped_text)};
            }
        } else if (kind.subdirectory) {
            subdirectories.push_back(child_path(path, name));
        }
    }
}

}  // namespace

Result<> collect_xml_files(const std::string& root, std::vector<std::string>& out, const WalkProgress& progress) {
    std::vector<std::string> pending{root};  // directories still to visit, the next one last
    std::vector<std::string> subdirectories;
    bool at_root = true;
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        int error = 0;
        const Handle<::closedir> directory(open_directory(path, at_root, error));
        if (!directory) {
            // Unlistable folders are passed over silently; a source folder that is not a
            // directory holds nothing.
            const bool passed_over = lacks_permission(error) || (at_root && means_nothing_at_path(error));
            if (!passed_over) {
                return Failure{describe(error, path)};
            }
        } else {
            subdirectories.clear();
            if (auto listed = list_directory(path, directory.get(), out, subdirectories, progress); !listed) {
                return listed;
            }
            std::move(subdirectories.rbegin(), subdirectories.rend(), std::back_inserter(pending));
        }
        at_root = false;
        if (progress && !progress(out.size())) {
            return Failure{std::string(walk_stopped_text)};
        }
    }
    return {};
}
