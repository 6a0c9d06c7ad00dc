#pragma once

// What the Windows twins share: path and text conversion and the system's error texts.
// Included by *_windows.cpp files only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace win32 {

// Native paths travel as UTF-8 bytes; the system takes UTF-16. The result is absolute and
// carries the \\?\ prefix (\\?\UNC\ for a share), so paths beyond MAX_PATH work without the
// system's long-path setting; "/" separates like "\". Empty when `path` is not valid UTF-8.
std::wstring wide_path(std::string_view path);

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// The system's own description of an error code, in the user's language.
std::string error_text(DWORD error);

// The system's error as the C++ library carries it.
inline std::error_code error_code(DWORD error) {
    return {static_cast<int>(error), std::system_category()};
}

// The system's error with its description in the user's language.
inline Failure failure_of(DWORD error) {
    return {error_text(error), error_code(error)};
}

// Errors of a path test that mean nothing stands at the path: no such file or folder, a
// component that is not a folder, a name the file system rejects, a drive that is not ready.
bool means_nothing_at_path(DWORD error);

// The account the process runs as.
class CurrentUser {
public:
    CurrentUser();
    // Its security identifier; null when the system does not tell.
    PSID sid() const;

private:
    std::vector<unsigned char> token_user_;
};

// Security attributes whose list grants the current user alone full access, not inherited
// from the folder an entry is made in, so that no other account can read the entry or plant
// files in it.
class UserOnlySecurity {
public:
    enum class Kind { Directory, File };

    explicit UserOnlySecurity(Kind kind);
    UserOnlySecurity(const UserOnlySecurity&) = delete;
    UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;
    ~UserOnlySecurity();

    // Null when the user's account could not be told.
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// Closes a kernel handle on leaving scope.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (*this) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace win32
