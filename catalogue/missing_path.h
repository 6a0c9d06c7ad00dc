#pragma once

#include <cerrno>

// Errors of a path test that mean nothing stands at the path: no such file, a component that
// is not a directory, a loop of symbolic links, a name the file system rejects.
constexpr bool means_nothing_at_path(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}
