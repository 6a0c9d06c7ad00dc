#include "catalogue/stylesheet_pattern.h"

#include "base/text.h"
#include "base/utf8.h"

// A backtracking engine is quadratic on this pattern (one instruction followed by a megabyte
// of href='a' and no "?"), so the search is done by hand. What makes it linear:
// - Every start "<?" holds a "?", so the stretch between one start's target name and the first
//   "?" after it never overlaps the next start's.
// - Within that stretch only the last "href=" + quote can have a value that runs past the "?";
//   every earlier one's value ends at the latest at that last opening quote, so all of them
//   need the instruction to close exactly at the first "?".

namespace {

constexpr std::string_view target_name = "xml-stylesheet";
constexpr std::string_view pseudo_attribute = "href";
constexpr std::size_t none = std::string_view::npos;

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

// Byte length of the character at `pos` when it case-folds to `letter` (lower-case ASCII),
// otherwise 0. Of all non-ASCII characters only U+017F LATIN SMALL LETTER LONG S folds to a
// letter of "xml-stylesheet" or "href" (to "s"); the Kelvin sign folds to "k", which they lack.
std::size_t folded_length(std::string_view text, std::size_t pos, char letter) {
    if (pos < text.size() && ascii_lower(text[pos]) == letter) {
        return 1;
    }
    if (letter == 's' && text.substr(pos, 2) == "\xC5\xBF") {
        return 2;
    }
    return 0;
}

// End of `word` read at `pos` under case folding, or none.
std::size_t match_folded(std::string_view text, std::size_t pos, std::string_view word) {
    for (const char letter : word) {
        const std::size_t length = folded_length(text, pos, letter);
        if (length == 0) {
            return none;
        }
        pos += length;
    }
    return pos;
}

// Byte length of the white-space character at `pos`, or 0. Bounded even on bytes that are
// not valid UTF-8, so that the scanner can be fed arbitrary input.
std::size_t white_space_length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (pos + length > text.size()) {
        return 0;
    }
    std::size_t decoded = 0;
    return is_white_space(next_code_point(text.substr(pos, length), decoded)) ? length : 0;
}

std::size_t next_quote(std::string_view text, std::size_t from) {
    for (std::size_t pos = from; pos < text.size(); ++pos) {
        if (is_quote(text[pos])) {
            return pos;
        }
    }
    return none;
}

bool closes_instruction_at(std::string_view text, std::size_t mark) {
    return mark != none && mark + 1 < text.size() && text[mark + 1] == '>';
}

// The start of the last "href=" + quote that begins at or after `begin` and whose "=" lies
// before `before`; none if there is no such candidate.
std::size_t previous_candidate(std::string_view text, std::size_t begin, std::size_t before) {
    while (before > begin + pseudo_attribute.size()) {
        const std::size_t equals = text.rfind('=', before - 1);
        if (equals == none || equals < begin + pseudo_attribute.size()) {
            return none;
        }
        const std::size_t start = equals - pseudo_attribute.size();
        if (is_quote(text[equals + 1]) && match_folded(text, start, pseudo_attribute) == equals) {
            return start;
        }
        before = equals;
    }
    return none;
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

// The value of the instruction whose body (after the first white-space character) begins at
// `body` and whose first "?" after the target name is at `first_mark`.
std::optional<Span> instruction_value(std::string_view text, std::size_t body, std::size_t first_mark) {
    // "=" and the opening quote must both lie before the first "?".
    std::size_t candidate = previous_candidate(text, body, first_mark - 1);
    if (candidate == none) {
        return std::nullopt;
    }
    const std::size_t last_open = candidate + pseudo_attribute.size() + 1;
    const std::size_t last_close = next_quote(text, last_open + 1);
    if (last_close != none && last_close > last_open + 1) {
        const std::size_t end_mark = last_close < first_mark ? first_mark : text.find('?', last_close + 1);
        if (closes_instruction_at(text, end_mark)) {
            return Span{last_open + 1, last_close};
        }
    }
    if (!closes_instruction_at(text, first_mark)) {
        return std::nullopt;
    }
    while ((candidate = previous_candidate(text, body, candidate + pseudo_attribute.size())) != none) {
        const std::size_t open = candidate + pseudo_attribute.size() + 1;
        if (!is_quote(text[open + 1])) {
            return Span{open + 1, next_quote(text, open + 1)};
        }
    }
    return std::nullopt;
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
    std::size_t from = 0;
    while (true) {
        const std::size_t mark = text.find('?', from);
        if (mark == none) {
            return std::nullopt;
        }
        from = mark + 1;
        if (mark == 0 || text[mark - 1] != '<') {
            continue;
        }
        const std::size_t name_end = match_folded(text, mark + 1, target_name);
        if (name_end == none || name_end == text.size()) {
            continue;
        }
        const std::size_t space = white_space_length(text, name_end);
        if (space == 0) {
            continue;
        }
        const std::size_t body = name_end + space;
        const std::size_t first_mark = text.find('?', body);
        if (first_mark == none) {
            return std::nullopt;  // every later start holds a "?" itself
        }
        if (const auto value = instruction_value(text, body, first_mark)) {
            return with_line_ends_as_lf(text.substr(value->begin, value->end - value->begin));
        }
        from = first_mark;
    }
}
