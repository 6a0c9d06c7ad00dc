#include "cli/export_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

#include "base/paths.h"
#include "cli/listing_formats.h"
#include "cli/utf8_pieces.h"

namespace {

constexpr std::string_view clear_line = "\r\x1b[K";

std::size_t terminal_width() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// Cuts the text to `columns`, counting anything beyond ASCII as two columns, so the line
// never wraps and "\r" can rewrite it.
std::string fitted(std::string_view text, std::size_t columns) {
    std::string out;
    std::size_t used = 0;
    bool full = false;
    for_each_utf8_piece(
        text,
        [&](std::string_view sequence) {
            const std::size_t width = sequence.size() == 1 ? 1 : 2;
            if (full || static_cast<unsigned char>(sequence[0]) < 0x20) {
                return;
            }
            if (used + width > columns) {
                full = true;
                return;
            }
            used += width;
            out.append(sequence);
        },
        [&](unsigned char) {});
    return out;
}

}  // namespace

void ExportProgress::print_line(std::string_view line) {
    std::string text = terminal_ && !current_.empty() ? std::string(clear_line) : std::string();
    text.append(line).push_back('\n');
    std::cerr << text << std::flush;
}

void ExportProgress::redraw() {
    if (terminal_ && !current_.empty()) {
        std::cerr << clear_line << current_ << std::flush;
    }
}

void ExportProgress::document_done(std::string_view exported) {
    const std::lock_guard lock(mutex_);
    ++done_;
    const std::string counter = "[" + std::to_string(done_) + "/" + std::to_string(documents_) + "] ";
    if (!terminal_) {
        std::cerr << counter << with_controls_escaped(exported) << '\n' << std::flush;
        return;
    }
    const std::size_t width = terminal_width();
    current_ = counter + fitted(with_controls_escaped(last_component(exported)), width > counter.size() + 1 ? width - counter.size() - 1 : 0);
    redraw();
}

void ExportProgress::problem(std::string_view subject, std::string_view reason) {
    const std::lock_guard lock(mutex_);
    ++problems_;
    print_line("orvane-cli: export: " + with_controls_escaped(subject) + ": " + with_controls_escaped(reason));
    redraw();
}

void ExportProgress::skipped(std::string_view subject, std::string_view reason) {
    const std::lock_guard lock(mutex_);
    print_line("orvane-cli: export: skipped " + with_controls_escaped(subject) + ": " + with_controls_escaped(reason));
    redraw();
}

void ExportProgress::finish(std::string_view summary) {
    const std::lock_guard lock(mutex_);
    print_line(with_controls_escaped(summary));
    current_.clear();
}

std::size_t ExportProgress::problems() const {
    const std::lock_guard lock(mutex_);
    return problems_;
}
