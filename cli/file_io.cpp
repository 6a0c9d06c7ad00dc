#include "cli/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/temporary_directory.h"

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

// Sends a file to standard output a piece at a time.
bool copy_to_standard_output(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(256 * 1024);
    while (ok) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count < 0) {
                error = std::strerror(errno);
                ok = false;
            }
            break;
        }
        ok = write_all(STDOUT_FILENO, std::string_view(buffer.data(), static_cast<std::size_t>(count)), error);
    }
    ::close(fd);
    return ok;
}

// A page written straight into a file opened for it: dropping it empties the file again.
class FilePageSink : public PageSink {
public:
    explicit FilePageSink(int fd) : fd_(fd) {}

protected:
    bool deliver(std::string_view bytes, std::string& error) override {
        return write_all(fd_, bytes, error);
    }
    bool discard(std::string& error) override {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    int fd_;
};

// Opens the file, lets `write` fill it and closes it. `opened` tells whether the file was
// opened, so a failure after that is the write's own.
bool write_through(const std::string& path, int flags, const std::function<bool(int, std::string&)>& write,
                   std::string& error, bool& opened) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    opened = fd >= 0;
    if (!opened) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = write(fd, error);
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

std::function<bool(int, std::string&)> bytes_writer(std::string_view bytes) {
    return [bytes](int fd, std::string& error) { return write_all(fd, bytes, error); };
}

std::function<bool(int, std::string&)> page_writer(const PageWriter& write_page) {
    return [&write_page](int fd, std::string& error) {
        FilePageSink sink(fd);
        write_page(sink);
        if (!sink.flush()) {
            error = sink.error();
            return false;
        }
        return true;
    };
}

bool write_new(const std::string& path, const std::function<bool(int, std::string&)>& write, std::string& error) {
    bool opened = false;
    if (write_through(path, O_EXCL, write, error, opened)) {
        return true;
    }
    if (opened) {
        ::unlink(path.c_str());
    }
    return false;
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
    return write_new(path, bytes_writer(bytes), error);
}

bool write_file(const std::string& path, std::string_view bytes, std::string& error) {
    bool opened = false;
    return write_through(path, O_TRUNC, bytes_writer(bytes), error, opened);
}

bool write_new_page(const std::string& path, const PageWriter& write_page, std::string& error) {
    return write_new(path, page_writer(write_page), error);
}

bool write_page_file(const std::string& path, const PageWriter& write_page, std::string& error) {
    bool opened = false;
    return write_through(path, O_TRUNC, page_writer(write_page), error, opened);
}

bool write_page_to_standard_output(const PageWriter& write_page, std::string& error) {
    const std::optional<TemporaryDirectory> spool_directory = TemporaryDirectory::create(error);
    if (!spool_directory) {
        return false;
    }
    const std::string spool = spool_directory->path() + "/page.html";
    bool opened = false;
    return write_through(spool, O_EXCL, page_writer(write_page), error, opened) &&
           copy_to_standard_output(spool, error);
}

bool write_standard_output(std::string_view bytes, std::string& error) {
    return write_all(STDOUT_FILENO, bytes, error);
}
