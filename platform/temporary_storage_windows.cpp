#include "platform/temporary_storage.h"

#include "platform/win32.h"

#include <bcrypt.h>

namespace platform {

namespace {

using win32::failure_of;
using win32::UserOnlySecurity;

// Ten letters or digits from the system's random source. Lower case only: names differing in
// case alone are one name to the file system.
bool random_part(std::string& part) {
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t count = sizeof letters - 1;
    unsigned char bytes[10];
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return false;
    }
    part.clear();
    for (const unsigned char byte : bytes) {
        part += letters[byte % count];
    }
    return true;
}

// Draws names `directory`\`prefix`RANDOM`suffix` until `create` makes one that was not taken;
// creation itself is the test.
template <typename Create>
Result<std::string> create_unique(const std::string& directory, std::string_view prefix,
                                  std::string_view suffix, Create create) {
    std::string base = directory;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') {
        base += '\\';
    }
    base += prefix;
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string part;
        if (!random_part(part)) {
            return failure_of(ERROR_GEN_FAILURE);
        }
        std::string path = base + part;
        path += suffix;
        const std::wstring wide = win32::wide_path(path);
        if (wide.empty()) {
            return failure_of(ERROR_INVALID_NAME);
        }
        if (create(wide)) {
            return path;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            return failure_of(error);
        }
    }
    return failure_of(ERROR_FILE_EXISTS);
}

}  // namespace

Result<std::string> create_private_directory(const std::string& directory,
                                             std::string_view prefix) {
    UserOnlySecurity security(UserOnlySecurity::Kind::Directory);
    if (security.attributes() == nullptr) {
        return failure_of(GetLastError());
    }
    return create_unique(directory, prefix, {}, [&](const std::wstring& path) {
        return CreateDirectoryW(path.c_str(), security.attributes()) != 0;
    });
}

Result<std::string> create_private_file(const std::string& directory, std::string_view prefix,
                                        std::string_view suffix) {
    UserOnlySecurity security(UserOnlySecurity::Kind::File);
    if (security.attributes() == nullptr) {
        return failure_of(GetLastError());
    }
    return create_unique(directory, prefix, suffix, [&](const std::wstring& path) {
        // CREATE_NEW fails when anything, a link included, stands at the path.
        const win32::OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                  security.attributes(), CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file);
    });
}

}  // namespace platform
