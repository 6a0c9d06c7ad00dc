#include "sources/extraction_dir.h"

#include <vector>

#include "platform/temp_dir.h"
#include "platform/win32.h"

#include <bcrypt.h>
#include <sddl.h>

namespace {

enum class OnFailure { Stop, Continue };

// A descriptor whose list grants the current user alone full access, not inherited from the
// temporary folder, so that no other account can read or plant files in the directory.
class UserOnlySecurity {
public:
    UserOnlySecurity() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        const win32::OwnedHandle owned_token(token);
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> user(size);
        wchar_t* sid = nullptr;
        if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size) ||
            !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
            return;
        }
        const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
        LocalFree(sid);
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor_, nullptr);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    UserOnlySecurity(const UserOnlySecurity&) = delete;
    UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;
    ~UserOnlySecurity() { LocalFree(descriptor_); }

    SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

std::wstring random_part() {
    constexpr wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8];
    BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    std::wstring part;
    for (const unsigned char byte : bytes) {
        part += letters[byte % (sizeof letters / sizeof letters[0] - 1)];
    }
    return part;
}

std::wstring without_long_prefix(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        return L"\\\\" + path.substr(8);
    }
    return path.starts_with(L"\\\\?\\") ? path.substr(4) : path;
}

bool is_real_directory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool list_directory(const std::wstring& path, std::vector<std::wstring>& names) {
    WIN32_FIND_DATAW entry{};
    const HANDLE listing = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") {
            names.emplace_back(name);
        }
    } while (FindNextFileW(listing, &entry));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(listing);
    return complete;
}

bool remove_entry(const std::wstring& path, DWORD attributes, bool listed) {
    // A directory link (junction or symbolic link) is removed as a directory entry; what it
    // leads to stays.
    const bool directory_entry = listed || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    const BOOL removed =
        directory_entry ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (removed) {
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Children before their directory, without recursion and with one directory listed at a time.
// Links are removed, never followed.
void remove_tree(const std::string& root, OnFailure on_failure) {
    struct Pending {
        std::wstring path;
        DWORD attributes = INVALID_FILE_ATTRIBUTES;
        bool listed = false;
    };
    const std::wstring wide_root = win32::wide_path(root);
    if (wide_root.empty()) {
        return;
    }
    std::vector<Pending> stack{{wide_root}};
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (!top.listed) {
            top.attributes = GetFileAttributesW(top.path.c_str());
            if (top.attributes == INVALID_FILE_ATTRIBUTES) {
                stack.pop_back();
                continue;
            }
            if (is_real_directory(top.attributes)) {
                top.listed = true;
                const std::wstring parent = top.path;
                std::vector<std::wstring> names;
                if (!list_directory(parent, names) && on_failure == OnFailure::Stop) {
                    return;
                }
                for (const auto& name : names) {
                    stack.push_back({parent + L"\\" + name});
                }
                continue;
            }
        }
        const Pending entry = std::move(stack.back());
        stack.pop_back();
        if (!remove_entry(entry.path, entry.attributes, entry.listed) &&
            on_failure == OnFailure::Stop) {
            return;
        }
    }
}

}  // namespace

void remove_abandoned_extraction_dirs() {
    // Not yet on Windows: nothing tells a killed run's directory from a running one's there.
}

Result<std::string> create_extraction_dir() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const DWORD temp_attributes = length > 0 ? GetFileAttributesW(temp) : INVALID_FILE_ATTRIBUTES;
    if (length == 0 || length > MAX_PATH || temp_attributes == INVALID_FILE_ATTRIBUTES ||
        (temp_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Failure{std::string(missing_temp_dir)};
    }
    const std::wstring base = win32::wide_path(win32::utf8(std::wstring_view(temp, length)));
    UserOnlySecurity security;
    if (security.attributes() == nullptr) {
        return Failure{win32::error_text(GetLastError())};
    }
    // Names are drawn until one is not taken; creation itself is the test.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path =
            base + (base.back() == L'\\' ? L"" : L"\\") + L"orvane_" + random_part();
        if (CreateDirectoryW(path.c_str(), security.attributes())) {
            return win32::utf8(without_long_prefix(path));
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return Failure{win32::error_text(GetLastError())};
        }
    }
    return Failure{win32::error_text(ERROR_ALREADY_EXISTS)};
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
    remove_tree(path, OnFailure::Stop);
}

void remove_tree_ignoring_errors(const std::string& path) {
    remove_tree(path, OnFailure::Continue);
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
