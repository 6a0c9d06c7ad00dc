#pragma once

#include <span>
#include <string>

#include "cli/command_tables.h"

// The help texts, made from the command tables.

// A command's usage after "orvane-cli ", on one line: "list SOURCE [--json] [--password-file
// FILE]".
std::string command_usage(const CommandTable& command);

// The options, one after another, each with its text beside it, wrapped to the width of a
// terminal: "  -o, --output=OUT  write the page ...".
std::string option_lines(std::span<const Option> options);

// What `orvane-cli COMMAND --help` prints.
std::string command_help(const CommandTable& command);

// What `orvane-cli --help` prints: the program's usage, each command's usage and what it does,
// the program's options.
std::string program_help();
