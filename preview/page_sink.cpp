/*
 * Collects small writes in one fixed buffer and hands them on in order, counting what leaves
 * against the size limit. A failure doesn't interrupt the writer: later bytes still enter the
 * buffer, but pass() drops them. Only a size failure can be undone by restart(); any other is
 * final.
 */
#include "preview/page_sink.h"

#include <algorithm>
#include <new>
#include <string>

#include "preview/html_escape.h"

namespace {

// Large enough that a page of hundreds of megabytes leaves in a few thousand pieces.
constexpr std::size_t buffer_size = 256 * 1024;

// The longest replacement of the escaping rule, "&quot;".
constexpr std::size_t max_escaped_growth = 6;

}  // namespace

PageSink::PageSink()
    : buffer_(new char[buffer_size]), next_(buffer_.get()), end_(buffer_.get() + buffer_size) {}

PageSink::~PageSink() = default;

void PageSink::write_through(std::string_view bytes) {
    // Earlier bytes must leave first to keep the order. The buffer is then empty even after a
    // failure, so a piece shorter than it always fits.
    flush();
    if (bytes.size() >= buffer_size) {
        pass(bytes);
        return;
    }
    std::memcpy(next_, bytes.data(), bytes.size());
    next_ += bytes.size();
}

void PageSink::write_spaces(std::size_t count) {
    while (count > 0) {
        if (room() == 0) {
            flush();
        }
        const std::size_t piece = std::min(count, room());
        std::memset(next_, ' ', piece);
        next_ += piece;
        count -= piece;
    }
}

void PageSink::write_escaped(std::string_view text) {
    while (!text.empty()) {
        if (room() < max_escaped_growth) {
            flush();
        }
        // Sized for the worst case, every byte growing to six: with 20 bytes of room, 3 go in and
        // need at most 18. The flush above ensures at least one byte per round.
        const std::size_t piece = std::min(text.size(), room() / max_escaped_growth);
        next_ = write_html_escaped(next_, text.substr(0, piece));
        text.remove_prefix(piece);
    }
}

void PageSink::pass(std::string_view bytes) {
    if (failed() || bytes.empty()) {
        return;
    }
    // Subtracting avoids the wraparound that passed_ + bytes.size() could have. A piece that
    // doesn't fit is refused whole: with 90 of 100 bytes passed, 10 more go through and 11 do not.
    if (bytes.size() > limit_ - passed_) {
        too_large_ = true;
        error_ = "the page would be larger than " + std::to_string(limit_ >> 20) +
                 " MB, the most this document may give";
        return;
    }
    passed_ += bytes.size();
    if (Result<> delivered = deliver(bytes); !delivered) {
        fail(delivered.failure().empty() ? "the page could not be written" : delivered.failure());
    }
}

bool PageSink::flush() {
    pass(std::string_view(buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get())));
    next_ = buffer_.get();
    return !failed();
}

bool PageSink::restart() {
    next_ = buffer_.get();
    if (too_large_) {
        too_large_ = false;
        error_.clear();
    }
    if (failed()) {
        return false;
    }
    // The replacement page is counted from zero, under the same limit.
    passed_ = 0;
    if (Result<> discarded = discard(); !discarded) {
        fail(discarded.failure().empty() ? "the page written so far could not be dropped"
                                         : discarded.failure());
    }
    return !failed();
}

std::string StringPageSink::take() {
    flush();
    return std::move(page_);
}

Result<> StringPageSink::deliver(std::string_view bytes) {
    try {
        page_.append(bytes);
        return {};
    } catch (const std::bad_alloc&) {
        // Returned as a failure, so that running out of memory ends the page through pass()
        // instead of unwinding through the code that writes it.
        return Failure{"out of memory"};
    }
}

Result<> StringPageSink::discard() {
    page_.clear();
    return {};
}
