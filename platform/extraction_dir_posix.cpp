#include "sources/extraction_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/temp_dir.h"

namespace {

using platform::OnFailure;
using platform::remove_tree;

constexpr std::string_view extraction_prefix = "orvane_";
constexpr std::time_t settled_seconds = 60;

// The directories this process made, each held by an exclusive lock on an open descriptor:
// the system drops the lock when the process ends, however it ends, so a directory nobody
// holds belongs to no running process.
std::mutex held_mutex;
std::map<std::string, int> held_directories;

void hold(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ::flock(fd, LOCK_EX);
    const std::lock_guard lock(held_mutex);
    held_directories[path] = fd;
}

void let_go(const std::string& path) {
    const std::lock_guard lock(held_mutex);
    if (const auto held = held_directories.find(path); held != held_directories.end()) {
        ::close(held->second);
        held_directories.erase(held);
    }
}

// True when the directory at `path` is this user's, settled, and held by no process.
bool abandoned(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        std::time(nullptr) - info.st_mtime < settled_seconds) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

bool list_directory(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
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

}  // namespace

Result<std::string> create_extraction_dir() {
    const auto temp = system_temp_dir();
    if (!temp) {
        return temp.reason();
    }
    std::string name = *temp + "/orvane_XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkdtemp draws a name that is not taken and creates the directory with mode 0700.
    if (::mkdtemp(buffer.data()) == nullptr) {
        return Failure{std::strerror(errno)};
    }
    std::string path(buffer.data());
    hold(path);
    return path;
}

void remove_abandoned_extraction_dirs() {
    const auto temp = system_temp_dir();
    std::vector<std::string> names;
    if (!temp || !list_directory(*temp, names)) {
        return;
    }
    for (const std::string& name : names) {
        if (name.starts_with(extraction_prefix) && abandoned(*temp + "/" + name)) {
            remove_tree(*temp + "/" + name, OnFailure::Continue);
        }
    }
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
    let_go(path);
}

void remove_tree_ignoring_errors(const std::string& path) {
    remove_tree(path, OnFailure::Continue);
    let_go(path);
}

std::optional<FreeSpace> free_space(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0 || info.f_frsize == 0) {
        return std::nullopt;
    }
    return FreeSpace{static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize, info.f_frsize};
}
