#include "platform/files.h"

#include <fcntl.h>
#include <cerrno>
#include <io.h>

#include "platform/win32.h"

int open_for_reading(const std::string& path, std::string& error) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        error = win32::error_text(ERROR_INVALID_NAME);
        return -1;
    }
    // Handles are not inherited unless asked for, so no child process receives this one. A
    // folder opens too, as on POSIX systems, for the caller to tell it from a regular file.
    win32::OwnedHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        error = win32::error_text(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        error = win32::error_text(ERROR_TOO_MANY_OPEN_FILES);
        return -1;
    }
    file.release();  // the descriptor owns it now
    return fd;
}

std::FILE* open_stream_for_reading(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* stream = _wfopen(wide.c_str(), L"rb");
    if (stream == nullptr && errno == EACCES) {
        // Windows refuses to open a folder as a file; say what it is, as POSIX systems do.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
        }
    }
    return stream;
}

bool regular_file_size(int fd, std::uint64_t& size) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION information{};
    if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    size = std::uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    return true;
}

long long read_file_at(int fd, char* buffer, std::size_t length, std::uint64_t offset) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // A read at an offset moves a synchronous handle's position, which a duplicate of the
    // descriptor (libzip's) shares: it is put back afterwards.
    LARGE_INTEGER kept{};
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &kept, FILE_CURRENT)) {
        return -1;
    }
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    const bool read = ReadFile(file, buffer, wanted, &got, &position);
    const DWORD error = GetLastError();
    SetFilePointerEx(file, kept, nullptr, FILE_BEGIN);
    if (!read) {
        return error == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

int duplicate_descriptor(int fd) {
    return _dup(fd);
}

namespace platform {

using win32::failure_of;

Result<FileType> file_type(const std::string& path, Links links) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                        (links == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const win32::OwnedHandle file(CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !GetFileInformationByHandle(file.get(), &information)) {
        return failure_of(GetLastError());
    }
    const DWORD attributes = information.dwFileAttributes;
    if (links == Links::DoNotFollow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return FileType::SymbolicLink;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileType::Directory;
    }
    return GetFileType(file.get()) == FILE_TYPE_DISK ? FileType::RegularFile : FileType::Other;
}

Result<std::uint64_t> file_size(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return failure_of(GetLastError());
    }
    return std::uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

bool means_nothing_at_path(std::error_code error) {
    return error.category() == std::system_category() &&
           win32::means_nothing_at_path(static_cast<DWORD>(error.value()));
}

bool lacks_permission(std::error_code error) {
    return error.category() == std::system_category() && error.value() == ERROR_ACCESS_DENIED;
}

std::string error_text(std::error_code error) {
    // The C++ library would describe a system error in the ANSI code page.
    return error.category() == std::system_category()
               ? win32::error_text(static_cast<DWORD>(error.value()))
               : error.message();
}

Result<std::string> real_path(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    // Opening follows every symbolic link and junction; the handle then names the final path.
    const win32::OwnedHandle file(CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return failure_of(GetLastError());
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
        return failure_of(GetLastError());
    }
    final_path.resize(length);
    if (final_path.starts_with(L"\\\\?\\UNC\\")) {
        final_path = L"\\\\" + final_path.substr(8);
    } else if (final_path.starts_with(L"\\\\?\\")) {
        final_path = final_path.substr(4);
    }
    return win32::utf8(final_path);
}

bool close_descriptor(int descriptor) {
    return _close(descriptor) == 0;
}

}  // namespace platform
