#include "cli/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool write_all(int fd, std::string_view bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::strerror(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// `opened` tells whether the file was opened, so a failure after that is the write's own.
bool write_through(const std::string& path, int flags, std::string_view bytes, std::string& error,
                   bool& opened) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    opened = fd >= 0;
    if (!opened) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = write_all(fd, bytes, error);
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

std::optional<std::string> read_file(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count < 0) {
                error = std::strerror(errno);
            }
            ::close(fd);
            return count < 0 ? std::nullopt : std::optional(std::move(content));
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

bool write_new_file(const std::string& path, std::string_view bytes, std::string& error) {
    bool opened = false;
    if (write_through(path, O_EXCL, bytes, error, opened)) {
        return true;
    }
    if (opened) {
        ::unlink(path.c_str());
    }
    return false;
}

bool write_file(const std::string& path, std::string_view bytes, std::string& error) {
    bool opened = false;
    return write_through(path, O_TRUNC, bytes, error, opened);
}

bool write_standard_output(std::string_view bytes, std::string& error) {
    return write_all(STDOUT_FILENO, bytes, error);
}
