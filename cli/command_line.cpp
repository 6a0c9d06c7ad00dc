/*
 * Sorts raw arguments into operands and options by the caller's rules and does nothing more: it
 * prints nothing, has no option of its own and leaves the number of operands to the caller. The
 * first mistake ends the parse with `error` set, and what was read up to then is dropped. Options
 * are stored by long name whichever form was typed, so value() has to be asked for the long name.
 */
#include "cli/command_line.h"

#include <algorithm>

const std::string* ParsedArguments::value(std::string_view name) const {
    const auto found = options.find(name);
    return found == options.end() ? nullptr : &found->second;
}

std::optional<ParsedArguments> parse_arguments(std::span<const std::string> arguments,
                                               std::span<const OptionRule> accepted,
                                               std::string& error) {
    ParsedArguments parsed;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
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
        const OptionRule* option = nullptr;
        if (is_long) {
            std::string_view body = std::string_view(argument).substr(2);
            // Only the first "=" splits: --name=a=b has the value "a=b", and --name= has an empty
            // value that still counts as given.
            const auto equals = body.find('=');
            name = body.substr(0, equals);
            if (equals != std::string_view::npos) {
                inline_value = std::string(body.substr(equals + 1));
            }
            const auto match = std::ranges::find(accepted, name, &OptionRule::name);
            option = match == accepted.end() ? nullptr : &*match;
        } else {
            const auto match = std::ranges::find(accepted, argument[1], &OptionRule::short_name);
            option = match == accepted.end() ? nullptr : &*match;
            // Everything after the letter is the value, an "=" included: -c=x gives "=x".
            if (argument.size() > 2) {
                inline_value = argument.substr(2);
            }
        }
        if (option == nullptr || (!option->takes_value && inline_value && !is_long)) {
            error = "unknown option '" + argument + "'";
            return std::nullopt;
        }
        if (!option->takes_value && inline_value) {
            error = "option '--" + std::string(option->name) + "' takes no value";
            return std::nullopt;
        }
        std::string value;
        if (option->takes_value) {
            // An inline value leaves the next argument alone, so in "--name=a b" the b is read as
            // an operand.
            if (inline_value) {
                value = *inline_value;
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                error = "option '" + argument + "' needs a value";
                return std::nullopt;
            }
        }
        // Options without a value are stored too, with an empty string, so that has() finds them.
        parsed.options.insert_or_assign(std::string(option->name), std::move(value));
    }
    return parsed;
}
