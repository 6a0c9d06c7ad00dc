#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/command_line.h"

// What every command does first: reads its arguments (it accepts -h/--help besides
// `options`), prints its help, or reports a usage mistake.
struct CommandSyntax {
    std::string_view name;                 // "list"
    std::span<const OptionRule> options;
    std::string_view help;
    std::string_view operands;             // "SOURCE", "ARCHIVE DIR": how many and how called
};

// The arguments when the command goes on; nullopt with `exit` set when it is done already.
std::optional<ParsedArguments> start_command(const CommandSyntax& syntax, std::span<const std::string> arguments,
                                             int& exit);
