/*
 * Creates a private directory under the system's temporary folder and notes it in the run record,
 * and offers the existence tests, tree removal and free-space query that go with it. Paths are
 * converted to wide form first, and one that converts to nothing counts as absent or unanswerable.
 */
#include "sources/extraction_dir.h"

#include "platform/files.h"
#include "platform/run_record.h"
#include "platform/temp_dir.h"
#include "platform/temporary_storage.h"
#include "platform/win32.h"

namespace {

// The system temporary folder, or "" when there is none.
std::string temporary_folder() {
    wchar_t temp[MAX_PATH + 1];
    // The length excludes the terminator. It is 0 on failure, and above MAX_PATH when the buffer
    // is too short, where it is the size needed.
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const DWORD attributes = length > 0 ? GetFileAttributesW(temp) : INVALID_FILE_ATTRIBUTES;
    if (length == 0 || length > MAX_PATH || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {};
    }
    return win32::utf8(std::wstring_view(temp, length));
}

// Attributes describe a link itself, not its target, so symbolic links and junctions to
// directories are turned down here.
bool is_real_directory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

Result<std::string> create_extraction_dir() {
    const std::string temp = temporary_folder();
    if (temp.empty()) {
        return Failure{std::string(missing_temp_dir)};
    }
    auto created = platform::create_private_directory(temp, platform::extraction_directory_prefix);
    // Only a directory that was really created is recorded; a failure passes to the caller
    // unchanged.
    if (created) {
        platform::record_run_entry(*created);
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
    platform::remove_tree(path, platform::OnFailure::Stop);
}

void remove_tree_ignoring_errors(const std::string& path) {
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
    // The order matters: GetDiskFreeSpaceW wants the root of a volume, which the call before it
    // finds. The free bytes come from the first call, which respects the user's quota; the last
    // serves only for the cluster size.
    if (wide.empty() || !GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr) ||
        !GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1) ||
        !GetDiskFreeSpaceW(volume, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                           &clusters) ||
        sectors_per_cluster == 0 || bytes_per_sector == 0) {
        return std::nullopt;
    }
    // For example, 8 sectors of 512 bytes make a cluster of 4096.
    return FreeSpace{available.QuadPart, std::uint64_t(sectors_per_cluster) * bytes_per_sector};
}
