#include "cli/pdf_printer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <QByteArray>
#include <QJsonObject>

#include "cli/devtools_pipe.h"
#include "cli/file_io.h"
#include "cli/path_text.h"
#include "platform/files.h"
#include "platform/child_processes.h"
#include "platform/interrupts.h"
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

// The reason, with the browser's last words when it left any.
std::string with_last_words(std::string reason, const std::string& stderr_path) {
    if (const std::string words = last_line_of(stderr_path); !words.empty()) {
        reason += " (" + words + ")";
    }
    return reason;
}

std::string overdue_text(std::chrono::milliseconds timeout) {
    return "the browser did not finish within " + std::to_string(timeout.count()) +
           " ms and was stopped";
}

std::string describe_failure(const platform::ChildOutcome& outcome,
                             std::chrono::milliseconds timeout, const std::string& stderr_path) {
    std::string reason;
    switch (outcome.kind) {
    case platform::ChildOutcome::Kind::NotStarted:
        return std::string("the browser could not be started: ") + std::strerror(outcome.code);
    case platform::ChildOutcome::Kind::TimedOut: return overdue_text(timeout);
    case platform::ChildOutcome::Kind::Interrupted: return "interrupted";
    case platform::ChildOutcome::Kind::Signalled:
        reason = "the browser was ended by signal " + std::to_string(outcome.code);
        break;
    case platform::ChildOutcome::Kind::Exited:
        reason = "the browser exited with status " + std::to_string(outcome.code);
        break;
    }
    return with_last_words(reason, stderr_path);
}

// What every browser run gets: headless, no profile of the user's, and no request that reaches
// the network, whatever the page asks for: every one goes to a proxy where nothing listens
// (loopback included, which Chromium otherwise sends direct), and no name is looked up.
std::vector<std::string> browser_arguments(const std::string& browser, const std::string& profile) {
    std::vector<std::string> argv{browser,
                                  "--headless",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--user-data-dir=" + profile,
                                  "--proxy-server=127.0.0.1:9",
                                  "--proxy-bypass-list=<-loopback>",
                                  "--host-resolver-rules=MAP * ~NOTFOUND"};
    if (platform::browser_needs_no_sandbox()) {
        argv.emplace_back("--no-sandbox");
    }
    return argv;
}

// Where a worker's browser keeps its files.
struct BrowserPlace {
    std::string directory;
    std::string stderr_path;
};

// Prints `url` in a browser of its own; the PDF's bytes.
Result<std::string> print_in_own_run(const std::string& browser, const BrowserPlace& place,
                                     const std::string& url, std::chrono::milliseconds timeout) {
    const std::string profile = join_path(place.directory, "profile");
    if (auto made = make_directory(profile); !made) {
        return made.reason();
    }
    const std::string printed = join_path(place.directory, "printed.pdf");
    static_cast<void>(platform::remove_file(printed));
    std::vector<std::string> argv = browser_arguments(browser, profile);
    argv.insert(argv.end(), {"--no-pdf-header-footer", "--print-to-pdf=" + printed, url});
    const platform::ChildOutcome outcome = platform::run_child(argv, place.stderr_path, timeout);
    if (outcome.kind != platform::ChildOutcome::Kind::Exited || outcome.code != 0) {
        return Failure{describe_failure(outcome, timeout, place.stderr_path)};
    }
    auto pdf = platform::read_file(printed);
    if (!pdf) {
        return Failure{"the browser wrote no PDF"};
    }
    return std::move(*pdf);
}

// The failure that says the browser takes no DevTools pipe.
Failure no_pipe() {
    return {"the browser does not answer on its DevTools pipe",
            std::make_error_code(std::errc::not_supported)};
}

// Past the time limit, how long a browser has left to close the page's tab before it is stopped.
constexpr std::chrono::seconds tab_close_grace(2);

// The browser a worker process keeps for its pages, and what it learnt of it.
class KeptBrowser {
public:
    // Prints `url` over the pipe, starting the browser when none runs; the PDF's bytes, or
    // no_pipe() when the first browser of this worker never answered.
    Result<std::string> print(const std::string& browser, const BrowserPlace& place,
                              const std::string& url, std::chrono::milliseconds timeout);

