/*
 * Creates directories and files below a root given as lists of path components. Full wide paths
 * are built from the root, and each level is checked by its attributes before anything is made
 * inside it. The path of the last directory checked is remembered, so further files in it skip the
 * descent. Files are opened as system handles and handed out as C runtime descriptors, which the
 * writing function turns back into handles.
 */
#include "sources/extraction_target.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "platform/win32.h"

// Windows has no handle-relative creation in its documented interface: each component is
// tested before it is used, and a reparse point (a symbolic link or a junction) anywhere below
// the root ends the extraction there. The root is a fresh directory only the user can change,
// so nothing else can slip a link in between the test and the use.

namespace {

// Joins the first `count` components with "/", for messages only; real paths are built by below().
std::string joined(const std::vector<std::string>& path, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += '/';
        }
        text += path[i];
    }
    return text;
}

std::string quoted(const std::vector<std::string>& path, std::size_t count) {
    return "「" + joined(path, count) + "」";
}

// Appends the first `count` components to the root: for a, b, c and a count of 2, the result is
// root\a\b.
std::wstring below(const std::wstring& root, const std::vector<std::string>& path,
                   std::size_t count) {
    std::wstring wide = root;
    for (std::size_t i = 0; i < count; ++i) {
        wide += L'\\';
        wide += win32::wide(path[i]);
    }
    return wide;
}

// Expects attributes that were really read: INVALID_FILE_ATTRIBUTES has all bits set and would
// pass for a link.
bool is_link(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The longest path the system's long-path form takes, in UTF-16 units.
constexpr std::size_t longest_path = 32767;

}  // namespace

ExtractionTarget::ExtractionTarget(std::string root_path, UniqueFd root)
    : root_path_(std::move(root_path)), root_(std::move(root)) {}

Result<ExtractionTarget> ExtractionTarget::open(const std::string& root) {
    const std::wstring wide = win32::wide_path(root);
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const DWORD code = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        return Failure{"展開先のフォルダを開けません: " + win32::error_text(code)};
    }
    // The root is kept in the form wide_path gave it, so later calls need only a plain conversion.
    // No descriptor is held for it here.
    return ExtractionTarget(win32::utf8(wide), UniqueFd());
}

Result<> ExtractionTarget::check_length(const std::vector<std::string>& path) const {
    // Beyond the long-path limit the catalogue and the clean-up could no longer reach the file.
    std::size_t length = win32::wide(root_path_).size();
    for (const auto& component : path) {
        length += 1 + win32::wide(component).size();
    }
    if (length >= longest_path) {
        return Failure{"パスが長すぎます（" + std::to_string(length) + "文字）"};
    }
    return {};
}

// Makes sure the first `count` components exist as real directories. `fd` stays -1, since callers
// work by path here; success is told by the result alone.
Result<> ExtractionTarget::open_directory(const std::vector<std::string>& path, std::size_t count,
                                          int& fd) {
    fd = -1;
    // With a count of 0 there is nothing to check: either the empty cache matches or the loop does
    // not run, and the root was examined in open().
    if (cached_path_.size() == count &&
        std::equal(cached_path_.begin(), cached_path_.end(), path.begin())) {
        return {};
    }
    const std::wstring root = win32::wide(root_path_);
    for (std::size_t i = 0; i < count; ++i) {
        const std::wstring directory = below(root, path, i + 1);
        DWORD attributes = GetFileAttributesW(directory.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // If something took the name since the look above, that is no failure yet; the
            // attributes read next decide.
            if (!CreateDirectoryW(directory.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                return Failure{"フォルダ" + quoted(path, i + 1) +
                               "を作れません: " + win32::error_text(GetLastError())};
            }
            // Read again so that a new directory and one that was already there pass the same
            // test.
            attributes = GetFileAttributesW(directory.c_str());
        }
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return Failure{"フォルダ" + quoted(path, i + 1) +
                           "を開けません: " + win32::error_text(GetLastError())};
        }
        // A junction or directory link carries the directory attribute too, so that attribute
        // alone would let it through.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || is_link(attributes)) {
            return Failure{quoted(path, i + 1) + "がフォルダではないため、その中に展開できません"};
        }
    }
    // Reached only when every level has passed; after a failure the earlier path stays remembered.
    cached_path_.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(count));
    return {};
}

Result<> ExtractionTarget::make_directory(const std::vector<std::string>& path) {
    if (auto checked = check_length(path); !checked) {
        return checked;
    }
    int fd = -1;
    return open_directory(path, path.size(), fd);
}

Result<> ExtractionTarget::create_file(const std::vector<std::string>& path, UniqueFd& file) {
    if (path.empty()) {
        return Failure{"名前からファイルのパスを作れません"};
    }
    if (auto checked = check_length(path); !checked) {
        return checked;
    }
    int parent = -1;
    // Called for its effect, the parent directories; the path below is built from the root again.
    if (auto opened = open_directory(path, path.size() - 1, parent); !opened) {
        return opened;
    }
    const std::wstring wide = below(win32::wide(root_path_), path, path.size());
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Tested before the directory attribute, because a link to a directory has both and should be
    // reported as a link.
    if (attributes != INVALID_FILE_ATTRIBUTES && is_link(attributes)) {
        return Failure{quoted(path, path.size()) + "はシンボリックリンクのため、書き込みません"};
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure{quoted(path, path.size()) +
                       "はフォルダとして既にあるため、ファイルを書き込めません"};
    }
    // CREATE_ALWAYS empties an existing file, so the later of two entries with one path wins. The
    // reparse flag makes the call act on a link itself instead of its target, and the share mode
    // of 0 keeps others from opening the file while it is written.
    win32::OwnedHandle handle(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!handle) {
        return Failure{"ファイル" + quoted(path, path.size()) +
                       "を作れません: " + win32::error_text(GetLastError())};
    }
    // Binary mode keeps the runtime from translating line ends.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        // The runtime reports this failure through errno, not GetLastError, so a fixed system code
        // supplies the text. The handle was not taken over and is closed by its owner on return.
        return Failure{"ファイル" + quoted(path, path.size()) +
                       "を作れません: " + win32::error_text(ERROR_TOO_MANY_OPEN_FILES)};
    }
    // Closing the descriptor closes the handle as well, so keeping both owners would close it
    // twice.
    handle.release();  // the descriptor owns it now
    file.reset(fd);
    return {};
}

Result<> write_all(int fd, const char* data, std::size_t size) {
    // The handle still belongs to the descriptor and must not be closed here.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    while (size > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // is written as 1, 1 and 0.5.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!WriteFile(handle, data, chunk, &written, nullptr)) {
            return Failure{"書き込めません: " + win32::error_text(GetLastError())};
        }
        // Advances by what was really written, which may be less than the piece asked for.
        data += written;
        size -= written;
    }
    return {};
}
