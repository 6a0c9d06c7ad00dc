/*
 * Hands out descriptors for regular files only, which close_file releases.
 */
#include "catalogue/package_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_regular_file(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block before fstat could reject
    // it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void close_file(int fd) {
    ::close(fd);
}
