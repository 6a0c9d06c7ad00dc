/*
 * Turns a command's arguments into parsed ones, or ends the command early with an exit status: 2
 * for a mistake in use, 0 once its help is printed.
 */
#include "cli/command_start.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "cli/diagnostics.h"
#include "cli/exit_codes.h"

namespace {

constexpr OptionRule help_option{"help", 'h', false};

}  // namespace

std::optional<ParsedArguments> start_command(const CommandSyntax& syntax, std::span<const std::string> arguments,
                                             int& exit) {
    std::vector<OptionRule> accepted(syntax.options.begin(), syntax.options.end());
    accepted.push_back(help_option);
    std::string error;
    auto parsed = parse_arguments(arguments, accepted, error);
    if (!parsed) {
        exit = usage_error(syntax.name, error);
        return std::nullopt;
    }
    // Asked before the operands are counted, so --help works without any.
    if (parsed->has(help_option.name)) {
        std::cout << syntax.help << std::flush;
        exit = exit_code::success;
        return std::nullopt;
    }
    // The operand names double as their count: "ARCHIVE DIR" holds one space, so two are wanted.
    // Names must therefore be parted by exactly one space.
    const auto wanted = static_cast<std::size_t>(std::ranges::count(syntax.operands, ' ') + 1);
    if (parsed->operands.size() != wanted) {
        exit = usage_error(syntax.name, parsed->operands.size() < wanted ? "missing " + std::string(syntax.operands)
                                                                         : std::string("too many operands"));
        return std::nullopt;
    }
    return parsed;
}
