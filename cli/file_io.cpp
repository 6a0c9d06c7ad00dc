#include "cli/file_io.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cli/temporary_directory.h"
#include "platform/files.h"

namespace {

bool write_all(const platform::OpenFile& file, std::string_view bytes, std::string& error) {
    if (auto written = file.write_all(bytes.data(), bytes.size()); !written) {
        error = written.failure();
        return false;
    }
    return true;
}

// Sends a file to standard output a piece at a time.
bool copy_to_standard_output(const std::string& path, std::string& error) {
    const auto file = platform::OpenFile::open_for_reading(path);
    if (!file) {
        error = file.failure();
        return false;
    }
    std::vector<char> buffer(256 * 1024);
    while (true) {
        const auto count = file->read(buffer.data(), buffer.size());
        if (!count) {
            error = count.failure();
            return false;
        }
        if (*count == 0) {
            return true;
        }
        if (auto written = platform::write_standard_output(std::string_view(buffer.data(), *count));
            !written) {
            error = written.failure();
            return false;
        }
    }
}

// Writes a file from a thread of its own, so that a large page goes on being generated while
// the system copies the part before: each piece handed over waits only for the one before.
class BackgroundWriter {
public:
    explicit BackgroundWriter(const platform::OpenFile& file) : file_(file) {}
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
                return write_all(file_, bytes, error);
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
            const bool written = write_all(file_, writing_, error);
            lock.lock();
            if (!written) {
                error_ = error;
            }
            busy_ = false;
            changed_.notify_all();
        }
    }

    const platform::OpenFile& file_;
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
    explicit FilePageSink(const platform::OpenFile& file) : file_(file), writer_(file) {}

    // Flushes and waits until the file holds everything; false with `error` set on failure.
    bool finish(std::string& error) {
        if (!flush()) {
            error = this->error();
            return false;
        }
        return writer_.wait(error);
    }

protected:
    Result<> deliver(std::string_view bytes) override {
        if (std::string error; !writer_.write(bytes, error)) {
            return Failure{error};
        }
        return {};
    }
    Result<> discard() override {
        if (std::string error; !writer_.wait(error)) {
            return Failure{error};
        }
        if (auto emptied = file_.truncate(); !emptied) {
            return Failure{emptied.failure()};
        }
        return {};
    }

private:
    const platform::OpenFile& file_;
    BackgroundWriter writer_;
};

using FileWriter = std::function<bool(const platform::OpenFile&, std::string&)>;

// Creates the file, lets `write` fill it and closes it; a new file that failed is removed.
bool write_through(const std::string& path, platform::Creation creation, const FileWriter& write,
                   std::string& error) {
    auto file = platform::OpenFile::create(path, creation);
    if (!file) {
        error = file.failure();
        return false;
    }
    bool ok = write(*file, error);
    if (auto closed = file->close(); !closed && ok) {
        error = closed.failure();
        ok = false;
    }
    if (!ok && creation == platform::Creation::New) {
        static_cast<void>(platform::remove_file(path));
    }
    return ok;
}

FileWriter page_writer(const PageWriter& write_page) {
    return [&write_page](const platform::OpenFile& file, std::string& error) {
        FilePageSink sink(file);
        write_page(sink);
        return sink.finish(error);
    };
}

}  // namespace

bool write_new_page(const std::string& path, const PageWriter& write_page, std::string& error) {
    return write_through(path, platform::Creation::New, page_writer(write_page), error);
}

bool write_page_file(const std::string& path, const PageWriter& write_page, std::string& error) {
    return write_through(path, platform::Creation::Replace, page_writer(write_page), error);
}

bool write_page_to_standard_output(const PageWriter& write_page, std::string& error) {
    const std::optional<TemporaryDirectory> spool_directory = TemporaryDirectory::create(error);
    if (!spool_directory) {
        return false;
    }
    const std::string spool = spool_directory->path() + "/page.html";
    return write_through(spool, platform::Creation::New, page_writer(write_page), error) &&
           copy_to_standard_output(spool, error);
}
