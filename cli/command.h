#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_tables.h"
#include "platform/interrupts.h"
#include "requests/worker_messages.h"

// What every command of orvane-cli shares: its exit codes, its diagnostics, reading its
// arguments, and the commands themselves.

// The process exit codes every command shares.
namespace exit_code {
inline constexpr int success = 0;
// The command ran but did not do all of its work (no files found, a document that failed).
inline constexpr int failure = 1;
// Bad usage, or an error that stopped the command before it did anything.
inline constexpr int error = 2;
// Ended by SIGINT, SIGTERM or SIGHUP, after cleaning up (128 + SIGINT, as shells report it).
inline constexpr int interrupted = 130;
}  // namespace exit_code

// What more than one command reports.
inline constexpr std::string_view no_xml_files_found = "no XML files found";
inline constexpr std::string_view cannot_read_xml_files = "cannot read the XML files: ";

// One line on stderr: "orvane-cli: COMMAND: MESSAGE".
void report_error(std::string_view command, std::string_view message);

// Reports a usage mistake with a pointer to the command's help; returns exit_code::error.
int usage_error(std::string_view command, std::string_view message);

// Options may stand before, between or after the operands; "--" ends the options.
// A value follows as "--name=VALUE", "--name VALUE", "-cVALUE" or "-c VALUE".
struct ParsedArguments {
    std::vector<std::string> operands;
    std::map<std::string, std::string, std::less<>> options;  // by long name; the last one wins

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
    const std::string* value(std::string_view name) const;
};

// nullopt with `error` set for an unknown option or a missing value.
std::optional<ParsedArguments> parse_arguments(std::span<const std::string> arguments,
                                               std::span<const Option> accepted,
                                               std::string& error);

// What every command does first: reads its arguments by its table (it accepts -h/--help
// besides the table's options), prints its help, or reports a usage mistake. The arguments
// when the command goes on; nullopt with `exit` set when it is done already.
std::optional<ParsedArguments> start_command(const CommandTable& command,
                                             std::span<const std::string> arguments, int& exit);

// Each command takes the arguments after its name and returns the process exit code.
int run_list(std::span<const std::string> arguments);
int run_render(std::span<const std::string> arguments);
int run_extract(std::span<const std::string> arguments);
int run_export(std::span<const std::string> arguments);

// What a worker says of a request that orvane-cli does not make.
inline constexpr std::string_view unknown_worker_request =
    "a worker request that orvane-cli does not know";

// In a worker: makes the page of render's request and sends it back in pieces.
std::uint8_t serve_preview_page(const request::PreviewPage& page, const request::Context& context);

// The value of --timeout: seconds above 0 (fractions allowed) up to a day; 120 when `text` is
// null. nullopt for anything else, with timeout_usage to say so.
std::optional<std::chrono::milliseconds> parse_timeout(const std::string* text);
inline constexpr std::string_view timeout_usage = "--timeout needs a number of seconds above 0";
