#include "platform/directory_walk.h"

#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/win32.h"

namespace platform {

namespace {

std::string child_path(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) {
        path += '\\';
    }
    path += name;
    return path;
}

// The listing gives each entry's attributes and, for a reparse point, its tag. Only a symbolic
// link is one; a junction (a mount point) and the reparse points of cloud and deduplicated
// files stand for what they hold.
FileType entry_type(DWORD attributes, DWORD reparse_tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && reparse_tag == IO_REPARSE_TAG_SYMLINK) {
        return FileType::SymbolicLink;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileType::Directory;
    }
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FileType::Other : FileType::RegularFile;
}

win32::OwnedHandle open_for_listing(const std::wstring& path, bool follow) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return win32::OwnedHandle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, flags, nullptr));
}

// Opens a directory for listing. The root is opened through links; below it a directory is
// opened as itself, so that a symbolic link put in its place is refused, not followed, while
// a junction is then opened through.
win32::OwnedHandle open_directory(const std::string& path, bool at_root, DWORD& error) {
    const std::wstring wide = win32::wide_path(path);
    if (wide.empty()) {
        error = ERROR_INVALID_NAME;
        return {};
    }
    win32::OwnedHandle handle = open_for_listing(wide, at_root);
    // The attributes with the reparse tag: one cheap question, where the whole
    // BY_HANDLE_FILE_INFORMATION costs several.
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!handle || !GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &information,
                                                 sizeof information)) {
        error = GetLastError();
        return {};
    }
    if ((information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ERROR_DIRECTORY;
        return {};
    }
    if ((information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !at_root) {
        if (information.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
            error = ERROR_CANT_RESOLVE_FILENAME;
            return {};
        }
        win32::OwnedHandle through = open_for_listing(wide, true);
        if (!through) {
            error = GetLastError();
        }
        return through;
    }
    return handle;
}

struct Pending {
    std::string path;
    std::string relative;
};

// Lists one directory in the system's own batches; the subdirectories entered go to
// `entered`, in listing order.
WalkStep list_directory(const WalkedDirectory& directory, HANDLE handle,
                        std::vector<std::uint64_t>& buffer, TreeVisitor& visitor,
                        std::vector<Pending>& entered) {
    const auto buffer_bytes = static_cast<DWORD>(buffer.size() * sizeof buffer[0]);
    for (bool first = true;; first = false) {
        if (!GetFileInformationByHandleEx(
                handle, first ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo, buffer.data(),
                buffer_bytes)) {
            const DWORD error = GetLastError();
            // An empty drive root lists nothing at all, not even "." and "..".
            if (error == ERROR_NO_MORE_FILES || (first && error == ERROR_FILE_NOT_FOUND)) {
                return WalkStep::Next;
            }
            return visitor.unlistable(directory, win32::error_code(error));
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (std::size_t offset = 0;;) {
            const auto& entry = *reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes + offset);
            const std::wstring_view wide_name(entry.FileName,
                                              entry.FileNameLength / sizeof(wchar_t));
            if (wide_name != L"." && wide_name != L"..") {
                const std::string name = win32::utf8(wide_name);
                // For a reparse point the size of extended attributes holds the tag instead.
                const FileType type = entry_type(entry.FileAttributes, entry.EaSize);
                const WalkStep step = visitor.entry(directory, name, type);
                if (step == WalkStep::Stop) {
                    return WalkStep::Stop;
                }
                if (step == WalkStep::Enter) {
                    entered.push_back(
                        {child_path(directory.path, name),
                         directory.relative.empty() ? name : child_path(directory.relative, name)});
                }
            }
            if (entry.NextEntryOffset == 0) {
                break;
            }
            offset += entry.NextEntryOffset;
        }
    }
}

}  // namespace

void walk_tree(const std::string& root, TreeVisitor& visitor) {
    std::vector<Pending> pending{{root, ""}};  // directories still to visit, the next one last
    std::vector<Pending> entered;
    // One batch of entries; 64 KiB is the most a network share answers at once.
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    bool at_root = true;
    while (!pending.empty()) {
        const Pending next = std::move(pending.back());
        pending.pop_back();
        const WalkedDirectory directory{next.path, next.relative};
        DWORD error = ERROR_SUCCESS;
        const win32::OwnedHandle handle = open_directory(next.path, at_root, error);
        at_root = false;
        if (!handle) {
            if (visitor.unlistable(directory, win32::error_code(error)) == WalkStep::Stop) {
                return;
            }
        } else {
            entered.clear();
            if (list_directory(directory, handle.get(), buffer, visitor, entered) ==
                WalkStep::Stop) {
                return;
            }
            std::move(entered.rbegin(), entered.rend(), std::back_inserter(pending));
        }
        if (visitor.left(directory) == WalkStep::Stop) {
            return;
        }
    }
}

}  // namespace platform
