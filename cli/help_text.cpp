/*
 * Turns the command tables into help texts, returned as strings for the caller to print. Usages
 * become pieces and prose becomes words, and append_wrapped lays both out within the line width.
 * Option lists first measure their labels to find a shared column for the texts. command_help and
 * program_help join usage, description, option lines and epilogue, with blank lines between these
 * blocks.
 */
#include "cli/help_text.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t line_width = 80;
// An option written wider than this stands on a line of its own, its text below it.
constexpr std::size_t widest_option_beside = 24;
constexpr std::string_view usage_start = "Usage: orvane-cli ";

// Runs of spaces give no empty words. After the last word, find gives npos, min cuts that to the
// size, and begin lands past the end, which stops the loop. A newline doesn't separate words here,
// so append_paragraphs splits at newlines first.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = std::min(text.find(' ', begin), text.size());
        if (end > begin) {
            words.emplace_back(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return words;
}

// Appends the pieces, a space between each two, to a line that holds `used` columns already,
// and ends the line. A piece that would reach beyond line_width begins a new line `indent`
// columns in; a piece is never broken.
void append_wrapped(std::string& out, const std::vector<std::string>& pieces, std::size_t used,
                    std::size_t indent) {
    // Columns are counted in bytes, which matches the screen only for ASCII text.
    std::size_t column = used;
    bool line_begun = false;
    for (const std::string& piece : pieces) {
        // The 1 is the space before the piece. At column 74 a piece of 5 ends at 80 and stays; one
        // of 6 would reach 81 and wraps. The first piece of a line is placed without this test,
        // since moving an overlong piece down would gain nothing.
        if (line_begun && column + 1 + piece.size() > line_width) {
            out.append("\n").append(indent, ' ');
            column = indent;
            line_begun = false;
        }
        if (line_begun) {
            out.push_back(' ');
            ++column;
        }
        out.append(piece);
        column += piece.size();
        line_begun = true;
    }
    out.push_back('\n');
}

// Each paragraph, ended by "\n" in `text`, wrapped, a blank line between two.
void append_paragraphs(std::string& out, std::string_view text) {
    // A "\n" at the very end adds no empty paragraph: for "a\n" begin becomes 2, the size, and the
    // loop ends. Empty text appends nothing.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        if (begin > 0) {
            out.push_back('\n');
        }
        append_wrapped(out, words_of(text.substr(begin, end - begin)), 0, 0);
        begin = end + 1;
    }
}

// The command's name, its operands and each option in brackets: "[-o OUT]", "[--no-xslt]".
std::vector<std::string> usage_pieces(const CommandTable& command) {
    std::vector<std::string> pieces{std::string(command.name)};
    for (std::string& operand : words_of(command.operands)) {
        pieces.push_back(std::move(operand));
    }
    for (const Option& option : command.options) {
        std::string piece(1, '[');
        piece.append(option.usage_spelling());
        // An option and its value form one piece, so wrapping can't part "[-o" from "OUT]".
        if (option.takes_value()) {
            piece.append(" ").append(option.value);
        }
        pieces.push_back(piece.append("]"));
    }
    return pieces;
}

// "  -o, --output=OUT", "      --no-xslt".
std::string option_label(const Option& option) {
    // Both forms are six columns wide, so the "--" of each label lines up whether or not there is
    // a short name.
    std::string label = option.short_name != '\0'
                            ? std::string{' ', ' ', '-', option.short_name, ',', ' '}
                            : std::string(6, ' ');
    label.append("--").append(option.name);
    if (option.takes_value()) {
        label.append("=").append(option.value);
    }
    return label;
}

}  // namespace

// Joins the same pieces as command_help but without wrapping, for callers that need the usage on a
// single line.
std::string command_usage(const CommandTable& command) {
    std::string usage;
    for (const std::string& piece : usage_pieces(command)) {
        usage.append(usage.empty() ? "" : " ").append(piece);
    }
    return usage;
}

std::string option_lines(std::span<const Option> options) {
    // Only labels of at most 24 columns count, so one long label doesn't push every text to the
    // right. "  -o, --output=OUT" has 18 columns; if it is the widest, texts begin at column 20.
    std::size_t widest = 0;
    for (const Option& option : options) {
        const std::size_t width = option_label(option).size();
        if (width <= widest_option_beside) {
            widest = std::max(widest, width);
        }
    }
    const std::size_t column = widest + 2;
    std::string out;
    for (const Option& option : options) {
        const std::string label = option_label(option);
        out.append(label);
        // The widest label still gets two spaces, and the subtraction can't go below zero. A
        // longer label ends its line, and its text starts at the same column on the next.
        if (label.size() <= widest) {
            out.append(column - label.size(), ' ');
        } else {
            out.append("\n").append(column, ' ');
        }
        append_wrapped(out, words_of(option.help), column, column);
    }
    return out;
}

std::string command_help(const CommandTable& command) {
    std::string out(usage_start);
    // Continuation lines start under the first operand: for "list" that is 18 + 4 + 1 = 23 columns
    // in.
    append_wrapped(out, usage_pieces(command), usage_start.size(),
                   usage_start.size() + command.name.size() + 1);
    append_paragraphs(out, command.description);
    // The help option joins a copy of the table's options, so it is listed last and its label
    // counts towards the shared column.
    std::vector<Option> options(command.options.begin(), command.options.end());
    options.push_back(help_option);
    out.append("\n").append(option_lines(options)).append("\n");
    append_paragraphs(out, command.epilogue);
    return out;
}

std::string program_help() {
    constexpr std::size_t command_indent = 2;
    constexpr std::size_t summary_indent = 6;
    std::string out(usage_start);
    out.append(program_table.operands).append("\n");
    append_paragraphs(out, program_table.description);
    out.append("\nCommands:\n");
    for (const CommandTable* command : command_tables) {
        out.append(command_indent, ' ');
        // The indent is already in `out`, so it is passed as used columns; a wrapped usage of
        // "list" goes on at column 2 + 4 + 1 = 7.
        append_wrapped(out, usage_pieces(*command), command_indent,
                       command_indent + command->name.size() + 1);
        out.append(summary_indent, ' ');
        append_wrapped(out, words_of(command->summary), summary_indent, summary_indent);
    }
    out.append("\n").append(option_lines(program_table.options)).append("\n");
    append_paragraphs(out, program_table.epilogue);
    return out;
}
