/*
 * Carries out the same interface with Win32 calls, and with the native NtCreateFile where a name
 * is opened relative to an open directory. Paths arrive as UTF-8 and are converted to wide strings
 * first; an empty conversion is treated as an invalid name. Opened files and directories are kept
 * as C runtime descriptors, each owning its kernel handle, and the methods get that handle back to
 * read, write or query directly. Most failures carry a system error code, while those of names
 * below an OpenDirectory are mapped to std::errc conditions where one fits.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/win32.h"

#include <winternl.h>

namespace platform {

using win32::failure_of;

namespace {

// The kernel handle behind a C runtime descriptor.
HANDLE handle_of(int descriptor) {
    // The descriptor keeps owning the handle, so a caller must not close it. A descriptor that is
    // not open gives INVALID_HANDLE_VALUE, which status() tests for.
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// A C runtime descriptor that owns `handle` from now on.
Result<int> descriptor_owning(win32::OwnedHandle& handle, int flags) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags);
    // The runtime reports this through errno, not GetLastError, so a fixed system code is given.
    // `handle` still owns the kernel handle here and its owner closes it.
    if (descriptor < 0) {
        return failure_of(ERROR_TOO_MANY_OPEN_FILES);
    }
    // Only after success: from here on _close on the descriptor closes the kernel handle too, and
    // a second owner would close it twice.
    handle.release();
    return descriptor;
}

// ReadFile and WriteFile take 32-bit counts; a gibibyte at a time stays well within them.
constexpr std::size_t largest_transfer = 0x40000000;

}  // namespace

Result<FileType> file_type(const std::string& path, Links links) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    // FILE_FLAG_OPEN_REPARSE_POINT stops it at the link instead of going on to the target.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                        (links == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const win32::OwnedHandle file(CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    // When the open failed the second call is skipped, so GetLastError belongs to whichever call
    // failed.
    if (!file || !GetFileInformationByHandle(file.get(), &information)) {
        return failure_of(GetLastError());
    }
    const DWORD attributes = information.dwFileAttributes;
    // Tested before the directory bit, because a junction or a link to a folder carries both.
    // Under Follow the handle is already that of the target.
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
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return std::uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

bool means_nothing_at_path(std::error_code error) {
    // The number is a Win32 code only in the system category; in another one the same number means
    // something else.
    return error.category() == std::system_category() &&
           win32::means_nothing_at_path(static_cast<DWORD>(error.value()));
}

bool lacks_permission(std::error_code error) {
    // The category matters: 5 is ERROR_ACCESS_DENIED among system errors but EIO among the generic
    // ones.
    return error.category() == std::system_category() && error.value() == ERROR_ACCESS_DENIED;
}

std::string error_text(std::error_code error) {
    // The C++ library would describe a system error in the ANSI code page.
    return error.category() == std::system_category()
               ? win32::error_text(static_cast<DWORD>(error.value()))
               : error.message();
}

namespace {

// The first code means that the last name is missing, the second that a directory on the way to it
// is.
bool gone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes one entry: a directory listed and emptied, a link to a directory (a junction or a
// symbolic link, whose target stays), or a file. A read-only one is made writable first,
// since the system refuses to remove it otherwise. Gone already counts as removed.
bool remove_entry(const std::wstring& path, DWORD attributes) {
    // `attributes` must be the entry's own, not a link target's, as remove_tree reads them; the
    // directory bit below picks the call that can remove the entry.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // The result is not looked at: if the bit stays, the removal below fails and reports it.
        SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    // A link to a folder has the directory bit and needs RemoveDirectoryW, which takes away the
    // link alone; DeleteFileW would refuse it.
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? RemoveDirectoryW(path.c_str()) != 0
                             : DeleteFileW(path.c_str()) != 0;
    // The last error is read only when the removal failed, with no other call in between.
    return removed || gone(GetLastError());
}

}  // namespace

// Each plain directory is visited twice: first it is listed and its entries go on the stack above
// it, then, with those gone, it is removed. For "a" holding "b" the steps are list a, delete a\b,
// remove a.
void remove_tree(const std::string& root, OnFailure on_failure) {
    struct Pending {
        std::wstring path;
        DWORD attributes = INVALID_FILE_ATTRIBUTES;
        bool listed = false;
    };
    // Child paths are built by appending to this converted root, so they keep its form at any
    // depth.
    const std::wstring wide_root = win32::wide_path(root);
    if (wide_root.empty()) {
        return;
    }
    std::vector<Pending> stack{{wide_root}};
    while (!stack.empty()) {
        // A reference into the stack, valid only until the next push or pop; past either one the
        // code works on copies.
        Pending& top = stack.back();
        if (!top.listed) {
            // The entry's own attributes: a link is not followed.
            top.attributes = GetFileAttributesW(top.path.c_str());
            if (top.attributes == INVALID_FILE_ATTRIBUTES) {
                // Read before the pop, whose destructor could run calls that change the last
                // error.
                const bool vanished = gone(GetLastError());
                stack.pop_back();
                if (!vanished && on_failure == OnFailure::Stop) {
                    return;
                }
                // An entry whose attributes cannot be read is dropped without an attempt to remove
                // it.
                continue;
            }
            constexpr DWORD directory = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
            // Both bits are masked and only the directory bit may remain. A plain folder passes; a
            // junction has both bits, fails the comparison and is removed below as a single entry.
            if ((top.attributes & directory) == FILE_ATTRIBUTE_DIRECTORY) {
                // The entry stays on the stack beneath its children. Its attributes are kept from
                // this visit, as the second one does not read them again.
                top.listed = true;
                // Copied because push_back may reallocate the stack and leave `top` dangling.
                const std::wstring parent = top.path;
                const auto names = directory_names(win32::utf8(parent));
                if (!names && on_failure == OnFailure::Stop) {
                    return;
                }
                // Under Continue a folder that cannot be listed gets no children; its removal is
                // still tried and succeeds only if it is empty.
                if (names) {
                    for (const auto& name : *names) {
                        stack.push_back({parent + L"\\" + win32::wide(name)});
                    }
                }
                continue;
            }
        }
        // Moved out before the pop destroys the element.
        const Pending entry = std::move(stack.back());
        stack.pop_back();
        if (!remove_entry(entry.path, entry.attributes) && on_failure == OnFailure::Stop) {
            return;
        }
    }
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
    // A path that fits returns its length without the terminator, so always less than MAX_PATH;
    // otherwise the size needed comes back. A path of 300 units returns 301 at first, the buffer
    // grows to 302 and the second call returns 300.
    if (length >= MAX_PATH) {
        final_path.resize(length + 1);
        length = GetFinalPathNameByHandleW(file.get(), final_path.data(), length + 1,
                                           FILE_NAME_NORMALIZED);
    }
    // Zero means failure, of the first call or of the repeated one.
    if (length == 0) {
        return failure_of(GetLastError());
    }
    // Drops the unused rest of the buffer before the prefix is examined.
    final_path.resize(length);
    // The UNC prefix is tested first because it also begins with the shorter one.
    // \\?\UNC\server\share loses 8 units and gets two backslashes back, giving \\server\share;
    // \\?\C:\x loses 4 and becomes C:\x.
    if (final_path.starts_with(L"\\\\?\\UNC\\")) {
        final_path = L"\\\\" + final_path.substr(8);
    } else if (final_path.starts_with(L"\\\\?\\")) {
        final_path = final_path.substr(4);
    }
    return win32::utf8(final_path);
}

std::FILE* open_stream_for_reading(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        // The caller learns the cause from errno alone, so it is set by hand where no runtime call
        // has done it.
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* stream = _wfopen(wide.c_str(), L"rb");
    if (stream == nullptr && errno == EACCES) {
        // Windows refuses to open a folder as a file; say what it is, as POSIX systems do.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        // If the attributes cannot be read or show no folder, errno stays EACCES.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
        }
    }
    return stream;
}

bool close_descriptor(int descriptor) {
    // Closes the kernel handle along with the descriptor, so nobody may close that handle
    // separately.
    return _close(descriptor) == 0;
}

// The sharing mode lets others read, rename or delete the file meanwhile but not write it. It also
// makes the open fail with a sharing violation while somebody holds the file open for writing.
Result<OpenFile> OpenFile::open_for_reading(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    // Handles are not inherited unless asked for, so no child process receives this one. A
    // folder opens too, as on POSIX systems, for the caller to tell it from a regular file.
    win32::OwnedHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return failure_of(GetLastError());
    }
    // _O_BINARY matters to a library that reads through the descriptor: the runtime would
    // otherwise translate line ends.
    const auto descriptor = descriptor_owning(file, _O_RDONLY | _O_BINARY);
    if (!descriptor) {
        return descriptor.reason();
    }
    return OpenFile(*descriptor);
}

Result<OpenFile::Status> OpenFile::status() const {
    const HANDLE file = handle_of(descriptor_.get());
    if (file == INVALID_HANDLE_VALUE) {
        return failure_of(ERROR_INVALID_HANDLE);
    }
    // A pipe or console has no file information to ask for, so it is answered before the query
    // below.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return Status{FileType::Other, 0};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        return failure_of(GetLastError());
    }
    const bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Size halves are joined as in file_size, the high one widened first.
    return Status{directory ? FileType::Directory : FileType::RegularFile,
                  std::uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow};
}

Result<> OpenFile::read_at(std::uint64_t offset, std::size_t length, std::string& out) const {
    const HANDLE file = handle_of(descriptor_.get());
    // A read at an offset moves a synchronous handle's position, which a duplicate of the
    // descriptor (libzip's) shares: it is put back afterwards.
    LARGE_INTEGER kept{};
    // Moving by zero from the current position changes nothing and delivers that position in
    // `kept`.
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &kept, FILE_CURRENT)) {
        return failure_of(GetLastError());
    }
    out.resize(length);
    // Errors are gathered here instead of returned from the loop, so that each way out passes the
    // line that restores the position.
    DWORD error = ERROR_SUCCESS;
    std::size_t done = 0;
    while (done < length && error == ERROR_SUCCESS) {
        const std::uint64_t at = offset + done;
        // With an OVERLAPPED a synchronous handle reads at the given offset instead of its own
        // position. The offset goes in as two halves: 0x100000005 becomes Offset 5 and OffsetHigh
        // 1.
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        // The minimum is taken before the cast, so no length is cut to 32 bits. A request of 2.5
        // GiB takes at least three turns.
        const auto wanted = static_cast<DWORD>(std::min(length - done, largest_transfer));
        DWORD got = 0;
        if (!ReadFile(file, out.data() + done, wanted, &got, &position)) {
            error = GetLastError();
        } else if (got == 0) {
            // A read that succeeds with no bytes would repeat forever; it means that the file ends
            // before `length` is reached.
            error = ERROR_HANDLE_EOF;
        }
        done += got;
    }
    // Runs after failures too. The cause is already in `error`, so this call cannot overwrite it.
    SetFilePointerEx(file, kept, nullptr, FILE_BEGIN);
    if (error != ERROR_SUCCESS) {
        return failure_of(error);
    }
    return {};
}

Result<std::size_t> OpenFile::read(char* buffer, std::size_t size) const {
    DWORD got = 0;
    // A larger `size` is cut to one transfer; the caller gets a short count and asks again.
    if (!ReadFile(handle_of(descriptor_.get()), buffer,
                  static_cast<DWORD>(std::min(size, largest_transfer)), &got, nullptr)) {
        const DWORD error = GetLastError();
        // A pipe whose writer has gone has ended.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            // Reported as the normal end, the same 0 that a file at its end gives, so reading
            // loops need no special case for pipes.
            return std::size_t{0};
        }
        return failure_of(error);
    }
    return std::size_t{got};
}

Result<int> OpenFile::duplicate_descriptor() const {
    // The copy has its own kernel handle but refers to the same open file, so both share one
    // position.
    const int copy = _dup(descriptor_.get());
    if (copy < 0) {
        // _dup is a runtime call and reports through errno, hence the generic category rather than
        // a system code.
        return system_failure(std::error_code(errno, std::generic_category()));
    }
    return copy;
}

// What orvane-cli writes and where it looks: created files, folders, the working directory.

namespace {

// Offers at most a gibibyte per call and drops what was taken from the front of the view, so short
// writes are continued. An empty view succeeds without touching `handle`; after a failure the
// earlier pieces stay written.
Result<> write_all_to(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min(bytes.size(), largest_transfer));
        if (!WriteFile(handle, bytes.data(), piece, &written, nullptr)) {
            return failure_of(GetLastError());
        }
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace

Result<FileIdentity> file_identity(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so a link and its target give the same
    // identity.
    const win32::OwnedHandle file(CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !GetFileInformationByHandle(file.get(), &information)) {
        return failure_of(GetLastError());
    }
    // The file index is unique only within one volume, so the serial number goes with it.
    return FileIdentity{
        information.dwVolumeSerialNumber,
        std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

bool is_executable_file(const std::string& path) {
    // Windows runs a program by its name's suffix, not by a mode bit.
    const std::wstring wide = win32::wide(path);
    const auto suffix_is = [&wide](const wchar_t* suffix) {
        // Compares the last four units without regard to case, so "A.EXE" matches. The size test
        // keeps the pointer within the string and refuses a path that is nothing but the suffix.
        return wide.size() > 4 && CompareStringOrdinal(wide.c_str() + wide.size() - 4, 4, suffix, 4,
                                                       TRUE) == CSTR_EQUAL;
    };
    const auto type = file_type(path, Links::Follow);
    // The type comes first: a folder named "tools.exe" is not executable.
    return type && *type == FileType::RegularFile && (suffix_is(L".exe") || suffix_is(L".com"));
}

Result<std::string> working_directory() {
    // Asked with no buffer, the call returns the size including the terminator; with a buffer that
    // fits, the length without it. For C:\work that is 8, then 7.
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, directory.data());
    // A length at or above `needed` means that the directory changed to a longer one between the
    // two calls and the buffer does not hold it.
    if (needed == 0 || length == 0 || length >= needed) {
        return failure_of(GetLastError());
    }
    directory.resize(length);
    return win32::utf8(directory);
}

Result<> make_directory(const std::string& path, Access access) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    win32::UserOnlySecurity user_only(win32::UserOnlySecurity::Kind::Directory);
    // Points into `user_only`, which therefore has to live until the directory is created.
    SECURITY_ATTRIBUTES* const security =
        access == Access::Private ? user_only.attributes() : nullptr;
    // A null pointer would make CreateDirectoryW apply the default security, so a private
    // directory fails here rather than come out shared.
    if (access == Access::Private && security == nullptr) {
        return failure_of(GetLastError());
    }
    if (!CreateDirectoryW(wide.c_str(), security)) {
        return failure_of(GetLastError());
    }
    return {};
}

Result<FreeSpace> free_space(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    ULARGE_INTEGER available{};
    wchar_t volume[MAX_PATH + 1];
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    // The order counts: GetDiskFreeSpaceW wants the root of a volume, which GetVolumePathNameW
    // finds first. The cluster counts are only filled in because the call delivers them;
    // `available` comes from the first call, which respects the user's quota.
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr) ||
        !GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1) ||
        !GetDiskFreeSpaceW(volume, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                           &clusters)) {
        return failure_of(GetLastError());
    }
    if (sectors_per_cluster == 0 || bytes_per_sector == 0) {
        return failure_of(ERROR_NOT_SUPPORTED);
    }
    // The unit is the cluster: 8 sectors of 512 bytes give 4096. Widening one factor makes the
    // product 64-bit.
    return FreeSpace{available.QuadPart, std::uint64_t(sectors_per_cluster) * bytes_per_sector};
}

PathLength path_length(const std::string& directory, const std::vector<std::string>& names) {
    // The longest path the system's long-path form takes.
    constexpr std::size_t longest = 32767;
    // Names are converted before counting because the limit is in UTF-16 units: "é" is two bytes
    // in UTF-8 but one unit. The names form one chain, each adding a separator.
    std::size_t length = win32::wide_path(directory).size();
    for (const auto& name : names) {
        length += 1 + win32::wide(name).size();
    }
    return {length, longest, PathUnit::Utf16Units};
}

Result<> remove_file(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    // Removes a link itself, not its target. A read-only file is refused here, whereas remove_tree
    // clears that bit first.
    if (!DeleteFileW(wide.c_str())) {
        return failure_of(GetLastError());
    }
    return {};
}

Result<std::string> read_file(const std::string& path) {
    // Takes on the sharing rules of open_for_reading. A folder gets past this point too and fails
    // at the first read.
    auto file = OpenFile::open_for_reading(path);
    if (!file) {
        return file.reason();
    }
    std::string content;
    char buffer[65536];
    while (true) {
        const auto count = file->read(buffer, sizeof buffer);
        if (!count) {
            return count.reason();
        }
        if (*count == 0) {
            return content;
        }
        content.append(buffer, *count);
    }
}

Result<> write_standard_output(std::string_view bytes) {
    // Straight to the handle: the bytes go out as they are, without the C runtime's text mode.
    return write_all_to(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

Result<OpenFile> OpenFile::create(const std::string& path, Creation creation) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    // CREATE_NEW makes the existence test and the creation one step; CREATE_ALWAYS empties an
    // existing file. Others may read or delete the file while it is open but not write it, and
    // read access lets read_at work on it as well.
    win32::OwnedHandle file(CreateFileW(
        wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        creation == Creation::New ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return failure_of(GetLastError());
    }
    const auto descriptor = descriptor_owning(file, _O_BINARY);
    if (!descriptor) {
        return descriptor.reason();
    }
    return OpenFile(*descriptor);
}

Result<> write_all(int descriptor, const char* data, std::size_t size) {
    // Writing to the handle goes past the runtime's text mode, so no line ends are translated
    // whatever mode the descriptor has.
    return write_all_to(handle_of(descriptor), std::string_view(data, size));
}

Result<> OpenFile::write_all(const char* data, std::size_t size) const {
    return platform::write_all(descriptor_.get(), data, size);
}

Result<> OpenFile::truncate() const {
    const HANDLE file = handle_of(descriptor_.get());
    // The order is fixed: SetEndOfFile cuts at the current position, so the move to the start
    // comes first. It also makes the next write begin at 0.
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        return failure_of(GetLastError());
    }
    return {};
}

Result<> OpenFile::close() {
    // Released first, so that the destructor does not close the number a second time. _close
    // reports through errno, and a fixed system code stands in for it.
    if (_close(descriptor_.release()) != 0) {
        return failure_of(ERROR_WRITE_FAULT);
    }
    return {};
}

// Directories held open: each name below one is opened by the system's native call relative to
// the directory's handle, the only form in which Windows resolves a name against an open
// directory rather than against a path that could have changed meanwhile.

namespace {

// The native call's states for a name, which the interface tells as std::errc conditions.
constexpr NTSTATUS status_name_not_found = static_cast<NTSTATUS>(0xC0000034);
// NTSTATUS is signed and an error has its top bit set, so these values are negative, which is what
// the `status < 0` test in open_below relies on.
constexpr NTSTATUS status_name_collision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS status_path_not_found = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS status_file_is_a_directory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS status_not_a_directory = static_cast<NTSTATUS>(0xC0000103);

// A failure told as `condition`, in the system's words for `error`.
Failure failure_as(std::errc condition, DWORD error) {
    return {win32::error_text(error), std::make_error_code(condition)};
}

// The switch looks at the native status, not the translated code, because translation can fold
// different states into one code. States not listed keep their system code.
Failure failure_of_status(NTSTATUS status) {
    const DWORD error = RtlNtStatusToDosError(status);
    switch (status) {
    case status_name_not_found:
    case status_path_not_found: return failure_as(std::errc::no_such_file_or_directory, error);
    case status_name_collision: return failure_as(std::errc::file_exists, error);
    case status_not_a_directory: return failure_as(std::errc::not_a_directory, error);
    // Translation would turn this state into ERROR_ACCESS_DENIED, whose text would mislead, so the
    // words come from ERROR_DIRECTORY.
    case status_file_is_a_directory: return failure_as(std::errc::is_a_directory, ERROR_DIRECTORY);
    default: return failure_of(error);
    }
}

// Opens or creates `name` below the directory `parent` as itself, a reparse point not
// followed; null with `status` set when the system refuses.
win32::OwnedHandle open_below(HANDLE parent, const std::string& name, ACCESS_MASK access,
                              ULONG share, ULONG disposition, ULONG options, NTSTATUS& status) {
    std::wstring wide = win32::wide(name);
    // The length field is 16 bits wide and counts bytes: 0xFFFE is 32767 units, and a longer name
    // would be cut by the cast below. An empty name would mean the parent itself.
    if (wide.empty() || wide.size() * sizeof(wchar_t) > 0xFFFE) {
        status = static_cast<NTSTATUS>(0xC0000033);  // an invalid object name
        return {};
    }
    UNICODE_STRING unicode_name;
    // Points into `wide`, which has to stay unchanged until the call returns. Lengths are in bytes
    // without a terminator, so "abc" has Length 6.
    unicode_name.Buffer = wide.data();
    unicode_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    unicode_name.MaximumLength = unicode_name.Length;
    OBJECT_ATTRIBUTES attributes;
    // With `parent` as the root the name is resolved from the open handle, wherever that directory
    // has been moved. Case is ignored, as Windows paths usually do.
    InitializeObjectAttributes(&attributes, &unicode_name, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // FILE_SYNCHRONOUS_IO_NONALERT requires SYNCHRONIZE and gives the plain blocking handle that
    // ReadFile and WriteFile are used with here. FILE_OPEN_REPARSE_POINT is added for each caller,
    // so none can follow a link by leaving it out.
    status = NtCreateFile(
        &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
        disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) {
        return {};
    }
    return win32::OwnedHandle(handle);
}

// With everything shared, holding a directory open does not keep others from using, renaming or
// deleting it.
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The rights cover what is done with a held directory: listing, resolving names below it, and the
// query in attributes_of.
constexpr ACCESS_MASK directory_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// The attributes of an open entry.
Result<DWORD> attributes_of(HANDLE handle) {
    // Asking the handle rather than a path makes the answer apply to the very object that was
    // opened, even if its name has since gone to another.
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information,
                                      sizeof information)) {
        return failure_of(GetLastError());
    }
    return information.FileAttributes;
}

bool is_reparse_point(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

Result<OpenDirectory> OpenDirectory::open(const std::string& path) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        return failure_of(ERROR_INVALID_NAME);
    }
    // Links are followed here, unlike in open_below: the caller chose this path, and only names
    // beneath it are held to the stricter rule.
    win32::OwnedHandle handle(CreateFileW(wide.c_str(), directory_access, share_all, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) {
        return failure_of(GetLastError());
    }
    const auto attributes = attributes_of(handle.get());
    if (!attributes) {
        return attributes.reason();
    }
    // FILE_FLAG_BACKUP_SEMANTICS admits directories but does not demand one, so a file gets this
    // far and is refused here.
    if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return failure_as(std::errc::not_a_directory, ERROR_DIRECTORY);
    }
    // Takes over the handle; on failure `handle` still owns it and closes it on return.
    const auto descriptor = descriptor_owning(handle, _O_RDONLY | _O_BINARY);
    if (!descriptor) {
        return descriptor.reason();
    }
    return OpenDirectory(*descriptor);
}

Result<OpenDirectory> OpenDirectory::open_subdirectory(const std::string& name) const {
    NTSTATUS status = 0;
    // Opened as whatever it is: a link to a folder is not a folder itself.
    win32::OwnedHandle handle = open_below(handle_of(descriptor_.get()), name, directory_access,
                                           share_all, FILE_OPEN, 0, status);
    if (!handle) {
        return failure_of_status(status);
    }
    const auto attributes = attributes_of(handle.get());
    if (!attributes) {
        return attributes.reason();
    }
    // The open demanded no kind of entry, so files and links arrive here too. A junction has the
    // directory bit as well, which is why the reparse test is needed beside it.
    if (is_reparse_point(*attributes) || (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return failure_as(std::errc::not_a_directory, ERROR_DIRECTORY);
    }
    const auto descriptor = descriptor_owning(handle, _O_RDONLY | _O_BINARY);
    if (!descriptor) {
        return descriptor.reason();
    }
    return OpenDirectory(*descriptor);
}

Result<> OpenDirectory::make_subdirectory(const std::string& name) const {
    NTSTATUS status = 0;
    // FILE_CREATE refuses a name that is taken, which failure_of_status tells as file_exists. The
    // handle closes on return and the directory stays.
    const win32::OwnedHandle handle =
        open_below(handle_of(descriptor_.get()), name, FILE_LIST_DIRECTORY, share_all, FILE_CREATE,
                   FILE_DIRECTORY_FILE, status);
    if (!handle) {
        return failure_of_status(status);
    }
    return {};
}

Result<> OpenDirectory::remove_subdirectory(const std::string& name) const {
    NTSTATUS status = 0;
    // DELETE access is what the disposition below needs. FILE_DIRECTORY_FILE makes a plain file
    // fail, and since links are not followed, a link to a folder is removed without its target.
    const win32::OwnedHandle handle =
        open_below(handle_of(descriptor_.get()), name, DELETE | FILE_READ_ATTRIBUTES, share_all,
                   FILE_OPEN, FILE_DIRECTORY_FILE, status);
    if (!handle) {
        return failure_of_status(status);
    }
    FILE_DISPOSITION_INFO disposition{};
    // Only marks the directory, which goes when its last handle closes, normally this one on
    // return. One that still has entries is refused at the marking.
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
        return failure_of(GetLastError());
    }
    return {};
}

Result<OpenFile> OpenDirectory::create_file(const std::string& name) const {
    const HANDLE parent = handle_of(descriptor_.get());
    // What stands at the name, as itself, first: a link is refused, not emptied, and a
    // directory kept.
    NTSTATUS status = 0;
    // The handle lives to the end of the whole if statement, its else branch included, and is
    // closed before the name is opened for writing.
    if (const auto existing =
            open_below(parent, name, FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, 0, status)) {
        const auto attributes = attributes_of(existing.get());
        if (!attributes) {
            return attributes.reason();
        }
        // Tested before the directory bit, since a link to a folder has both and has to be told as
        // a loop.
        if (is_reparse_point(*attributes)) {
            return failure_as(std::errc::too_many_symbolic_link_levels,
                              ERROR_CANT_RESOLVE_FILENAME);
        }
        if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return failure_as(std::errc::is_a_directory, ERROR_DIRECTORY);
        }
    } else if (status != status_name_not_found) {
        // Only a missing name goes on to be created; another refusal, such as denied access, ends
        // here.
        return failure_of_status(status);
    }
    // Not followed either, should a link take the name meanwhile.
    win32::OwnedHandle handle = open_below(parent, name, GENERIC_WRITE, 0, FILE_OVERWRITE_IF,
                                           FILE_NON_DIRECTORY_FILE, status);
    // A directory that took the name after the look above is refused by FILE_NON_DIRECTORY_FILE
    // and told as is_a_directory. The share mode of 0 also makes the open fail while somebody else
    // has the file open for reading or writing.
    if (!handle) {
        return failure_of_status(status);
    }
    const auto descriptor = descriptor_owning(handle, _O_WRONLY | _O_BINARY);
    if (!descriptor) {
        return descriptor.reason();
    }
    return OpenFile(*descriptor);
}

}  // namespace platform
