#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "catalogue/xml_catalogue.h"
#include "sources/zip_extraction.h"

// One line of progress on stderr, rewritten in place, for a terminal only: elsewhere it shows
// nothing, and the messages printed above it go out as plain lines.
class ProgressLine {
public:
    explicit ProgressLine(bool terminal) : terminal_(terminal) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    bool on_terminal() const { return terminal_; }
    // Replaces the line, cut to the terminal's width. A `frequent` update is drawn at most
    // ten times a second, so a fast loop does not spend its time on the terminal.
    void show(std::string_view text, bool frequent = false);
    // Prints `message` and a line feed; the progress line stays below it.
    void print_above(std::string_view message);
    // Erases the line.
    void clear();

private:
    void draw();

    bool terminal_;
    std::string current_;
    std::chrono::steady_clock::time_point drawn_{};
};

// The progress of an extraction and of a walk as the window's dialogs word it, shown on
// `line`; both stop the work once the command is interrupted.
ExtractionProgress extraction_progress(ProgressLine& line);
WalkProgress walk_progress(ProgressLine& line);
