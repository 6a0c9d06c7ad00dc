/*
 * Converts text and paths between UTF-8 and UTF-16, words system errors, and builds security
 * attributes for the current account. The text functions measure with a first system call and fill
 * with a second; wide_path builds on wide, and error_text on utf8. UserOnlySecurity asks a
 * short-lived CurrentUser for the account's identifier and turns it into a descriptor that it owns
 * until its destructor. Failures come back as empty strings or null pointers, not as exceptions,
 * so callers must test for them.
 */
#include "platform/win32.h"

#include <sddl.h>

#include <vector>

namespace win32 {

std::wstring wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // The size is passed explicitly, so no terminator is counted. Invalid UTF-8 makes this call
    // return 0, so bad input and empty input both give an empty result.
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(), length);
    return result;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // Without an error flag, an unpaired surrogate becomes the replacement character instead of
    // failing the whole text.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

std::wstring wide_path(std::string_view path) {
    std::wstring text = wide(path);
    if (text.empty()) {
        return {};
    }
    // This comes before the prefix tests so that they also recognise //?/C:/dir, and because the
    // system doesn't translate "/" in a verbatim path.
    for (wchar_t& c : text) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    // A verbatim path as a user or a tool gave it, in its ordinary form first, so that "." and
    // ".." in it are folded as in every other path; volume names stay verbatim.
    if (text.starts_with(L"\\\\?\\UNC\\")) {
        // The prefix is 8 characters long: \\?\UNC\srv\share becomes \\srv\share here and gets its
        // prefix back at the end.
        text = L"\\\\" + text.substr(8);
    } else if (text.starts_with(L"\\\\?\\") && text.size() >= 6 && text[5] == L':') {
        // For example, \\?\C:\a\..\b becomes C:\a\..\b, is folded to C:\b and returns as \\?\C:\b.
        text = text.substr(4);
    } else if (text.starts_with(L"\\\\?\\")) {
        return text;
    }
    // GetFullPathNameW resolves "." and ".." and the current drive and folder, which the
    // \\?\ form no longer would.
    DWORD needed = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    needed = GetFullPathNameW(text.c_str(), needed, full.data(), nullptr);
    // The measuring call counts the terminator, the filling call doesn't; resizing drops the extra
    // character.
    full.resize(needed);
    if (full.starts_with(L"\\\\.\\")) {
        return full;  // a device
    }
    if (full.starts_with(L"\\\\")) {
        // Drops the two leading backslashes, which the prefix replaces.
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

std::string error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return "Windows error " + std::to_string(error);
    }
    std::wstring text(buffer, length);
    LocalFree(buffer);
    // System texts usually end in a full stop and a line break; trimming them, and the ideographic
    // full stop, lets callers embed the text in a sentence.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.' || text.back() == L'\x3002')) {
        text.pop_back();
    }
    return utf8(text);
}

bool means_nothing_at_path(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:  // a loop of symbolic links
        return true;
    // Other errors, such as denied access, leave open that something stands at the path.
    default: return false;
    }
}

CurrentUser::CurrentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return;
    }
    const OwnedHandle owned_token(token);
    DWORD size = 0;
    // This call is expected to fail; it only reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    token_user_.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, token_user_.data(), size, &size)) {
        token_user_.clear();
    }
}

// The identifier lies inside token_user_, so the pointer is valid only while this object lives
// unchanged.
PSID CurrentUser::sid() const {
    return token_user_.empty() ? nullptr
                               : reinterpret_cast<const TOKEN_USER*>(token_user_.data())->User.Sid;
}

UserOnlySecurity::UserOnlySecurity(Kind kind) {
    const CurrentUser user;
    wchar_t* sid = nullptr;
    if (user.sid() == nullptr || !ConvertSidToStringSidW(user.sid(), &sid)) {
        return;
    }
    // In a directory, what is made later inherits the same single entry.
    const std::wstring inheritance = kind == Kind::Directory ? L"OICI" : L"";
    // P keeps the parent folder's entries out, the single A entry allows FA, full file access, and
    // OICI passes it on to files and folders made inside.
    const std::wstring sddl = L"D:P(A;" + inheritance + L";FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
        return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    // This concerns child processes inheriting the handle, not folders passing on access.
    attributes_.bInheritHandle = FALSE;
}

// Frees what attributes_ points to, so the attributes must not outlive this object; LocalFree
// accepts null.
UserOnlySecurity::~UserOnlySecurity() {
    LocalFree(descriptor_);
}

}  // namespace win32
