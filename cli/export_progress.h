#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/progress_line.h"

// The export's messages on stderr, safe to call from every worker. On a terminal the progress
// is one line rewritten in place; otherwise each finished document gets a line of its own.
class ExportProgress {
public:
    ExportProgress(std::size_t documents, bool terminal) : documents_(documents), line_(terminal) {}

    void document_done(std::string_view exported);
    // A part of the export that failed or was left out; the export ends incomplete.
    void problem(std::string_view subject, std::string_view reason);
    // An entry the export does not copy by rule.
    void skipped(std::string_view subject, std::string_view reason);
    // A file of the source copied under another name.
    void renamed(std::string_view subject, std::string_view reason);
    // A word about the whole export that leaves it complete: "orvane-cli: export: TEXT".
    void notice(std::string_view text);
    // Ends the progress line and prints the closing summary.
    void finish(std::string_view summary);

    std::size_t problems() const;

private:
    // A line about an entry that leaves the export complete: "orvane-cli: export: VERB SUBJECT: …".
    void note(std::string_view verb, std::string_view subject, std::string_view reason);

    mutable std::mutex mutex_;
    std::size_t documents_;
    ProgressLine line_;
    std::size_t done_ = 0;
    std::size_t problems_ = 0;
};
