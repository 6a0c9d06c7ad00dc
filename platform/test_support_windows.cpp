/*
 * Sets up test conditions through the Windows API: access lists, links, junctions, unshared
 * handles, file times, process ends and a redirected standard error. NoAccess and
 * StandardErrorCapture save the earlier state, change it, and restore it when they end;
 * ExclusiveHold has its effect simply by keeping a handle open. Paths are converted to wide
 * strings before they reach the system's file calls. Most functions report failure as false or an
 * empty string, so a test must look at the result before it relies on the condition.
 */
#include "platform/test_support.h"

#include <fcntl.h>
#include <io.h>
#include <aclapi.h>
#include <winioctl.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/handle.h"
#include "platform/win32.h"

namespace platform::test_support {

std::string wine_version() {
    // Wine's ntdll exports its version; the system's own has no such function.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return {};
    }
    using Version = const char*(__cdecl*)();
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    return version != nullptr ? version() : std::string();
}

bool make_symbolic_link(const std::string& target, const std::string& link) {
    // A link to a folder must say so when it is made; a relative target counts from the link's
    // folder, as the system resolves it.
    std::string resolved = target;
    // A drive such as `C:` or a leading double backslash makes the target absolute. Otherwise it
    // is looked up beside the link: target `data` for link `C:\t\link` is checked as `C:\t/data`.
    const bool absolute = target.size() > 1 && (target[1] == ':' || target.starts_with("\\\\"));
    if (!absolute) {
        const auto slash = link.find_last_of("/\\");
        resolved =
            (slash == std::string::npos ? std::string(".") : link.substr(0, slash)) + "/" + target;
    }
    const DWORD attributes = GetFileAttributesW(win32::wide_path(resolved).c_str());
    // A target that does not exist yet counts as a file, so a folder must be made before the link
    // to it.
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Converted without wide_path and taken from `target`, not `resolved`, so that a relative link
    // is stored as relative. Slashes are turned because the stored text is what the system later
    // follows.
    std::wstring wide_target = win32::wide(target);
    for (wchar_t& c : wide_target) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    // Without the privilege, a user may make links when the system is in developer mode.
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    return CreateSymbolicLinkW(win32::wide_path(link).c_str(), wide_target.c_str(), flags) != 0;
}

NoAccess::NoAccess(const std::string& path) : path_(path) {
    const std::wstring wide = win32::wide_path(path);
    PACL list = nullptr;
    // On success saved_ receives a block allocated by the system, which the destructor frees. The
    // current list itself is not needed here.
    if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &list, nullptr, &saved_) != ERROR_SUCCESS) {
        return;
    }
    // An empty list grants nothing; the owner may still read and change the list itself.
    ACL empty{};
    // The protected flag stops inheritance. Without it, entries inherited from the parent folder
    // would be added to the empty list and give access back.
    taken_ = InitializeAcl(&empty, sizeof empty, ACL_REVISION) &&
             SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, &empty, nullptr) == ERROR_SUCCESS;
}

NoAccess::~NoAccess() {
    if (taken_) {
        PACL list = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        // `list` points into the block at saved_, so that block may be freed only after the list
        // has been set again.
        GetSecurityDescriptorDacl(saved_, &present, &list, &defaulted);
        GetSecurityDescriptorControl(saved_, &control, &revision);
        // Setting the list alone would not bring back the inheritance state. A list that was not
        // protected before is opened to the parent's entries again.
        const DWORD inheritance = (control & SE_DACL_PROTECTED) != 0
                                      ? PROTECTED_DACL_SECURITY_INFORMATION
                                      : UNPROTECTED_DACL_SECURITY_INFORMATION;
        SetNamedSecurityInfoW(const_cast<wchar_t*>(win32::wide_path(path_).c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | inheritance, nullptr, nullptr, list,
                              nullptr);
    }
    // Outside the condition, because the descriptor may have been fetched even though the change
    // was then refused. LocalFree accepts null.
    LocalFree(saved_);
}

bool only_the_user_may_use(const std::string& path) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(win32::wide_path(path).c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // Frees the descriptor on each return below; `list` points into it and is valid just as long.
    const Handle<LocalFree, void> owned(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const win32::CurrentUser user;
    const PSID sid = user.sid();
    // A null list grants everyone full access and an empty one grants nobody any, so neither means
    // the user alone. A list without the protected flag can take entries from the parent folder.
    if (list == nullptr || list->AceCount == 0 ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        (control & SE_DACL_PROTECTED) == 0 || sid == nullptr) {
        return false;
    }
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        // One entry of another type, a denying one included, or for another account is enough to
        // fail. The SID lies inside the entry and begins at SidStart, so the address of that field
        // serves as the SID.
        if (!GetAce(list, index, &entry) ||
            static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE ||
            !EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, sid)) {
            return false;
        }
    }
    return true;
}

