#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/handle.h"
#include "base/result.h"

// Files and directories on native paths (bytes, UTF-8 on Windows) and descriptors (the C
// runtime's on Windows). Every failure carries the system's error (Result::error()) and its
// description as the text.
namespace platform {

enum class FileType { RegularFile, Directory, SymbolicLink, Other };
enum class Links { Follow, DoNotFollow };

// What stands at `path`; with Links::DoNotFollow a symbolic link is itself.
Result<FileType> file_type(const std::string& path, Links links);

// Errors of a path test that mean nothing stands at the path: no such file, a component that
// is not a directory, a loop of symbolic links, a name the file system rejects, a drive that
// is not ready.
bool means_nothing_at_path(std::error_code error);
// Errors that mean the user may not read or enter what is there.
bool lacks_permission(std::error_code error);
// The system's description of `error`, in UTF-8 (on Windows in the user's language).
std::string error_text(std::error_code error);

// The size in bytes of the file at `path`, links followed.
Result<std::uint64_t> file_size(const std::string& path);

// Tells one file from another, links followed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
Result<FileIdentity> file_identity(const std::string& path);

// A regular file (links followed) that the user may run.
bool is_executable_file(const std::string& path);

// The absolute path without links, "." or ".." components.
Result<std::string> real_path(const std::string& path);
Result<std::string> working_directory();

// True when anything exists at the path, a dangling symbolic link included.
bool entry_exists(const std::string& path);
// True when the path names a directory itself, not a link to one.
bool directory_exists(const std::string& path);

// How long the path of `names` below `directory` is and the longest path the system accepts in
// one call, both in the unit it counts: bytes, or on Windows UTF-16 units of the long form that
// every path takes there.
enum class PathUnit { Bytes, Utf16Units };
struct PathLength {
    std::size_t length = 0;
    std::size_t longest = 0;
    PathUnit unit = PathUnit::Bytes;
};
PathLength path_length(const std::string& directory, const std::vector<std::string>& names);

// Who may use a new directory: everyone the system's defaults let, or the user alone.
enum class Access { Shared, Private };
Result<> make_directory(const std::string& path, Access access);

struct FreeSpace {
    std::uint64_t available = 0;   // bytes an unprivileged user may still write
    std::uint64_t block_size = 0;  // the unit in which files take space
};
// The free space of the file system that holds `path`.
Result<FreeSpace> free_space(const std::string& path);

// The names in a directory, without "." and "..", in listing order (the tree walk's listing).
Result<std::vector<std::string>> directory_names(const std::string& path);

Result<> remove_file(const std::string& path);

// Removes a tree, contents first, without recursion and with one directory open at a time;
// links are removed, never followed. Failures are swallowed: Stop ends at the first entry
// that cannot be removed, Continue goes on past it.
enum class OnFailure { Stop, Continue };
void remove_tree(const std::string& path, OnFailure on_failure);

// The whole content of a file.
Result<std::string> read_file(const std::string& path);

// The C library's stream of an existing file, read in binary, for a reader that reads a stream;
// null with errno set. A directory fails with EISDIR on every system, here or at the first read.
std::FILE* open_stream_for_reading(const std::string& path);

// New: the file must not exist yet, and a file left incomplete by a failed write is removed
// again. Replace: created or truncated.
enum class Creation { New, Replace };
Result<> write_file(const std::string& path, std::string_view bytes, Creation creation);
Result<> write_standard_output(std::string_view bytes);
// Writes all of `data` to the open descriptor `descriptor`.
Result<> write_all(int descriptor, const char* data, std::size_t size);

// Gives a descriptor back to the system; false when closing reported an error (a write that
// failed late), errno then telling which.
bool close_descriptor(int descriptor);
using Descriptor = Handle<close_descriptor>;

// An open file, closed when it goes.
class OpenFile {
public:
    OpenFile() = default;

    // Creates the file: New, it must not exist yet; Replace, it is created or truncated.
    static Result<OpenFile> create(const std::string& path, Creation creation);
    // Opens for reading without blocking, so that a named pipe cannot hang the caller,
    // without making a terminal the process's own and without handing the descriptor to
    // child processes.
    static Result<OpenFile> open_for_reading(const std::string& path);

    explicit operator bool() const { return static_cast<bool>(descriptor_); }

    struct Status {
        FileType type;
        std::uint64_t size;
    };
    Result<Status> status() const;

    // Exactly `length` bytes at `offset`, leaving the file position (which a duplicate
    // descriptor shares) where it was; a file that ends before fails.
    Result<> read_at(std::uint64_t offset, std::size_t length, std::string& out) const;
    // The next bytes, up to `size`; 0 at the end.
    Result<std::size_t> read(char* buffer, std::size_t size) const;
    Result<> write_all(const char* data, std::size_t size) const;
    // Empties the file and starts writing it again from its beginning.
    Result<> truncate() const;

    // Closes now; a failure here is a write that failed late.
    Result<> close();

    // A second descriptor of the same open file, for a library that takes one (libzip) and
    // closes it itself once it has taken it.
    Result<int> duplicate_descriptor() const;
    // Hands the descriptor over to a library that closes it itself (libxml2's input buffers).
    int release_descriptor() { return descriptor_.release(); }

private:
    friend class OpenDirectory;
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    Descriptor descriptor_;
};

// A directory held open: names below it are created and opened relative to it, and never
// through a symbolic link, so nothing found there can send a later operation elsewhere. On
// Windows a reparse point of any kind (a junction too) counts as a symbolic link here. The
// failures named below (a loop, not a directory, ...) carry as error() the std::errc condition
// of that name on every system.
class OpenDirectory {
public:
    OpenDirectory() = default;

    // The directory at `path`, links followed.
    static Result<OpenDirectory> open(const std::string& path);

    explicit operator bool() const { return static_cast<bool>(descriptor_); }

    // The subdirectory `name`; a file or a symbolic link fails as not a directory (a link, on
    // some systems, as a loop), a missing name as no such file.
    Result<OpenDirectory> open_subdirectory(const std::string& name) const;
    // Creates the subdirectory `name`; one that exists already fails as existing.
    Result<> make_subdirectory(const std::string& name) const;
    Result<> remove_subdirectory(const std::string& name) const;
    // Creates or truncates the regular file `name`, open for writing; a symbolic link fails
    // (as a loop), a directory as being one.
    Result<OpenFile> create_file(const std::string& name) const;

private:
    explicit OpenDirectory(int descriptor) : descriptor_(descriptor) {}
    Descriptor descriptor_;
};

}  // namespace platform
