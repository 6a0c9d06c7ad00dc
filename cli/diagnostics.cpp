/*
 * Formats the program's error lines and flushes them to stderr; a usage mistake adds a second line
 * that points to the help.
 */
#include "cli/diagnostics.h"

#include <iostream>
#include <string>

#include "cli/exit_codes.h"
#include "cli/listing_formats.h"

void report_error(std::string_view command, std::string_view message) {
    std::string line = "orvane-cli: ";
    if (!command.empty()) {
        line.append(command).append(": ");
    }
    // Messages carry file and member names, which may hold control characters.
    line.append(with_controls_escaped(message)).push_back('\n');
    std::cerr << line << std::flush;
}

int usage_error(std::string_view command, std::string_view message) {
    report_error(command, message);
    std::string hint = "Try 'orvane-cli ";
    // With "export" the hint ends in 'export --help'; with an empty command it names the program's
    // own --help, without a doubled blank.
    if (!command.empty()) {
        hint.append(command).push_back(' ');
    }
    hint.append("--help' for more information.\n");
    std::cerr << hint << std::flush;
    return exit_code::error;
}
