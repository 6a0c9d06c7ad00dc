/*
 * Creates directories and files below a root given as lists of path components. Every step is
 * opened relative to the descriptor of its parent, without following symbolic links, so a link
 * among the components cannot lead outside the root. The last directory reached stays open in a
 * cache, which spares the descent for the next file in the same place.
 */
#include "sources/extraction_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Joins the first `count` components only, so that a message can name the very one that failed.
std::string joined(const std::vector<std::string>& path, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += '/';
        }
        text += path[i];
    }
    return text;
}

std::string quoted(const std::vector<std::string>& path, std::size_t count) {
    return "「" + joined(path, count) + "」";
}

std::string system_error() {
    return std::strerror(errno);
}

int open_subdirectory(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

ExtractionTarget::ExtractionTarget(std::string root_path, UniqueFd root)
    : root_path_(std::move(root_path)), root_(std::move(root)) {}

Result<ExtractionTarget> ExtractionTarget::open(const std::string& root) {
    // The root itself may be reached through a link; the ban on links starts below it.
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return Failure{"展開先のフォルダを開けません: " + system_error()};
    }
    return ExtractionTarget(root, std::move(fd));
}

Result<> ExtractionTarget::check_length(const std::vector<std::string>& path) const {
    // Beyond PATH_MAX the catalogue and the clean-up could no longer reach the file.
    std::size_t length = root_path_.size();
    for (const auto& component : path) {
        length += 1 + component.size();
    }
    // Each component costs a separator too: a root of 6 bytes with "a" and "bc" gives 6 + 2 + 3 =
    // 11. PATH_MAX counts the terminating null, so a length equal to it is already too long.
    if (length >= PATH_MAX) {
        return Failure{"パスが長すぎます（" + std::to_string(length) + "バイト）"};
    }
    return {};
}

// Opens the first `count` components, creating those that are missing. The descriptor handed back
// is borrowed from the root or the cache: the caller must not close it, and a later call may
// replace it.
Result<> ExtractionTarget::open_directory(const std::vector<std::string>& path, std::size_t count,
                                          int& fd) {
    if (count == 0) {
        fd = root_.get();
        return {};
    }
    // The sizes must match first, since std::equal reads as many components of `path` as the cache
    // holds.
    if (cached_fd_ && cached_path_.size() == count &&
        std::equal(cached_path_.begin(), cached_path_.end(), path.begin())) {
        fd = cached_fd_.get();
        return {};
    }
    UniqueFd current;
    int parent = root_.get();
    for (std::size_t i = 0; i < count; ++i) {
        int next = open_subdirectory(parent, path[i]);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means something appeared there in the meantime; the second open decides
            // whether it is a usable directory.
            if (::mkdirat(parent, path[i].c_str(), 0777) != 0 && errno != EEXIST) {
                return Failure{"フォルダ" + quoted(path, i + 1) +
                               "を作れません: " + system_error()};
            }
            next = open_subdirectory(parent, path[i]);
        }
        if (next < 0) {
            // Systems differ in which of the two they report for a link refused by O_NOFOLLOW.
            if (errno == ENOTDIR || errno == ELOOP) {
                return Failure{quoted(path, i + 1) +
                               "がフォルダではないため、その中に展開できません"};
            }
            return Failure{"フォルダ" + quoted(path, i + 1) + "を開けません: " + system_error()};
        }
        // Closes the previous level, which was needed until this one had been opened relative to
        // it.
        current.reset(next);
        parent = next;
    }
    // The cache changes only after a full descent, so a failure leaves the earlier pair intact.
    cached_path_.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(count));
    cached_fd_ = std::move(current);
    fd = cached_fd_.get();
    return {};
}

Result<> ExtractionTarget::make_directory(const std::vector<std::string>& path) {
    if (auto checked = check_length(path); !checked) {
        return checked;
    }
    int fd = -1;
    return open_directory(path, path.size(), fd);
}

Result<> ExtractionTarget::create_file(const std::vector<std::string>& path, UniqueFd& file) {
    // Without this check, size() - 1 below would wrap around.
    if (path.empty()) {
        return Failure{"名前からファイルのパスを作れません"};
    }
    if (auto checked = check_length(path); !checked) {
        return checked;
    }
    int parent = -1;
    if (auto opened = open_directory(path, path.size() - 1, parent); !opened) {
        return opened;
    }
    // An existing regular file is emptied and written anew, so the later of two entries with one
    // path wins.
    file.reset(::openat(parent, path.back().c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file) {
        return {};
    }
    if (errno == EISDIR) {
        return Failure{quoted(path, path.size()) +
                       "はフォルダとして既にあるため、ファイルを書き込めません"};
    }
    if (errno == ELOOP) {
        return Failure{quoted(path, path.size()) + "はシンボリックリンクのため、書き込みません"};
    }
    return Failure{"ファイル" + quoted(path, path.size()) + "を作れません: " + system_error()};
}

Result<> write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure{"書き込めません: " + system_error()};
        }
        // A write may take only part: with 4 of 10 bytes written, the next round starts 4 further
        // on with 6 left.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}