    bool without_pipe = false;

private:
    Result<> start(const std::string& browser, const BrowserPlace& place,
                   DevToolsPipe::Deadline deadline);
    // Opens the tab the pages are printed in, one after another: a new renderer for each page
    // would cost about as much as the printing.
    DevToolsPipe::Reply open_tab(DevToolsPipe::Deadline deadline);
    // Why a step failed. The tab is closed, and the browser dropped unless it still answers.
    Failure failed(const DevToolsPipe::Reply& reply, std::chrono::milliseconds timeout,
                   const BrowserPlace& place);
    void drop() {
        tab_.clear();
        pipe_.reset();
        child_.reset();
    }

    std::unique_ptr<platform::PipedChild> child_;
    std::optional<DevToolsPipe> pipe_;
    QString tab_;  // the tab's target, empty while none is open
    QString session_;
    bool answered_ = false;  // a browser of this worker has answered over its pipe
    unsigned starts_ = 0;
};

Result<> KeptBrowser::start(const std::string& browser, const BrowserPlace& place,
                            DevToolsPipe::Deadline deadline) {
    // A fresh profile each time: one a killed browser left may still be locked.
    const std::string profile = join_path(place.directory, "profile-" + std::to_string(starts_));
    // A browser that is killed leaves its scratch folders in here, not in the system's.
    const std::string scratch = join_path(place.directory, "tmp-" + std::to_string(starts_++));
    for (const std::string& directory : {profile, scratch}) {
        if (auto made = make_directory(directory); !made) {
            return made;
        }
    }
    std::vector<std::string> argv = browser_arguments(browser, profile);
    argv.emplace_back("--remote-debugging-pipe");
    auto started = platform::PipedChild::start(argv, place.stderr_path, scratch);
    if (!started) {
        if (!answered_) {
            return no_pipe();
        }
        return Failure{"the browser could not be started again: " + started.failure()};
    }
    child_ = std::move(*started);
    pipe_.emplace(*child_);
    const DevToolsPipe::Reply version = pipe_->call("Browser.getVersion", {}, {}, deadline);
    if (!version) {
        drop();
        if (version.kind == DevToolsPipe::Reply::Kind::Interrupted) {
            return Failure{"interrupted"};
        }
        if (!answered_) {
            return no_pipe();
        }
        return Failure{
            with_last_words("the browser started again did not answer", place.stderr_path)};
    }
    answered_ = true;
    return {};
}

Failure KeptBrowser::failed(const DevToolsPipe::Reply& reply, std::chrono::milliseconds timeout,
                            const BrowserPlace& place) {
    using Kind = DevToolsPipe::Reply::Kind;
    if (reply.kind == Kind::Refused || reply.kind == Kind::NoAnswer) {
        const bool closed =
            !tab_.isEmpty() && pipe_->call("Target.closeTarget", {{"targetId", tab_}}, {},
                                           std::chrono::steady_clock::now() + tab_close_grace);
        tab_.clear();
        if (!closed) {
            drop();
        }
        if (reply.kind == Kind::Refused) {
            return {"the browser could not print it: " + reply.error};
        }
        if (closed) {
            return {"the page did not print within " + std::to_string(timeout.count()) +
                    " ms; its tab was closed"};
        }
        return {overdue_text(timeout)};
    }
    drop();
    if (reply.kind == Kind::Interrupted) {
        return {"interrupted"};
    }
    return {with_last_words("the browser ended while printing it", place.stderr_path)};
}

DevToolsPipe::Reply KeptBrowser::open_tab(DevToolsPipe::Deadline deadline) {
    const DevToolsPipe::Reply target =
        pipe_->call("Target.createTarget", {{"url", "about:blank"}}, {}, deadline);
    if (!target) {
        return target;
    }
    tab_ = target.result.value("targetId").toString();
    const DevToolsPipe::Reply attached =
        pipe_->call("Target.attachToTarget", {{"targetId", tab_}, {"flatten", true}}, {}, deadline);
    if (!attached) {
        return attached;
    }
    session_ = attached.result.value("sessionId").toString();
    return pipe_->call("Page.enable", {}, session_, deadline);
}

