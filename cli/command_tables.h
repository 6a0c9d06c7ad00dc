#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

// What orvane-cli and each of its commands accept, and what they tell of it: one table per
// command, from which come the parsing of its arguments, its --help, the program's --help and
// the man page. Plain data over the standard library only, so that the man page's generator,
// a program of the build machine, is built from the same tables when the program is
// cross-built.

// An option: "--name", optionally also "-c", with or without a value.
struct Option {
    std::string_view name;    // "output": written --output
    char short_name = '\0';   // 'o': also written -o; '\0' for none
    std::string_view value;   // "OUT": what its value is called; empty when it takes none
    std::string_view help;    // its text in --help, on one line (wrapped when printed)
    std::string_view manual;  // its paragraph in the man page, in roff

    bool takes_value() const { return !value.empty(); }
    // "--output", or "-o" where there is a short form: how a usage line writes it.
    std::string usage_spelling() const;
};

// A command, or the program itself: its name and operands, the texts of its --help around
// the options, and the options. The texts around the options are paragraphs, each ended by
// "\n", printed wrapped with a blank line between two.
struct CommandTable {
    std::string_view name;            // "list"; empty for the program
    std::string_view operands;        // "SOURCE", "ARCHIVE DIR": how many and how called
    std::string_view summary;         // what the command does, in the program's --help
    std::string_view description;     // --help's paragraphs between the usage line and the options
    std::span<const Option> options;  // a command's without -h/--help, which every one takes
    std::string_view epilogue;        // --help's paragraphs after the options
};

extern const Option help_option;

// The program before any command: -h/--help and --version.
extern const CommandTable program_table;

extern const CommandTable list_table;
extern const CommandTable render_table;
extern const CommandTable extract_table;
extern const CommandTable export_table;

// The commands in the order the help and the man page present them.
extern const std::array<const CommandTable*, 4> command_tables;

// The option that carries the password of an encrypted archive: list, extract and export.
extern const Option password_file_option;