void set_environment(const std::string& name, const std::string& value) {
    // The C library's copy and the system's both.
    _wputenv((win32::wide(name) + L"=" + win32::wide(value)).c_str());
}

bool make_junction(const std::string& target, const std::string& junction) {
    // The target as the system names it (\??\C:\...), then as it is shown (C:\...).
    std::wstring shown = win32::wide_path(target);
    // Drops the four characters of a `\\?\` prefix, so `\\?\C:\t` becomes `C:\t` and can take the
    // other prefix.
    if (shown.starts_with(L"\\\\?\\")) {
        shown.erase(0, 4);
    }
    const std::wstring substitute = L"\\??\\" + shown;
    const std::wstring where = win32::wide_path(junction);
    // The folder must be new: an existing one makes CreateDirectoryW fail and is left as it was.
    if (shown.empty() || where.empty() || !CreateDirectoryW(where.c_str(), nullptr)) {
        return false;
    }
    // The mount-point form of a reparse buffer: tag, data length, a reserved word, then the
    // offsets and lengths of both names (in bytes, without their terminating nulls) and the
    // names themselves, each null-terminated.
    const auto substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const auto shown_bytes = static_cast<WORD>(shown.size() * sizeof(wchar_t));
    // Order: offset and length of the system's name, then offset and length of the shown one. For
    // `C:\t` the names take 16 and 8 bytes, which gives 0, 16, 18, 8; the second offset skips the
    // two-byte null after the first name.
    const WORD names[4] = {0, substitute_bytes, static_cast<WORD>(substitute_bytes + 2),
                           shown_bytes};
    // Counts what follows the 8-byte header. In the same example this is 8 + 16 + 2 + 8 + 2 = 36,
    // and the buffer is 44 bytes long.
    const WORD data_length =
        static_cast<WORD>(sizeof names + substitute_bytes + 2 + shown_bytes + 2);
    // The zero fill supplies the reserved word and both terminating nulls, which the copies below
    // leave out.
    std::vector<unsigned char> buffer(8 + data_length, 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    std::memcpy(buffer.data() + 4, &data_length, sizeof data_length);
    std::memcpy(buffer.data() + 8, names, sizeof names);
    std::memcpy(buffer.data() + 8 + sizeof names, substitute.data(), substitute_bytes);
    std::memcpy(buffer.data() + 8 + sizeof names + substitute_bytes + 2, shown.data(), shown_bytes);
    // Opening a folder needs the backup flag, and the reparse point is set through a handle with
    // write access.
    const win32::OwnedHandle folder(
        CreateFileW(where.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD returned = 0;
    if (!folder ||
        !DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                         static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
        RemoveDirectoryW(where.c_str());
        return false;
    }
    return true;
}

bool unpack_zip(const std::string& archive, const std::string& folder) {
    int error = 0;
    // The archive is only read, so it is released with zip_discard, which writes nothing back.
    const Handle<zip_discard> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error));
    if (!zip) {
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const std::string name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(index), 0);
        std::wstring path = win32::wide_path(folder + "/" + name);
        // Every folder on the way, the member's own too when it is one.
        for (std::size_t slash = path.find(L'\\', 7); slash != std::wstring::npos;
             slash = path.find(L'\\', slash + 1)) {
            // The result is ignored because members share folders and most calls may find theirs
            // already there. For a file, a folder that is really missing shows when CreateFileW
            // fails.
            CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
        }
        // A folder member ends in a slash, so the loop above has already made it and there is no
        // content to write.
        if (name.ends_with('/')) {
            continue;
        }
        // Both handles last for one round, so each member and its output file are closed before
        // the next is opened.
        const Handle<zip_fclose> member(
            zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
        const win32::OwnedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!member || !file) {
            return false;
        }
        char buffer[65536];
        zip_int64_t got;
        // Zero ends the member and a negative count is an error; both leave the loop and are told
        // apart after it.
        while ((got = zip_fread(member.get(), buffer, sizeof buffer)) > 0) {
            DWORD written = 0;
            if (!WriteFile(file.get(), buffer, static_cast<DWORD>(got), &written, nullptr) ||
                written != static_cast<DWORD>(got)) {
                return false;
            }
        }
        if (got < 0) {
            return false;
        }
    }
    return true;
}

