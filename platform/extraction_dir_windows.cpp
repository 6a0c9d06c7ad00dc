#include "sources/extraction_dir.h"

#include <map>
#include <mutex>

#include "platform/files.h"
#include "platform/temp_dir.h"
#include "platform/temporary_storage.h"
#include "platform/win32.h"

namespace {

constexpr std::string_view extraction_prefix = "orvane_";

// File times count 100-nanosecond steps.
constexpr ULONGLONG settled_time = 60ULL * 10'000'000;

// The directories this process made, each held open with a read access that no one else's
// exclusive open can share: the system closes the handle when the process ends, however it
// ends, so a directory that can be opened exclusively belongs to no running process.
std::mutex held_mutex;
std::map<std::string, win32::OwnedHandle> held_directories;

void hold(const std::string& path) {
    win32::OwnedHandle handle(CreateFileW(win32::wide_path(path).c_str(), FILE_LIST_DIRECTORY,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
    if (handle) {
        const std::lock_guard lock(held_mutex);
        held_directories[path] = std::move(handle);
    }
}

// Before the directory is removed: a handle held open would keep it as a pending deletion.
void let_go(const std::string& path) {
    const std::lock_guard lock(held_mutex);
    held_directories.erase(path);
}

ULONGLONG as_number(FILETIME time) {
    return ULONGLONG{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// True when the directory at `wide` is a real directory, settled, and held by no process.
// Another user's is never opened: the directory grants its maker alone any access.
bool abandoned(const std::wstring& wide) {
    WIN32_FILE_ATTRIBUTE_DATA information{};
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        as_number(now) - as_number(information.ftLastWriteTime) < settled_time) {
        return false;
    }
    // Shared with no one: fails while any process holds the directory open.
    const win32::OwnedHandle exclusive(
        CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return static_cast<bool>(exclusive);
}

// The system temporary folder, or "" when there is none.
std::string temporary_folder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const DWORD attributes = length > 0 ? GetFileAttributesW(temp) : INVALID_FILE_ATTRIBUTES;
    if (length == 0 || length > MAX_PATH || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {};
    }
    return win32::utf8(std::wstring_view(temp, length));
}

bool is_real_directory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

void remove_abandoned_extraction_dirs() {
    const std::string folder = temporary_folder();
    if (folder.empty()) {
        return;
    }
    const auto names = platform::directory_names(folder);
    if (!names) {
        return;
    }
    for (const std::string& name : *names) {
        const std::string path = folder + name;  // the folder ends in its separator
        if (name.starts_with(extraction_prefix) && abandoned(win32::wide_path(path))) {
            platform::remove_tree(path, platform::OnFailure::Continue);
        }
    }
}

Result<std::string> create_extraction_dir() {
    const std::string temp = temporary_folder();
    if (temp.empty()) {
        return Failure{std::string(missing_temp_dir)};
    }
    auto created = platform::create_private_directory(temp, extraction_prefix);
    if (created) {
        hold(*created);
    }
    return created;
}

bool entry_exists(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool directory_exists(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    return !wide.empty() && is_real_directory(GetFileAttributesW(wide.c_str()));
}

void remove_tree_stopping_at_first_error(const std::string& path) {
    let_go(path);
    platform::remove_tree(path, platform::OnFailure::Stop);
}

void remove_tree_ignoring_errors(const std::string& path) {
    let_go(path);
    platform::remove_tree(path, platform::OnFailure::Continue);
}

std::optional<FreeSpace> free_space(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    ULARGE_INTEGER available{};
    wchar_t volume[MAX_PATH + 1];
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    if (wide.empty() || !GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr) ||
        !GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1) ||
        !GetDiskFreeSpaceW(volume, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                           &clusters) ||
        sectors_per_cluster == 0 || bytes_per_sector == 0) {
        return std::nullopt;
    }
    return FreeSpace{available.QuadPart, std::uint64_t(sectors_per_cluster) * bytes_per_sector};
}
