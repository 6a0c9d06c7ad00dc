#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

// Where a preview page goes while it is generated: a file, a pipe's spool, a string. The
// generator writes small pieces into the sink's buffer; each full buffer leaves through
// pass(), the one place every byte of a page goes through on its way to deliver().
// After a failure the sink takes no more bytes and keeps the failure's description.
class PageSink {
public:
    PageSink();
    virtual ~PageSink();
    PageSink(const PageSink&) = delete;
    PageSink& operator=(const PageSink&) = delete;

    void write(std::string_view bytes) {
        if (bytes.size() <= room()) {
            std::memcpy(next_, bytes.data(), bytes.size());
            next_ += bytes.size();
        } else {
            write_through(bytes);
        }
    }
    void write_spaces(std::size_t count);
    // The text under the HTML escaping rule.
    void write_escaped(std::string_view text);

    // A page that grows past `bytes` fails with a description saying so, and takes no more
    // bytes; restart() then makes room for another page, the error page above all.
    void set_size_limit(std::size_t bytes) { limit_ = bytes; }
    bool too_large() const { return too_large_; }

    // Ends the page with `reason` as its failure, when it has none yet.
    void fail(std::string_view reason) {
        if (error_.empty()) {
            error_ = reason;
        }
    }

    // Sends what is buffered on; false once anything failed.
    bool flush();
    // Drops everything written so far, so that another page can take its place.
    bool restart();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

protected:
    // Receives the page's bytes in order; a failure ends the page.
    virtual Result<> deliver(std::string_view bytes) = 0;
    // Forgets everything delivered so far.
    virtual Result<> discard() = 0;

private:
    std::size_t room() const { return static_cast<std::size_t>(end_ - next_); }
    void write_through(std::string_view bytes);
    void pass(std::string_view bytes);

    std::unique_ptr<char[]> buffer_;
    char* next_;
    char* end_;
    std::string error_;
    std::size_t limit_ = static_cast<std::size_t>(-1);
    std::size_t passed_ = 0;
    bool too_large_ = false;
};

// The page in memory, for callers that want it as text.
class StringPageSink : public PageSink {
public:
    // Flushes and hands over the page.
    std::string take();

protected:
    Result<> deliver(std::string_view bytes) override;
    Result<> discard() override;

private:
    std::string page_;
};

// Writes a page into the sink it is handed, which may drop what it holds when the page is
// replaced (a document whose parse fails late gets the error page alone).
using PageWriter = std::function<void(PageSink&)>;