ExclusiveHold::ExclusiveHold(const std::string& path)
    : handle_(CreateFileW(win32::wide_path(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}

ExclusiveHold::~ExclusiveHold() {
    if (held()) {
        CloseHandle(handle_);
    }
}

bool ExclusiveHold::held() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

std::string ExclusiveHold::refusal() {
    // Built from the error code alone, so tests can compare messages without holding anything.
    return win32::error_text(ERROR_SHARING_VIOLATION);
}

bool make_older(const std::string& path, long seconds) {
    // Asks only for the right to change attributes and shares everything, so it also works on
    // files that others have open. The reparse flag makes it act on a link itself.
    const win32::OwnedHandle file(
        CreateFileW(win32::wide_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        return false;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // File times count 100 ns units.
    ULARGE_INTEGER when{};
    when.LowPart = now.dwLowDateTime;
    when.HighPart = now.dwHighDateTime;
    // The union joins the two halves so that the subtraction can borrow across them. One minute is
    // 60 * 10,000,000 = 600,000,000 units.
    when.QuadPart -= static_cast<ULONGLONG>(seconds) * 10'000'000ULL;
    const FILETIME then{when.LowPart, when.HighPart};
    // The null leaves the creation time as it is.
    return SetFileTime(file.get(), nullptr, &then, &then) != 0;
}

bool process_ends(std::int64_t process_id) {
    const win32::OwnedHandle process(
        OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process_id)));
    // No process of that number is left.
    if (!process) {
        // This code means that no such process exists, which counts as ended. Any other error,
        // such as denied access, says nothing of the kind and gives false.
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    // A process handle is signalled once its process has ended, so one that is already over
    // returns at once.
    return WaitForSingleObject(process.get(), 30'000) == WAIT_OBJECT_0;
}

void send_signal(std::int64_t process_id, Signal signal) {
    // Windows ends another process one way only.
    if (signal == Signal::Stop || signal == Signal::Continue) {
        return;
    }
    const win32::OwnedHandle process(
        OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process_id)));
    if (process) {
        // The ended process reports exit code 1. If it could not be opened, nothing happens and
        // the caller is not told.
        TerminateProcess(process.get(), 1);
    }
}

void interrupt_this_process() {
    // Ctrl-Break is used because a Ctrl-C event cannot be limited to one process group.
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetCurrentProcessId());
}

StandardErrorCapture::StandardErrorCapture() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW picks a free name and creates the file, which is why
    // _wopen below needs no creating flag.
    if (GetTempPathW(MAX_PATH + 1, directory) == 0 ||
        GetTempFileNameW(directory, L"err", 0, name) == 0) {
        return;
    }
    path_ = win32::utf8(name);
    // Binary mode keeps the bytes as they were written, without translating line ends.
    capture_ = _wopen(name, _O_RDWR | _O_BINARY | _O_TRUNC);
    if (capture_ < 0) {
        return;
    }
    std::fflush(stderr);
    saved_ = _dup(_fileno(stderr));
    _dup2(capture_, _fileno(stderr));
}

StandardErrorCapture::~StandardErrorCapture() {
    // Standard error must let go of the file first, and capture_ be closed next: the C library
    // opens files without sharing deletion, so DeleteFileW would fail while a descriptor is open.
    restore();
    if (capture_ >= 0) {
        _close(capture_);
        DeleteFileW(win32::wide(path_).c_str());
    }
}

std::string StandardErrorCapture::text() {
    restore();
    std::string content;
    // Standard error shared this file offset, so it is moved back only after restore has ended the
    // writing. A repeated call rewinds again and returns the same text.
    if (capture_ < 0 || _lseeki64(capture_, 0, SEEK_SET) != 0) {
        return content;
    }
    char buffer[4096];
    int got;
    while ((got = _read(capture_, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

void StandardErrorCapture::restore() {
    if (saved_ >= 0) {
        // Flushed before the switch, so that buffered text lands in the capture and not in the
        // restored target.
        std::fflush(stderr);
        _dup2(saved_, _fileno(stderr));
        _close(saved_);
        // Marks the redirection as undone, so the destructor's call after text() does not close
        // the descriptor twice.
        saved_ = -1;
    }
}

}  // namespace platform::test_support
