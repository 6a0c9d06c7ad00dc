#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An option a command accepts: "--name", optionally also "-c", with or without a value.
struct OptionRule {
    std::string_view name;
    char short_name;
    bool takes_value;
};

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
                                               std::span<const OptionRule> accepted,
                                               std::string& error);
