/*
 * Keeps one status line on stderr up to date and turns extraction and walk counts into text for
 * it. The text passes through a filter that cuts it to the terminal's width, is kept as the
 * current line, and is drawn at once or left for a later draw. Messages printed above erase that
 * line first and redraw it afterwards. Off a terminal the current line stays empty, which keeps
 * the drawing steps silent.
 */
#include "cli/progress_line.h"

#include "base/utf8_pieces.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/system.h"

namespace {

constexpr std::string_view clear_line = "\r\x1b[K";
constexpr auto redraw_interval = std::chrono::milliseconds(100);

// Cuts the text to one column less than the terminal has, counting anything beyond ASCII as
// two columns, so the line never wraps and "\r" can rewrite it.
std::string fitted(std::string_view text) {
    const std::size_t width = platform::standard_error_columns();
    // A reported width of 0 or 1 leaves no columns, so the result is empty and nothing is drawn.
    const std::size_t columns = width > 1 ? width - 1 : 0;
    std::string out;
    std::size_t used = 0;
    bool full = false;
    for_each_utf8_piece(
        text,
        [&](std::string_view sequence) {
            const std::size_t columns_taken = sequence.size() == 1 ? 1 : 2;
            // Control bytes such as a line feed would move the cursor off the line. Once a piece
            // has been refused, narrower ones after it are refused too, so the text is cut and has
            // no gaps.
            if (full || static_cast<unsigned char>(sequence[0]) < 0x20) {
                return;
            }
            // With a width of 10, 9 columns may be used: after 8 letters a two-column piece would
            // make 10 and is refused.
            if (used + columns_taken > columns) {
                full = true;
                return;
            }
            used += columns_taken;
            out.append(sequence);
        },
        [&](unsigned char) {});
    return out;
}

}  // namespace

void ProgressLine::show(std::string_view text, bool frequent) {
    if (!terminal_) {
        return;
    }
    current_ = fitted(text);
    const auto now = std::chrono::steady_clock::now();
    // An update held back here stays in current_, so print_above still draws the newest text.
    if (!frequent || now - drawn_ >= redraw_interval) {
        drawn_ = now;
        draw();
    }
}

void ProgressLine::print_above(std::string_view message) {
    std::string text = terminal_ && !current_.empty() ? std::string(clear_line) : std::string();
    text.append(message).push_back('\n');
    write_console_text(text, ConsoleStream::Error);
    draw();
}

void ProgressLine::clear() {
    if (terminal_ && !current_.empty()) {
        write_console_text(clear_line, ConsoleStream::Error);
    }
    current_.clear();
}

void ProgressLine::draw() {
    if (terminal_ && !current_.empty()) {
        write_console_text(std::string(clear_line).append(current_), ConsoleStream::Error);
    }
}

ExtractionProgress extraction_progress(ProgressLine& line) {
    return [&line](std::size_t done, std::size_t members) {
        // The last count, where done equals members, is not frequent and so is drawn even within
        // the redraw interval.
        line.show(std::string(extraction_progress_label) + " " + std::to_string(done) + "/" +
                      std::to_string(members),
                  done != members);
        return !platform::interrupted();
    };
}

WalkProgress walk_progress(ProgressLine& line) {
    return [&line, first = true](std::size_t found) mutable {
        line.show(std::string(walk_progress_label) + " " + std::to_string(found), !first);
        first = false;
        return !platform::interrupted();
    };
}
