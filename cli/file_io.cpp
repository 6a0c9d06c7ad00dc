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

// Hands a file's content to `out` a piece at a time.
Result<> send_in_pieces(const platform::OpenFile& input,
                        const std::function<Result<>(std::string_view)>& out) {
    std::vector<char> buffer(256 * 1024);
    while (true) {
        const auto count = input.read(buffer.data(), buffer.size());
        if (!count) {
            return count.reason();
        }
        if (*count == 0) {
            return {};
        }
        if (auto sent = out(std::string_view(buffer.data(), *count)); !sent) {
            return sent;
        }
    }
}

// Writes a file from a thread of its own, so that a large page goes on being generated while
// the system copies the part before: each piece handed over waits only for the one before.
class BackgroundWriter {
public:
    explicit BackgroundWriter(const platform::OpenFile& file) : file_(file) {}
    ~BackgroundWriter() {
        static_cast<void>(wait());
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

    // Takes a copy of the bytes; fails when an earlier write failed.
    Result<> write(std::string_view bytes) {
        if (auto written = wait(); !written) {
            return written;
        }
        if (!thread_.joinable()) {
            // A page of one piece is written at once, without a thread.
            if (!started_) {
                started_ = true;
                return file_.write_all(bytes.data(), bytes.size());
            }
            thread_ = std::thread([this] { run(); });
        }
        {
            const std::lock_guard lock(mutex_);
            pending_.assign(bytes);
            busy_ = true;
        }
        changed_.notify_all();
        return {};
    }

    // Until everything handed over is written; fails when a write failed.
    Result<> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        return written_;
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
            auto written = file_.write_all(writing_.data(), writing_.size());
            lock.lock();
            if (!written) {
                written_ = std::move(written);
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
    Result<> written_;  // the first failure, guarded by mutex_
};

// A page written straight into a file opened for it: dropping it empties the file again.
class FilePageSink : public PageSink {
public:
    explicit FilePageSink(const platform::OpenFile& file) : file_(file), writer_(file) {}

    // Flushes and waits until the file holds everything.
    Result<> finish() {
        if (!flush()) {
            return Failure{error()};
        }
        return writer_.wait();
    }

protected:
    Result<> deliver(std::string_view bytes) override { return writer_.write(bytes); }
    Result<> discard() override {
        if (auto written = writer_.wait(); !written) {
            return written;
        }
        return file_.truncate();
    }

private:
    const platform::OpenFile& file_;
    BackgroundWriter writer_;
};

using FileWriter = std::function<Result<>(const platform::OpenFile&)>;

// Said of a failed write whose file was removed, so that nobody looks for it.
constexpr std::string_view removed_note = " (the incomplete file was removed)";

// Creates the file, lets `write` fill it and closes it. What a failed write left of a regular
// file is removed, the failure then ending in `note`: a page or a copy cut short by a full
// disk would look whole. A device or a pipe written to stays.
Result<> write_through(const std::string& path, platform::Creation creation,
                       const FileWriter& write, std::string_view note = removed_note) {
    auto file = platform::OpenFile::create(path, creation);
    if (!file) {
        return file.reason();
    }
    Result<> written = write(*file);
    const auto status = file->status();
    const bool regular = status && status->type == platform::FileType::RegularFile;
    if (!written && regular) {
        // Through the descriptor, so that the space comes back and a replaced file reached
        // through a symbolic link is emptied too.
        static_cast<void>(file->truncate());
    }
    if (auto closed = file->close(); !closed && written) {
        written = std::move(closed);
    }
    if (written || !regular) {
        return written;
    }
    if (const auto type = platform::file_type(path, platform::Links::DoNotFollow);
        type && *type == platform::FileType::RegularFile) {
        static_cast<void>(platform::remove_file(path));
    }
    return Failure{written.failure() + std::string(note), written.error()};
}

FileWriter page_writer(const PageWriter& write_page) {
    return [&write_page](const platform::OpenFile& file) {
        FilePageSink sink(file);
        write_page(sink);
        return sink.finish();
    };
}

}  // namespace

Result<> write_new_page(const std::string& path, const PageWriter& write_page) {
    return write_through(path, platform::Creation::New, page_writer(write_page));
}

Result<> write_page_file(const std::string& path, const PageWriter& write_page) {
    return write_through(path, platform::Creation::Replace, page_writer(write_page));
}

Result<> write_new_file(const std::string& path, std::string_view bytes) {
    return write_through(path, platform::Creation::New, [bytes](const platform::OpenFile& file) {
        return file.write_all(bytes.data(), bytes.size());
    });
}

Result<> copy_to_new_file(const std::string& source, const std::string& target) {
    const auto input = platform::OpenFile::open_for_reading(source);
    if (!input) {
        return input.reason();
    }
    return write_through(target, platform::Creation::New, [&input](const platform::OpenFile& file) {
        return send_in_pieces(*input, [&file](std::string_view piece) {
            return file.write_all(piece.data(), piece.size());
        });
    });
}

Result<> write_page_to_standard_output(const PageWriter& write_page) {
    const auto spool_directory = TemporaryDirectory::create();
    if (!spool_directory) {
        return spool_directory.reason();
    }
    const std::string spool = spool_directory->path() + "/page.html";
    // Nothing reached standard output: the spool is no file of the user's to mention.
    if (auto written = write_through(spool, platform::Creation::New, page_writer(write_page),
                                     std::string_view());
        !written) {
        return written;
    }
    const auto spooled = platform::OpenFile::open_for_reading(spool);
    if (!spooled) {
        return spooled.reason();
    }
    return send_in_pieces(*spooled, platform::write_standard_output);
}
