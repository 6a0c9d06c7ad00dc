#include "catalogue/stylesheet_pattern.h"

#include <re2/re2.h>

#include <cstdio>

#include "base/text.h"
#include "base/utf8.h"

// RE2 runs the pattern as an automaton, so the search is linear in the text whatever it
// holds (a backtracking engine is quadratic here: one instruction followed by a megabyte of
// href='a' and no "?"), and its (?i) is Unicode simple case folding, U+017F LONG S for "s"
// included. Its submatch is the leftmost, greedy reading a backtracking engine gives.

namespace {

std::string code_point(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "\\x{%X}", static_cast<unsigned>(c));
    return text;
}

// The shared white-space set as an RE2 character class, taken from its one definition.
std::string white_space_class() {
    std::string pattern = "[";
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (!is_white_space(c)) {
            continue;
        }
        const char32_t first = c;
        while (c < 0x10FFFF && is_white_space(c + 1)) {
            ++c;
        }
        pattern += code_point(first);
        if (c != first) {
            pattern += "-" + code_point(c);
        }
    }
    return pattern + "]";
}

const RE2& instruction_pattern() {
    static const RE2 pattern("(?i)<\\?xml-stylesheet" + white_space_class() +
                             "+[^?]*href=[\"']([^\"']+)[\"'][^?]*\\?>");
    return pattern;
}

std::string with_line_ends_as_lf(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r') {
            result += '\n';
            if (i + 1 < value.size() && value[i + 1] == '\n') {
                ++i;
            }
        } else {
            result += value[i];
        }
    }
    return result;
}

// Whether the pseudo-attribute alternate reads "yes", its pseudo-attributes read as the
// xml-stylesheet instruction writes them: name, "=", a value in quotes of one kind, each after
// white space; reading stops at the first that does not read so.
bool is_alternate(std::string_view text) {
    std::size_t pos = 2;  // past "<?"
    const auto at_white_space = [&] {
        std::size_t next = pos;
        return is_white_space(next_code_point(text, next));
    };
    while (pos < text.size() && !at_white_space()) {
        next_code_point(text, pos);  // the target name
    }
    const auto skip_white_space = [&] {
        while (pos < text.size() && at_white_space()) {
            next_code_point(text, pos);
        }
    };
    while (true) {
        skip_white_space();
        const std::size_t name_begin = pos;
        while (pos < text.size() && text[pos] != '=' && !at_white_space()) {
            next_code_point(text, pos);
        }
        const std::string_view name = text.substr(name_begin, pos - name_begin);
        skip_white_space();
        if (pos >= text.size() || text[pos] != '=') {
            return false;
        }
        ++pos;
        skip_white_space();
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) {
            return false;
        }
        const std::size_t close = text.find(text[pos], pos + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        if (name == "alternate") {
            return text.substr(pos + 1, close - pos - 1) == "yes";
        }
        pos = close + 1;
    }
}

}  // namespace

std::optional<StylesheetInstruction> read_stylesheet_instruction(std::string_view text) {
    // CR and LF belong to the same classes of the pattern, so the match is the same on the
    // text as it stands; only the value is normalised.
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece value;
    if (!RE2::Consume(&input, instruction_pattern(), &value)) {
        return std::nullopt;
    }
    return StylesheetInstruction{with_line_ends_as_lf(std::string_view(value.data(), value.size())),
                                 is_alternate(text)};
}
