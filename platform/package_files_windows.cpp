/*
 * Opens through open_for_reading and keeps the descriptor only if regular_file_size succeeds; the
 * error text and size are dropped.
 */
#include "catalogue/package_files.h"

#include <io.h>

#include "platform/files.h"
#include "platform/win32.h"

int open_regular_file(const std::string& path) {
    std::string error;
    const int fd = open_for_reading(path, error);
    std::uint64_t size = 0;
    if (fd >= 0 && !regular_file_size(fd, size)) {
        _close(fd);
        return -1;
    }
    return fd;
}

void close_file(int fd) {
    _close(fd);
}
