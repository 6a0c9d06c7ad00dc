#include "catalogue/xml_walk.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/paths.h"
#include "platform/win32.h"

// Directories are visited from an explicit stack, so no depth of tree can exhaust the call
// stack, and each listing is closed before the next is opened. A symbolic link is an entry but
// is never entered; a junction (a mount point) is not a symbolic link and is entered like the
// directory it stands for.

namespace {

std::string describe(DWORD error, const std::string& path) {
    return win32::error_text(error) + ": '" + path + "'";
}

std::string child_path(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) {
        path += '\\';
    }
    path += name;
    return path;
}

bool lacks_permission(DWORD error) {
    return error == ERROR_ACCESS_DENIED;
}

bool is_symbolic_link(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

// The attributes of what a symbolic link leads to.
std::optional<DWORD> followed_attributes(const std::string& path, DWORD& attributes) {
    const win32::OwnedHandle target(
        CreateFileW(win32::wide_path(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!target || !GetFileInformationByHandle(target.get(), &information)) {
        return GetLastError();
    }
    attributes = information.dwFileAttributes;
    return std::nullopt;
}

class Listing {
public:
    Listing(HANDLE handle) : handle_(handle) {}
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            FindClose(handle_);
        }
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Lists one directory: kept files go to `out`, subdirectories to `subdirectories`, both in
// listing order. `open_error` says why the directory could not be listed at all.
std::optional<std::string> list_directory(const std::string& path, std::vector<std::string>& out,
                                          std::vector<std::string>& subdirectories,
                                          DWORD& open_error, const WalkProgress& progress) {
    constexpr std::size_t files_between_reports = 512;
    open_error = ERROR_SUCCESS;
    std::wstring pattern = win32::wide_path(path);
    if (pattern.empty()) {
        open_error = ERROR_INVALID_NAME;
        return std::nullopt;
    }
    pattern += pattern.back() == L'\\' ? L"*" : L"\\*";
    WIN32_FIND_DATAW entry{};
    const Listing listing(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
    if (listing.get() == INVALID_HANDLE_VALUE) {
        open_error = GetLastError();
        // An empty drive root lists nothing at all.
        if (open_error == ERROR_FILE_NOT_FOUND) {
            open_error = ERROR_SUCCESS;
        }
        return std::nullopt;
    }
    do {
        const std::wstring_view wide_name = entry.cFileName;
        if (wide_name == L"." || wide_name == L"..") {
            continue;
        }
        const std::string name = win32::utf8(wide_name);
        const std::string child = child_path(path, name);
        DWORD attributes = entry.dwFileAttributes;
        const bool link = is_symbolic_link(entry);
        if (link) {
            if (const auto error = followed_attributes(child, attributes)) {
                if (win32::means_nothing_at_path(*error)) {
                    continue;  // a dangling link
                }
                return describe(*error, child);
            }
        }
        const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!directory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0 && has_suffix(name, ".xml")) {
            out.push_back(child);
            if (progress && out.size() % files_between_reports == 0 && !progress(out.size())) {
                return std::string(walk_stopped_text);
            }
        } else if (directory && !link) {
            subdirectories.push_back(child);
        }
    } while (FindNextFileW(listing.get(), &entry));
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? std::nullopt : std::optional(describe(error, path));
}

// The source folder itself may be a symbolic link to a directory: it is followed.
bool is_directory(const std::string& path, DWORD& error) {
    DWORD attributes = 0;
    if (const auto failure = followed_attributes(path, attributes)) {
        error = *failure;
        return false;
    }
    error = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_SUCCESS : ERROR_DIRECTORY;
    return error == ERROR_SUCCESS;
}

}  // namespace

Result<> collect_xml_files(const std::string& root, std::vector<std::string>& out,
                           const WalkProgress& progress) {
    std::vector<std::string> pending;  // directories still to visit, the next one last
    DWORD root_error = ERROR_SUCCESS;
    if (is_directory(root, root_error)) {
        pending.push_back(root);
    } else if (win32::means_nothing_at_path(root_error) || lacks_permission(root_error)) {
        // A source folder that is not a directory holds nothing; an unreadable one is passed
        // over. Either way the walk has visited it.
        if (progress && !progress(out.size())) {
            return Failure{std::string(walk_stopped_text)};
        }
    } else {
        return Failure{describe(root_error, root)};
    }
    std::vector<std::string> subdirectories;
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        subdirectories.clear();
        DWORD open_error = ERROR_SUCCESS;
        if (auto failure = list_directory(path, out, subdirectories, open_error, progress)) {
            return Failure{*failure};
        }
        // Unlistable folders are passed over silently.
        if (open_error != ERROR_SUCCESS && !lacks_permission(open_error)) {
            return Failure{describe(open_error, path)};
        }
        std::move(subdirectories.rbegin(), subdirectories.rend(), std::back_inserter(pending));
        if (progress && !progress(out.size())) {
            return Failure{std::string(walk_stopped_text)};
        }
    }
    return {};
}