Result<std::string> KeptBrowser::print(const std::string& browser, const BrowserPlace& place,
                                       const std::string& url, std::chrono::milliseconds timeout) {
    // The browser's start has a time limit of its own, so a page's begins after it.
    if (!child_) {
        if (auto started = start(browser, place, std::chrono::steady_clock::now() + timeout);
            !started) {
            return started.reason();
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (tab_.isEmpty()) {
        if (const DevToolsPipe::Reply opened = open_tab(deadline); !opened) {
            return failed(opened, timeout, place);
        }
    }
    const DevToolsPipe::Reply navigated =
        pipe_->call("Page.navigate", {{"url", QString::fromStdString(url)}}, session_, deadline);
    if (!navigated) {
        return failed(navigated, timeout, place);
    }
    if (const QString error = navigated.result.value("errorText").toString(); !error.isEmpty()) {
        return failed({DevToolsPipe::Reply::Kind::Refused, {}, error.toStdString()}, timeout,
                      place);
    }
    if (const auto loaded = pipe_->wait_for_event("Page.loadEventFired", session_, deadline);
        !loaded) {
        return failed(loaded, timeout, place);
    }
    // A4, with the page's backgrounds; margins, scale and no header or footer as the
    // browser's own --print-to-pdf has them. The print copy's @page rule sizes the paper, as
    // it does for --print-to-pdf, so both routes give the same pages.
    const DevToolsPipe::Reply printed = pipe_->call("Page.printToPDF",
                                                    {{"paperWidth", 8.27},
                                                     {"paperHeight", 11.69},
                                                     {"printBackground", true},
                                                     {"preferCSSPageSize", true}},
                                                    session_, deadline);
    if (!printed) {
        return failed(printed, timeout, place);
    }
    const QByteArray pdf =
        QByteArray::fromBase64(printed.result.value("data").toString().toLatin1());
    return std::string(pdf.constData(), static_cast<std::size_t>(pdf.size()));
}

// The one browser of this worker process.
KeptBrowser& kept_browser() {
    static KeptBrowser browser;
    return browser;
}

}  // namespace

std::string print_copy_text(std::string_view page_text) {
    std::string text(page_text);
    text.append(print_rules);
    return text;
}

Result<PdfPrinter::Route> PdfPrinter::print(unsigned worker, const std::string& page_path,
                                            std::string_view page_text,
                                            const std::string& pdf_path) const {
    const std::string directory = join_path(workspace_, "browser-" + std::to_string(worker));
    if (auto made = make_directory(directory); !made) {
        return made.reason();
    }
    const BrowserPlace place{directory, join_path(directory, "stderr.txt")};
    const auto written_copy = write_print_copy(page_path, page_text);
    if (!written_copy) {
        return written_copy.reason();
    }
    const std::string url = file_url(*written_copy);
    KeptBrowser& kept = kept_browser();
    std::optional<Result<std::string>> pdf;
    if (!kept.without_pipe) {
        pdf.emplace(kept.print(browser_, place, url, timeout_));
        kept.without_pipe = !*pdf && pdf->error() == std::errc::not_supported;
    }
    const Route route = kept.without_pipe ? Route::OwnRun : Route::KeptBrowser;
    if (kept.without_pipe) {
        pdf.emplace(print_in_own_run(browser_, place, url, timeout_));
    }
    static_cast<void>(platform::remove_file(*written_copy));
    if (!*pdf) {
        return pdf->reason();
    }
    if (!(*pdf)->starts_with("%PDF-")) {
        return Failure{"the browser wrote no PDF"};
    }
    if (auto written = write_new_file(pdf_path, **pdf); !written) {
        return Failure{"cannot write the PDF: " + written.failure()};
    }
    return route;
}
