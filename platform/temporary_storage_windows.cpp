/*
 * Makes files and folders under random names with user-only security attributes, and keeps some of
 * the files open for exclusive use. Creation runs through create_unique, which draws a name and
 * lets a callback try it; the callers differ in what they make and in what becomes of the handle.
 * A HeldFile joins an unshared handle to the file's identity: create or take yields one, append
 * and read_all move its one file pointer, and close or remove gives the handle up. Creation,
 * append and read_all report a failed system call with its reason, while take and own_entry just
 * come back empty.
 */
#include "platform/temporary_storage.h"

#include "platform/run_record.h"
#include "platform/temp_dir.h"
#include "platform/win32.h"

#include <bcrypt.h>

#include <algorithm>
#include <utility>

namespace platform {

namespace {

using win32::failure_of;
using win32::UserOnlySecurity;

// Shared by random_part, which makes names, and is_random_part, which recognises them, so both
// change together.
constexpr std::size_t random_length = 10;

// Ten letters or digits from the system's random source. Lower case only: names differing in
// case alone are one name to the file system.
bool random_part(std::string& part) {
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t count = sizeof letters - 1;
    unsigned char bytes[random_length];
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return false;
    }
    part.clear();
    for (const unsigned char byte : bytes) {
        // The remainder picks the letter: byte 37 gives 37 % 36 = 1, which is 'b'.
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
    // A separator is added only where one is missing: `C:\Temp` and `C:\Temp\` lead to the same
    // base. An empty directory gets none, as a leading backslash would mean the root of the drive.
    if (!base.empty() && base.back() != '\\' && base.back() != '/') {
        base += '\\';
    }
    base += prefix;
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string part;
        if (!random_part(part)) {
            // Without random bytes there is no fallback to a guessable name; the whole creation
            // fails.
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
        // Read straight after the callback, before another system call can replace the code.
        const DWORD error = GetLastError();
        // A taken name is reported as ERROR_ALREADY_EXISTS by CreateDirectoryW and as
        // ERROR_FILE_EXISTS by CreateFileW with CREATE_NEW. Only these two are worth another draw;
        // an error such as a missing parent folder would come back each time.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            return failure_of(error);
        }
    }
    return failure_of(ERROR_FILE_EXISTS);
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
    // The index arrives in two 32-bit halves and is joined into 64 bits: high 1 and low 5 give
    // 4294967301. The widening must come before the shift, since a 32-bit value cannot be shifted
    // by 32. An index is unique only within its volume, hence the serial number beside it.
    return {information.dwVolumeSerialNumber,
            std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

bool is_lower_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The system temporary folder, or "" when there is none.
std::string temporary_folder() {
    wchar_t temp[MAX_PATH + 1];
    // The call reports a path without checking that it exists, so the attributes are asked for
    // separately.
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const DWORD attributes = length > 0 ? GetFileAttributesW(temp) : INVALID_FILE_ATTRIBUTES;
    if (length == 0 || length > MAX_PATH || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {};
    }
    return win32::utf8(std::wstring_view(temp, length));
}

}  // namespace

Result<std::string> create_extraction_directory() {
    const std::string temp = temporary_folder();
    if (temp.empty()) {
        return Failure{std::string(missing_temp_dir)};
    }
    auto created = create_private_directory(temp, extraction_directory_prefix);
    // Only a folder that was really made is recorded; a failed creation is returned with its
    // reason untouched.
    if (created) {
        record_run_entry(*created);
    }
    return created;
}

Result<std::string> create_private_directory(const std::string& directory,
                                             std::string_view prefix) {
    UserOnlySecurity security(UserOnlySecurity::Kind::Directory);
    // Checked before anything is made: a null pointer handed to the creating call would mean
    // default access rights, not the user's alone.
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

bool is_random_part(std::string_view part) {
    // The whole part must fit: `abc123xyz0` passes, while `Abc123xyz0` or a part of nine
    // characters does not.
    return part.size() == random_length &&
           std::all_of(part.begin(), part.end(), is_lower_letter_or_digit);
}

Result<HeldFile> HeldFile::create(const std::string& directory, std::string_view prefix,
                                  std::string_view suffix) {
    UserOnlySecurity security(UserOnlySecurity::Kind::File);
    if (security.attributes() == nullptr) {
        return failure_of(GetLastError());
    }
    // Declared outside the callback so that the handle of the successful attempt outlives
    // create_unique.
    HANDLE held = INVALID_HANDLE_VALUE;
    auto created = create_unique(directory, prefix, suffix, [&](const std::wstring& path) {
        // Shared with no one from its creation on.
        held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                           security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return held != INVALID_HANDLE_VALUE;
    });
    if (!created) {
        return created.reason();
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(held, &information)) {
        // Kept before the clean-up calls, which may overwrite it. The new file is then marked for
        // deletion and closed, so a failed create leaves no open handle behind.
        const DWORD error = GetLastError();
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(held, FileDispositionInfo, &disposition, sizeof disposition);
        CloseHandle(held);
        return failure_of(error);
    }
    // The handle passes to the HeldFile here; nothing in this function may close it afterwards.
    return HeldFile(std::move(*created), reinterpret_cast<std::intptr_t>(held),
                    identity_of(information));
}

std::optional<HeldFile> HeldFile::take(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return std::nullopt;
    }
    // Shared with no one: fails while any process holds the file. Another user's is never
    // opened: the file grants its maker alone any access.
    HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(held, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(held);
        return std::nullopt;
    }
    return HeldFile(path, reinterpret_cast<std::intptr_t>(held), identity_of(information));
}

void HeldFile::close() {
    if (handle_ != no_handle) {
        // The member is reset in the same step, so a second close, or one after remove, does
        // nothing.
        CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, no_handle)));
    }
}

Result<> HeldFile::append(std::string_view bytes) const {
    const auto handle = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER end{};
    // Each append seeks to the end first, because read_all shares the file pointer and may have
    // left it elsewhere.
    if (!SetFilePointerEx(handle, end, nullptr, FILE_END)) {
        return failure_of(GetLastError());
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0) {
            return failure_of(GetLastError());
        }
        // A write may take fewer bytes than offered; the loop goes on with the rest. Empty input
        // writes nothing and succeeds.
        bytes.remove_prefix(written);
    }
    return {};
}

Result<std::string> HeldFile::read_all() const {
    const auto handle = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
        return failure_of(GetLastError());
    }
    std::string text;
    char buffer[4096];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            return failure_of(GetLastError());
        }
        // A successful read of zero bytes marks the end. A file of 5000 bytes arrives as 4096,
        // then 904, then 0.
        if (got == 0) {
            return text;
        }
        text.append(buffer, got);
    }
}

void HeldFile::remove() {
    // Deleted once the handle, the only one, is closed.
    FILE_DISPOSITION_INFO disposition{TRUE};
    // Needs the DELETE right on the handle, which both create and take ask for.
    SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileDispositionInfo, &disposition,
                               sizeof disposition);
    close();
}

std::optional<OwnEntry> own_entry(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return std::nullopt;
    }
    // Asking for attributes alone does not clash with another opener's sharing mode, so this also
    // works on a file that a HeldFile has open. FILE_FLAG_BACKUP_SEMANTICS is what allows a folder
    // to be opened.
    const win32::OwnedHandle entry(
        CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!entry || !GetFileInformationByHandle(entry.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::nullopt;
    }
    // The identity is built as in HeldFile, so the two can be compared to tell whether a path
    // still names the held file.
    return OwnEntry{identity_of(information),
                    (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

}  // namespace platform
