#include "catalogue/stylesheet_pattern.h"

#include <re2/re2.h>

#include <cstdio>

#include "base/text.h"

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

}  // namespace

std::optional<std::string> find_stylesheet_reference(std::string_view text) {
    // CR and LF belong to the same classes of the pattern, so the match is the same on the
    // text as it stands; only the value is normalised.
    re2::StringPiece value;
    if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), instruction_pattern(),
                           &value)) {
        return std::nullopt;
    }
    return with_line_ends_as_lf(std::string_view(value.data(), value.size()));
}
