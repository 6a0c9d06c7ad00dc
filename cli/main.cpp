/*
 * Entry point of the program. A process started as a worker serves requests; otherwise the first
 * argument selects a program option or a command. Process-wide setup happens just before the
 * command runs, and its run records are ended after it returns.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/export_execution.h"
#include "cli/help_text.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/worker_pool.h"
#include "platform/run_record.h"
#include "platform/system.h"
#include "orvane_version.h"

namespace {

// `table` supplies the name to match; `run` takes the arguments after that name and returns the
// exit code.
struct Command {
    const CommandTable* table;
    int (*run)(std::span<const std::string>);
};

// Decides which names can be run. program_help goes through command_tables instead, so a new
// command needs a place in both.
const std::array commands{
    Command{&list_table, run_list},
    Command{&render_table, run_render},
    Command{&extract_table, run_extract},
    Command{&export_table, run_export},
};

// Everything orvane-cli's worker processes do: the requests its commands make.
constexpr request::Handlers worker_handlers{.preview_page = serve_preview_page,
                                            .export_copy = serve_export_copy,
                                            .export_page = serve_export_page,
                                            .pdf = serve_pdf};

std::uint8_t serve_worker_request(std::string_view line, unsigned worker,
                                  const platform::WorkerReport& report) {
    // Without a newline, find gives npos and substr keeps the whole line.
    if (const auto served =
            request::serve(line.substr(0, line.find('\n')), worker_handlers, {worker, report})) {
        return *served;
    }
    report(unknown_worker_request);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Stays first, so a worker's arguments are not read as a command.
    platform::serve_worker_requests_if_started_as_one(serve_worker_request);
    const std::vector<std::string> arguments = platform::program_arguments(argc, argv);
    if (arguments.empty()) {
        return usage_error("", "missing COMMAND");
    }
    const std::string& first = arguments[0];
    // Only the first argument is compared, in full, as "--name" or "-x"; later options belong to
    // the command.
    const auto option = std::ranges::find_if(program_table.options, [&](const Option& candidate) {
        return first == "--" + std::string(candidate.name) ||
               (candidate.short_name != '\0' && first == std::string{'-', candidate.short_name});
    });
    if (option != program_table.options.end()) {
        // Any program option other than help prints the version, so a further one needs its own
        // branch here.
        write_console_text(option->name == help_option.name ? program_help()
                                                            : "orvane-cli " ORVANE_VERSION "\n");
        return exit_code::success;
    }
    const auto command = std::ranges::find_if(
        commands, [&](const Command& candidate) { return candidate.table->name == first; });
    if (command == commands.end()) {
        return usage_error(
            "", (first.starts_with('-') ? "unknown option '" : "unknown command '") + first + "'");
    }
    // A reader that closes the pipe early then makes a write fail, which the command can report,
    // instead of ending the process.
    platform::ignore_broken_pipes();
    // What killed runs left in the temporary directory goes before this run adds its own.
    platform::remove_abandoned_run_entries();
    // The list is not empty here, so subspan(1) is valid; a command given alone gets an empty
    // span.
    const int code = command->run(std::span(arguments).subspan(1));
    platform::end_run_records();
    return code;
}
