#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Files by native path (UTF-8 on Windows) and by descriptor (the C runtime's on Windows).

// What stands at a path, symbolic links followed.
enum class PathKind {
    RegularFile,
    Other,    // a directory, a device, a pipe
    Nothing,  // no such file, a component that is not a directory, a loop of links, a name the
              // file system rejects, a drive that is not ready
    Failed,   // the test itself failed, for instance for want of permission
};
PathKind followed_path_kind(const std::string& path);

// Opens an existing file for reading without waiting for a writer (a named pipe chosen by
// mistake must not hang) and without handing the descriptor to child processes. Returns -1
// with the system's description in `error`.
int open_for_reading(const std::string& path, std::string& error);

// The size of the regular file open as `fd`; false when it is not a regular file.
bool regular_file_size(int fd, std::uint64_t& size);

// Reads up to `length` bytes at `offset` without moving the file position. Returns the count
// read (0 at the end), or -1.
long long read_file_at(int fd, char* buffer, std::size_t length, std::uint64_t offset);
