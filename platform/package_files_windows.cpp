#include "catalogue/package_files.h"

#include <io.h>

#include "platform/files.h"
#include "platform/win32.h"

std::optional<std::string> real_path(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return std::nullopt;
    }
    // Opening follows every symbolic link and junction; the handle then names the final path.
    const win32::OwnedHandle file(CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return std::nullopt;
    }
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length =
        GetFinalPathNameByHandleW(file.get(), final_path.data(), MAX_PATH, FILE_NAME_NORMALIZED);
    if (length >= MAX_PATH) {
        final_path.resize(length + 1);
        length = GetFinalPathNameByHandleW(file.get(), final_path.data(), length + 1,
                                           FILE_NAME_NORMALIZED);
    }
    if (length == 0) {
        return std::nullopt;
    }
    final_path.resize(length);
    if (final_path.starts_with(L"\\\\?\\UNC\\")) {
        final_path = L"\\\\" + final_path.substr(8);
    } else if (final_path.starts_with(L"\\\\?\\")) {
        final_path = final_path.substr(4);
    }
    return win32::utf8(final_path);
}

int open_regular_file(const std::string& path) {
    std::string error;
    const int fd = open_for_reading(path, error);
    std::uint64_t size = 0;
    if (fd >= 0 && !regular_file_size(fd, size)) {
        _close(fd);
        return -1;
    }
    return fd;
}

void close_file(int fd) {
    _close(fd);
}
