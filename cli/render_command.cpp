#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/command.h"
#include "platform/files.h"
#include "cli/file_io.h"
#include "platform/worker_pool.h"
#include "preview/page_generation.h"

namespace {

// Sends a page's bytes from the worker to the parent: "+" and a piece, or "-" when what
// was sent is to be dropped.
class MessagePageSink : public PageSink {
public:
    explicit MessagePageSink(const platform::WorkerReport& report) : report_(report) {}

protected:
    Result<> deliver(std::string_view bytes) override {
        std::string message = "+";
        report_(message.append(bytes));
        return {};
    }
    Result<> discard() override {
        report_("-");
        return {};
    }

private:
    const platform::WorkerReport& report_;
};

// The worker's word that the page is the text tree because the stylesheet could not be
// applied: "!" and what to tell.
constexpr char unapplied_mark = '!';

// The page of `file` made in a worker process under the time limit and the memory cap, the
// bytes going into the parent's sink. When the worker gives no page, the sink fails with the
// reason and `stopped` says so; `unapplied` tells of a stylesheet that could not be applied.
PageWriter in_worker(const std::string& file, bool xslt, const std::string& source_root,
                     std::chrono::milliseconds timeout, bool& stopped, std::string& unapplied) {
    return [request = request::line_of(request::PreviewPage{file, xslt, source_root, {}}), timeout,
            &stopped, &unapplied](PageSink& sink) {
        platform::run_in_worker_processes(
            {request}, 1,
            [&](std::size_t, std::string_view message) {
                if (message.starts_with('+')) {
                    sink.write(message.substr(1));
                } else if (message == "-") {
                    sink.restart();
                } else if (message.starts_with(unapplied_mark)) {
                    unapplied = message.substr(1);
                } else {
                    stopped = true;
                    sink.fail(message);
                }
            },
            [](std::size_t, std::uint8_t) {}, platform::WorkerLimits{timeout, true});
    };
}

}  // namespace

int run_render(std::span<const std::string> arguments) {
    int exit = exit_code::success;
    const auto parsed = start_command(render_table, arguments, exit);
    if (!parsed) {
        return exit;
    }
    const std::string& file = parsed->operands[0];
    // Links followed. Like the view button, a folder gets the error page; a FIFO, a device or a
    // socket is refused, since reading it can block for ever.
    const auto type = platform::file_type(file, platform::Links::Follow);
    if (!type) {
        report_error("render", file + ": " + type.failure());
        return exit_code::error;
    }
    if (*type != platform::FileType::RegularFile && *type != platform::FileType::Directory) {
        report_error("render", file + ": not a regular file");
        return exit_code::error;
    }
    const bool xslt = ORVANE_XSLT_AVAILABLE && !parsed->has("no-xslt");
    const std::string* root = parsed->value("root");
    const std::string source_root = root != nullptr ? *root : folder_of(file);
    const auto timeout = parse_timeout(parsed->value("timeout"));
    if (!timeout) {
        return usage_error("render", timeout_usage);
    }
    bool stopped = false;
    std::string unapplied;
    const PageWriter page = in_worker(file, xslt, source_root, *timeout, stopped, unapplied);
    const std::string* output = parsed->value("output");
    const auto written = output != nullptr && *output != "-" ? write_page_file(*output, page)
                                                             : write_page_to_standard_output(page);
    if (stopped) {
        report_error("render", file + ": no page: " + written.failure());
        return exit_code::failure;
    }
    if (!written) {
        report_error("render",
                     (output != nullptr ? *output + ": " : std::string()) + written.failure());
        return exit_code::error;
    }
    if (!unapplied.empty()) {
        report_error("render", file + ": " + unapplied);
    }
    return exit_code::success;
}

std::uint8_t serve_preview_page(const request::PreviewPage& page, const request::Context& context) {
    const platform::WorkerReport& report = context.report;
    if (page.page) {
        report(unknown_worker_request);
        return 0;
    }
    MessagePageSink pipe(report);
    const std::optional<UnappliedStylesheet> unapplied =
        generate_html_page(page.document, page.xslt, page.source_root, PagePlace::Elsewhere, pipe);
    pipe.flush();
    if (unapplied) {
        report(unapplied_mark +
               ("the stylesheet " + unapplied->name +
                " could not be applied, the text tree is shown: " + unapplied->reason));
    }
    return 1;
}
