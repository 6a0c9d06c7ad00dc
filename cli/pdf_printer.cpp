#include "cli/pdf_printer.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "cli/file_io.h"
#include "cli/path_text.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/temporary_storage.h"
#include "preview/preview_file.h"

namespace {

// Chromium prints on the page's @page size (Letter by default) and may drop backgrounds;
// these rules settle both for the PDF only.
constexpr std::string_view print_rules =
    "<style>@page { size: A4; } * { -webkit-print-color-adjust: exact !important; "
    "print-color-adjust: exact !important; }</style>\n";

// Creates the directory unless it exists already.
Result<> make_directory(const std::string& path) {
    if (auto made = platform::make_directory(path, platform::Access::Private);
        !made && made.error() != std::errc::file_exists) {
        return Failure{path + ": " + made.failure()};
    }
    return {};
}

// Creates the temporary copy beside the page; returns its path.
Result<std::string> write_print_copy(const std::string& page_path, std::string_view page_text) {
    const auto path = platform::create_private_file(std::string(parent_part(page_path)),
                                                    ".orvane-print-", ".html");
    if (!path) {
        return Failure{"cannot write the page's print copy: " + path.failure()};
    }
    if (auto written =
            platform::write_file(*path, print_copy_text(page_text), platform::Creation::Replace);
        !written) {
        static_cast<void>(platform::remove_file(*path));
        return Failure{"cannot write the page's print copy: " + written.failure()};
    }
    return *path;
}

// The browser's last words, for the failure's reason.
std::string last_line_of(const std::string& path) {
    const auto read = platform::read_file(path);
    const std::string text = read ? *read : std::string();
    std::size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t start = text.rfind('\n', end);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    return text.substr(first, std::min<std::size_t>(end + 1 - first, 300));
}

std::string describe_failure(const platform::ChildOutcome& outcome,
                             std::chrono::milliseconds timeout, const std::string& stderr_path) {
    std::string reason;
    switch (outcome.kind) {
    case platform::ChildOutcome::Kind::NotStarted:
        return std::string("the browser could not be started: ") + std::strerror(outcome.code);
    case platform::ChildOutcome::Kind::TimedOut:
        return "the browser did not finish within " + std::to_string(timeout.count()) +
               " ms and was stopped";
    case platform::ChildOutcome::Kind::Interrupted: return "interrupted";
    case platform::ChildOutcome::Kind::Signalled:
        reason = "the browser was ended by signal " + std::to_string(outcome.code);
        break;
    case platform::ChildOutcome::Kind::Exited:
        reason = "the browser exited with status " + std::to_string(outcome.code);
        break;
    }
    if (const std::string words = last_line_of(stderr_path); !words.empty()) {
        reason += " (" + words + ")";
    }
    return reason;
}

}  // namespace

std::string print_copy_text(std::string_view page_text) {
    std::string text(page_text);
    text.append(print_rules);
    return text;
}

Result<> PdfPrinter::print(unsigned worker, const std::string& page_path,
                           std::string_view page_text, const std::string& pdf_path) const {
    const std::string worker_directory = join_path(workspace_, "browser-" + std::to_string(worker));
    const std::string profile = join_path(worker_directory, "profile");
    for (const std::string& directory : {worker_directory, profile}) {
        if (auto made = make_directory(directory); !made) {
            return made;
        }
    }
    const std::string printed = join_path(worker_directory, "printed.pdf");
    const std::string stderr_path = join_path(worker_directory, "stderr.txt");
    static_cast<void>(platform::remove_file(printed));
    const auto written_copy = write_print_copy(page_path, page_text);
    if (!written_copy) {
        return written_copy.reason();
    }
    const std::string& copy = *written_copy;
    std::vector<std::string> argv{browser_, "--headless", "--disable-gpu", "--no-first-run",
                                  "--disable-background-networking", "--disable-component-update",
                                  "--disable-sync", "--user-data-dir=" + profile,
                                  // No request reaches the network, whatever the page asks for:
                                  // every one goes to a proxy where nothing listens (loopback
                                  // included, which Chromium otherwise sends direct), and no name
                                  // is looked up.
                                  "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>",
                                  "--host-resolver-rules=MAP * ~NOTFOUND", "--no-pdf-header-footer",
                                  "--print-to-pdf=" + printed};
    if (platform::browser_needs_no_sandbox()) {
        argv.emplace_back("--no-sandbox");
    }
    argv.push_back(file_url(copy));
    const platform::ChildOutcome outcome = platform::run_child(argv, stderr_path, timeout_);
    static_cast<void>(platform::remove_file(copy));
    if (outcome.kind != platform::ChildOutcome::Kind::Exited || outcome.code != 0) {
        return Failure{describe_failure(outcome, timeout_, stderr_path)};
    }
    const auto pdf = platform::read_file(printed);
    if (!pdf || !pdf->starts_with("%PDF-")) {
        return Failure{"the browser wrote no PDF"};
    }
    if (auto written = write_new_file(pdf_path, *pdf); !written) {
        return Failure{"cannot write the PDF: " + written.failure()};
    }
    return {};
}
