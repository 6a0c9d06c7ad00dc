/*
 * Gives the commands their shared front end: diagnostics on stderr, argument parsing and the
 * timeout value. start_command ties the first two together: it adds the help option to the
 * command's table, parses, then settles mistakes, help and the operand count, so a command goes on
 * only with arguments that passed these checks. When it returns nullopt, the output is already
 * written and `exit` holds the code to return; otherwise `exit` is left untouched.
 */
#include "cli/command.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "cli/help_text.h"
#include "cli/listing_formats.h"
#include "platform/console.h"

// Two kinds of output leave orvane-cli. Its messages, progress and help are for a person and go
// through write_console_text: a Windows console shows them in UTF-16 whatever its code page,
// and a redirected stream gets the console's code page, as from any Windows program. Listings
// and pages are data: they go out through platform::write_standard_output as UTF-8 bytes,
// unchanged (no CR LF), so a pipe or a file gets on Windows what it gets on Linux.

void report_error(std::string_view command, std::string_view message) {
    std::string line = "orvane-cli: ";
    if (!command.empty()) {
        line.append(command).append(": ");
    }
    // Messages carry file and member names, which may hold control characters.
    line.append(with_controls_escaped(message)).push_back('\n');
    write_console_text(line, ConsoleStream::Error);
}

int usage_error(std::string_view command, std::string_view message) {
    report_error(command, message);
    std::string hint = "Try 'orvane-cli ";
    if (!command.empty()) {
        hint.append(command).push_back(' ');
    }
    hint.append("--help' for more information.\n");
    write_console_text(hint, ConsoleStream::Error);
    return exit_code::error;
}

// Null means the option was not given. An option that takes no value is stored with an empty
// string, so it gives a non-null pointer. The pointer refers into the map and must not outlive it.
const std::string* ParsedArguments::value(std::string_view name) const {
    const auto found = options.find(name);
    return found == options.end() ? nullptr : &found->second;
}

std::optional<ParsedArguments> parse_arguments(std::span<const std::string> arguments,
                                               std::span<const Option> accepted,
                                               std::string& error) {
    ParsedArguments parsed;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is too short to be an option and becomes an operand, as does everything after
        // "--", a second "--" included.
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const bool is_long = argument[1] == '-';
        std::string_view name;
        std::optional<std::string> inline_value;
        const Option* option = nullptr;
        if (is_long) {
            std::string_view body = std::string_view(argument).substr(2);
            const auto equals = body.find('=');
            name = body.substr(0, equals);
            if (equals != std::string_view::npos) {
                inline_value = std::string(body.substr(equals + 1));
            }
            const auto match = std::ranges::find(accepted, name, &Option::name);
            option = match == accepted.end() ? nullptr : &*match;
        } else {
            const auto match = std::ranges::find(accepted, argument[1], &Option::short_name);
            option = match == accepted.end() ? nullptr : &*match;
            if (argument.size() > 2) {
                inline_value = argument.substr(2);
            }
        }
        // Short options cannot be bundled: if a and b take no value, -ab leaves "b" as an inline
        // value for a and is refused as unknown. A long option passes here to get its own message
        // below.
        if (option == nullptr || (!option->takes_value() && inline_value && !is_long)) {
            error = "unknown option '" + argument + "'";
            return std::nullopt;
        }
        if (!option->takes_value() && inline_value) {
            error = "option '--" + std::string(option->name) + "' takes no value";
            return std::nullopt;
        }
        std::string value;
        if (option->takes_value()) {
            if (inline_value) {
                value = *inline_value;
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like, even "--" or one starting
                // with "-"; ++i keeps the loop from reading it again.
                value = arguments[++i];
            } else {
                error = "option '" + argument + "' needs a value";
                return std::nullopt;
            }
        }
        parsed.options.insert_or_assign(std::string(option->name), std::move(value));
    }
    return parsed;
}

std::optional<ParsedArguments> start_command(const CommandTable& command,
                                             std::span<const std::string> arguments, int& exit) {
    std::vector<Option> accepted(command.options.begin(), command.options.end());
    accepted.push_back(help_option);
    std::string error;
    auto parsed = parse_arguments(arguments, accepted, error);
    if (!parsed) {
        exit = usage_error(command.name, error);
        return std::nullopt;
    }
    // Help comes before the operand count, so it works without operands, but after parsing, so an
    // unknown option beside --help is still a usage mistake.
    if (parsed->has(help_option.name)) {
        write_console_text(command_help(command));
        exit = exit_code::success;
        return std::nullopt;
    }
    // Operands are counted by the spaces between their names: "ARCHIVE FOLDER" holds one space and
    // wants two. The table must therefore put exactly one space between names and none inside a
    // name.
    const auto wanted = static_cast<std::size_t>(std::ranges::count(command.operands, ' ') + 1);
    if (parsed->operands.size() != wanted) {
        exit = usage_error(command.name, parsed->operands.size() < wanted
                                             ? "missing " + std::string(command.operands)
                                             : std::string("too many operands"));
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::chrono::milliseconds> parse_timeout(const std::string* text) {
    constexpr double default_seconds = 120;
    constexpr double most_seconds = 86400;
    double seconds = default_seconds;
    if (text != nullptr) {
        const auto [end, failure] =
            std::from_chars(text->data(), text->data() + text->size(), seconds);
        // The end test refuses trailing text such as "5s". Writing !(seconds > 0) rather than
        // seconds <= 0 also refuses "nan", which from_chars accepts and which compares false with
        // everything; "inf" fails the upper bound.
        if (failure != std::errc() || end != text->data() + text->size() || !(seconds > 0) ||
            seconds > most_seconds) {
            return std::nullopt;
        }
    }
    // The cast drops what is below a millisecond: 1.2345 seconds become 1234. The upper bound
    // keeps the product at 86400000 or less, well within long long.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}
