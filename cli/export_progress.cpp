/*
 * Prints the export's messages to stderr and counts finished documents and problems. One mutex
 * covers both the counting and the printing of a message, so lines from different threads stay
 * whole and the counter rises in order; skipped and renamed leave the locking to note.
 */
#include "cli/export_progress.h"

#include "base/paths.h"
#include "cli/listing_formats.h"
#include "platform/console.h"
void ExportProgress::document_done(std::string_view exported) {
    const std::lock_guard lock(mutex_);
    ++done_;
    const std::string counter =
        "[" + std::to_string(done_) + "/" + std::to_string(documents_) + "] ";
    if (!line_.on_terminal()) {
        write_console_text(counter + with_controls_escaped(exported) + '\n', ConsoleStream::Error);
        return;
    }
    // The rewritten line shows only the file name, where the lasting line above has the full path.
    line_.show(counter + with_controls_escaped(last_component(exported)));
}

void ExportProgress::problem(std::string_view subject, std::string_view reason) {
    const std::lock_guard lock(mutex_);
    ++problems_;
    line_.print_above("orvane-cli: export: " + with_controls_escaped(subject) + ": " +
                      with_controls_escaped(reason));
}

void ExportProgress::skipped(std::string_view subject, std::string_view reason) {
    note("skipped", subject, reason);
}

void ExportProgress::renamed(std::string_view subject, std::string_view reason) {
    note("renamed", subject, reason);
}

// Takes the lock itself, so a caller must not hold it: std::mutex is not recursive. problems_
// stays as it is.
void ExportProgress::note(std::string_view verb, std::string_view subject,
                          std::string_view reason) {
    const std::lock_guard lock(mutex_);
    line_.print_above("orvane-cli: export: " + std::string(verb) + " " +
                      with_controls_escaped(subject) + ": " + with_controls_escaped(reason));
}

void ExportProgress::notice(std::string_view text) {
    const std::lock_guard lock(mutex_);
    // Printed without escaping, so the text must hold no control characters.
    line_.print_above("orvane-cli: export: " + std::string(text));
}

void ExportProgress::finish(std::string_view summary) {
    const std::lock_guard lock(mutex_);
    // Cleared first, so that the summary starts on an empty line.
    line_.clear();
    write_console_text(with_controls_escaped(summary) + '\n', ConsoleStream::Error);
}

std::size_t ExportProgress::problems() const {
    const std::lock_guard lock(mutex_);
    return problems_;
}
