/*
 * Creates the temporary directory for an extraction and notes it in the run record, and offers the
 * existence tests, tree removal and free-space query that go with it. The tests look at the entry
 * itself and do not follow a symbolic link in last place.
 */
#include "sources/extraction_dir.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/run_record.h"
#include "platform/temp_dir.h"

namespace {

using platform::OnFailure;
using platform::remove_tree;

}  // namespace

Result<std::string> create_extraction_dir() {
    const auto temp = system_temp_dir();
    if (!temp) {
        return temp.reason();
    }
    std::string name = *temp + '/' + std::string(platform::extraction_directory_prefix) + "XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkdtemp draws a name that is not taken and creates the directory with mode 0700.
    if (::mkdtemp(buffer.data()) == nullptr) {
        return Failure{std::strerror(errno)};
    }
    std::string path(buffer.data());
    platform::record_run_entry(path);
    return path;
}

bool entry_exists(const std::string& path) {
    struct stat info {};
    // A dangling link therefore counts as existing.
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
    // Available blocks are counted in fragments: 1000 of 4096 bytes give 4096000. The cast keeps
    // the product in 64 bits.
    return FreeSpace{static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize, info.f_frsize};
}
