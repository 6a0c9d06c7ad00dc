#include "cli/pdf_printer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/child_process.h"
#include "cli/file_io.h"
#include "cli/path_text.h"
#include "preview/preview_file.h"

namespace {

// Chromium prints on the page's @page size (Letter by default) and may drop backgrounds;
// these rules settle both for the PDF only.
constexpr std::string_view print_rules =
    "<style>@page { size: A4; } * { -webkit-print-color-adjust: exact !important; "
    "print-color-adjust: exact !important; }</style>\n";

constexpr std::string_view copy_name_pattern = ".orvane-print-XXXXXX.html";

bool make_directory(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        return true;
    }
    error = path + ": " + std::strerror(errno);
    return false;
}

// Creates the temporary copy beside the page; returns its path, or "" with `error` set.
std::string write_print_copy(const std::string& page_path, std::string_view page_text, std::string& error) {
    std::string pattern = join_path(parent_part(page_path), copy_name_pattern);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), static_cast<int>(std::string_view(".html").size()));
    if (fd < 0) {
        error = std::string("cannot write the page's print copy: ") + std::strerror(errno);
        return {};
    }
    ::close(fd);
    const std::string path(name.data());
    if (!write_file(path, print_copy_text(page_text), error)) {
        ::unlink(path.c_str());
        error = "cannot write the page's print copy: " + error;
        return {};
    }
    return path;
}

// The browser's last words, for the failure's reason.
std::string last_line_of(const std::string& path) {
    std::string ignored;
    const std::string text = read_file(path, ignored).value_or(std::string());
    std::size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t start = text.rfind('\n', end);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    return text.substr(first, std::min<std::size_t>(end + 1 - first, 300));
}

std::string describe_failure(const ChildOutcome& outcome, std::chrono::milliseconds timeout,
                             const std::string& stderr_path) {
    std::string reason;
    switch (outcome.kind) {
    case ChildOutcome::Kind::NotStarted:
        return std::string("the browser could not be started: ") + std::strerror(outcome.code);
    case ChildOutcome::Kind::TimedOut:
        return "the browser did not finish within " + std::to_string(timeout.count()) +
               " ms and was stopped";
    case ChildOutcome::Kind::Interrupted:
        return "interrupted";
    case ChildOutcome::Kind::Signalled:
        reason = "the browser was ended by signal " + std::to_string(outcome.code);
        break;
    case ChildOutcome::Kind::Exited:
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

bool PdfPrinter::print(unsigned worker, const std::string& page_path, std::string_view page_text,
                       const std::string& pdf_path, std::string& error) const {
    const std::string worker_directory = join_path(workspace_, "browser-" + std::to_string(worker));
    const std::string profile = join_path(worker_directory, "profile");
    if (!make_directory(worker_directory, error) || !make_directory(profile, error)) {
        return false;
    }
    const std::string printed = join_path(worker_directory, "printed.pdf");
    const std::string stderr_path = join_path(worker_directory, "stderr.txt");
    ::unlink(printed.c_str());
    const std::string copy = write_print_copy(page_path, page_text, error);
    if (copy.empty()) {
        return false;
    }
    std::vector<std::string> argv{browser_,
                                  "--headless",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--user-data-dir=" + profile,
                                  // No request reaches the network, whatever the page asks for:
                                  // every one goes to a proxy where nothing listens (loopback
                                  // included, which Chromium otherwise sends direct), and no name
                                  // is looked up.
                                  "--proxy-server=127.0.0.1:9",
                                  "--proxy-bypass-list=<-loopback>",
                                  "--host-resolver-rules=MAP * ~NOTFOUND",
                                  "--no-pdf-header-footer",
                                  "--print-to-pdf=" + printed};
    // Chromium refuses to run as root with its sandbox.
    if (::geteuid() == 0) {
        argv.emplace_back("--no-sandbox");
    }
    argv.push_back(file_url(copy));
    const ChildOutcome outcome = run_child(argv, stderr_path, timeout_);
    ::unlink(copy.c_str());
    if (outcome.kind != ChildOutcome::Kind::Exited || outcome.code != 0) {
        error = describe_failure(outcome, timeout_, stderr_path);
        return false;
    }
    std::string reading_error;
    const auto pdf = read_file(printed, reading_error);
    if (!pdf || !pdf->starts_with("%PDF-")) {
        error = "the browser wrote no PDF";
        return false;
    }
    if (!write_new_file(pdf_path, *pdf, error)) {
        error = "cannot write the PDF: " + error;
        return false;
    }
    return true;
}
