// Writes orvane-cli's man page: the template with each command's synopsis, heading and
// options, and the program's options, filled in from the command tables, and the version.
//   orvane-cli-manual TEMPLATE OUTPUT VERSION
// A template line `.\" @synopsis NAME`, `.\" @heading NAME` or `.\" @options NAME` stands
// for that part of command NAME (`orvane-cli` for the program's options); each part of each
// table must stand in the template once, so no option can be left out of the page.

#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <span>
#include <string_view>

#include "cli/command_tables.h"
#include "cli/help_text.h"

namespace {

constexpr std::string_view marker_start = ".\\\" @";
constexpr std::string_view program_marker_name = "orvane-cli";
constexpr std::string_view version_placeholder = "@PROJECT_VERSION@";

// Text for roff: a hyphen as the minus sign of options and names, "\-".
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '-') {
            out.append("\\-");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string synopsis(const CommandTable& command) {
    std::string out = ".B orvane-cli " + std::string(command.name) + "\n.I " +
                      std::string(command.operands) + "\n";
    for (const Option& option : command.options) {
        out.append(".RB [ ").append(roff(option.usage_spelling()));
        if (option.takes_value()) {
            out.append("\n.IR ").append(option.value);
        }
        out.append(" ]\n");
    }
    return out;
}

// The tag of an option's paragraph: "\-o OUT, \-\-output=OUT" set in bold and italics.
std::string option_tag(const Option& option) {
    const std::string long_form = roff("--" + std::string(option.name));
    if (!option.takes_value()) {
        return option.short_name == '\0'
                   ? ".B " + long_form
                   : ".BR \\-" + std::string{option.short_name} + " \", \" " + long_form;
    }
    const std::string value(option.value);
    if (option.short_name == '\0') {
        return ".BI " + long_form + "= " + value;
    }
    return ".BI \\-" + std::string{option.short_name} + " \" " + value + "\" \"\\fR, \\fP" +
           long_form + "=\" " + value;
}

std::string options(std::span<const Option> options) {
    std::string out;
    for (const Option& option : options) {
        out.append(".TP\n").append(option_tag(option)).append("\n");
        out.append(option.manual).append("\n");
    }
    return out;
}

// What each marker line stands for, by its text after the marker's start.
std::map<std::string, std::string, std::less<>> parts() {
    std::map<std::string, std::string, std::less<>> parts;
    parts.emplace("options " + std::string(program_marker_name), options(program_table.options));
    for (const CommandTable* command : command_tables) {
        const std::string name(command->name);
        parts.emplace("synopsis " + name, synopsis(*command));
        parts.emplace("heading " + name, ".SS " + roff(command_usage(*command)) + "\n");
        parts.emplace("options " + name, options(command->options));
    }
    return parts;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

int fail(const std::string& message) {
    std::cerr << "orvane-cli-manual: " << message << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return fail("usage: orvane-cli-manual TEMPLATE OUTPUT VERSION");
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        return fail(std::string("cannot read ") + argv[1]);
    }
    auto unplaced = parts();
    std::string page;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(marker_start)) {
            page.append(line).push_back('\n');
            continue;
        }
        const auto part = unplaced.find(std::string_view(line).substr(marker_start.size()));
        if (part == unplaced.end()) {
            return fail("unknown or repeated part: " + line);
        }
        page.append(part->second);
        unplaced.erase(part);
    }
    if (!unplaced.empty()) {
        return fail("the template has no place for: " + unplaced.begin()->first);
    }
    replace_all(page, version_placeholder, argv[3]);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        return fail(std::string("cannot write ") + argv[2]);
    }
    return 0;
}
