#include "cli/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <mutex>
#include <thread>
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

// Writes a file from a thread of its own, so that a large page goes on being generated while
// the system copies the part before: each piece handed over waits only for the one before.
class BackgroundWriter {
public:
    explicit BackgroundWriter(int fd) : fd_(fd) {}
    ~BackgroundWriter() {
        std::string ignored;
        wait(ignored);
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
    }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Takes a copy of the bytes; false with `error` set when an earlier write failed.
    bool write(std::string_view bytes, std::string& error) {
        if (!wait(error)) {
            return false;
        }
        if (!thread_.joinable()) {
            // A page of one piece is written at once, without a thread.
            if (!started_) {
                started_ = true;
                return write_all(fd_, bytes, error);
            }
            thread_ = std::thread([this] { run(); });
        }
        {
            const std::lock_guard lock(mutex_);
            pending_.assign(bytes);
            busy_ = true;
        }
        changed_.notify_all();
        return true;
    }

    // Until everything handed over is written; false with `error` set when a write failed.
    bool wait(std::string& error) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        if (!error_.empty()) {
            error = error_;
            return false;
        }
        return true;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || stopping_; });
            if (!busy_) {
                return;
            }
            std::swap(writing_, pending_);
            lock.unlock();
            std::string error;
            const bool written = write_all(fd_, writing_, error);
            lock.lock();
            if (!written) {
                error_ = error;
            }
            busy_ = false;
            changed_.notify_all();
        }
    }

    int fd_;
    bool started_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;  // handed over, guarded by mutex_
    std::string writing_;  // the thread's own
    bool busy_ = false;
    bool stopping_ = false;
    std::string error_;
};

// A page written straight into a file opened for it: dropping it empties the file again.
class FilePageSink : public PageSink {
public:
    explicit FilePageSink(int fd) : fd_(fd), writer_(fd) {}

    // Flushes and waits until the file holds everything; false with `error` set on failure.
    bool finish(std::string& error) {
        if (!flush()) {
            error = this->error();
            return false;
        }
        return writer_.wait(error);
    }

protected:
    bool deliver(std::string_view bytes, std::string& error) override { return writer_.write(bytes, error); }
    bool discard(std::string& error) override {
        if (!writer_.wait(error)) {
            return false;
        }
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    int fd_;
    BackgroundWriter writer_;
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
        return sink.finish(error);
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
