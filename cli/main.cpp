#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_line.h"
#include "cli/command.h"
#include "cli/export_execution.h"
#include "platform/console.h"
#include "platform/processes.h"
#include "platform/run_record.h"
#include "platform/system.h"
#include "orvane_version.h"

namespace {

constexpr std::string_view program_help =
    "Usage: orvane-cli COMMAND [OPTION]... [OPERAND]...\n"
    "Read Japanese electronic official documents without the window.\n"
    "\n"
    "Commands:\n"
    "  list SOURCE [--json]               list the XML files of a folder or ZIP archive\n"
    "  render FILE [-o OUT] [--no-xslt] [--timeout SECONDS]\n"
    "                                     print the preview page of one XML file\n"
    "  extract ARCHIVE DIR                extract a ZIP archive into a new or empty folder\n"
    "  export SOURCE OUTDIR [--pdf] [--browser PATH] [--jobs N] [--timeout SECONDS]\n"
    "                                     export every document as an HTML page (and PDF)\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Run 'orvane-cli COMMAND --help' for the options of one command; see orvane-cli(1).\n";

struct Command {
    std::string_view name;
    int (*run)(std::span<const std::string>);
};

constexpr std::array commands{
    Command{"list", run_list},
    Command{"render", run_render},
    Command{"extract", run_extract},
    Command{"export", run_export},
};

// Everything orvane-cli's worker processes do: the requests its commands make (message lines),
// by their first word.
std::uint8_t serve_worker_request(std::string_view request, unsigned worker,
                                  const platform::WorkerReport& report) {
    const auto words = parse_message_line(request.substr(0, request.find('\n')));
    if (words && !words->empty()) {
        if (const auto served = serve_render_request(*words, report)) {
            return *served;
        }
        if (const auto served = serve_export_request(*words, worker, report)) {
            return *served;
        }
    }
    report("a worker request that orvane-cli does not know");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::serve_worker_requests_if_started_as_one(serve_worker_request);
    const std::vector<std::string> arguments = platform::program_arguments(argc, argv);
    if (arguments.empty()) {
        return usage_error("", "missing COMMAND");
    }
    const std::string& first = arguments[0];
    if (first == "--help" || first == "-h") {
        write_console_text(program_help);
        return exit_code::success;
    }
    if (first == "--version") {
        write_console_text("orvane-cli " ORVANE_VERSION "\n");
        return exit_code::success;
    }
    const auto command = std::ranges::find(commands, std::string_view(first), &Command::name);
    if (command == commands.end()) {
        return usage_error(
            "", (first.starts_with('-') ? "unknown option '" : "unknown command '") + first + "'");
    }
    platform::ignore_broken_pipes();
    // What killed runs left in the temporary directory goes before this run adds its own.
    platform::remove_abandoned_run_entries();
    const int code = command->run(std::span(arguments).subspan(1));
    platform::end_run_records();
    return code;
}
