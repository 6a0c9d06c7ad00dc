/*
 * Finds the resource URLs in CSS text and lets a callback replace them, while the text outside the
 * replaced ranges is copied byte for byte. One forward pass recognises comments, strings,
 * at-keywords, names and brackets, and the small consumers decode a token and return the position
 * just past it. A stack of open functions and blocks, together with a flag set by an @import,
 * decides whether a string is a URL. Replacements are written as quoted strings, so the callback's
 * text needs no escaping of its own.
 */
#include "preview/style_urls.h"

#include <array>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace {

// Functions whose string arguments are fetched.
constexpr std::array<std::string_view, 6> url_functions{
    "url", "src", "image-set", "-webkit-image-set", "image", "-moz-image-set"};

bool is_css_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_name_start(char c) {
    // Each byte of a multi-byte UTF-8 character counts as a name byte, so such names pass through
    // whole. The cast matters where char is signed, as those bytes would otherwise compare as
    // negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-';
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_newline(char c) {
    return c == '\n' || c == '\r' || c == '\f';
}

// A backslash at `pos` that starts an escape.
bool starts_escape(std::string_view css, std::size_t pos) {
    return pos + 1 < css.size() && css[pos] == '\\' && !is_newline(css[pos + 1]);
}

bool starts_name(std::string_view css, std::size_t pos) {
    if (pos >= css.size()) {
        return false;
    }
    if (css[pos] == '-') {
        return pos + 1 < css.size() &&
               (is_name_start(css[pos + 1]) || css[pos + 1] == '-' || starts_escape(css, pos + 1));
    }
    return is_name_start(css[pos]) || starts_escape(css, pos);
}

// The escape at `pos` (after its backslash check) appended to `out`; returns its end.
std::size_t consume_escape(std::string_view css, std::size_t pos, std::string& out) {
    ++pos;  // the backslash
    // Only a string can get here with a backslash as the last byte; names and unquoted URLs check
    // starts_escape first.
    if (pos >= css.size()) {
        append_utf8(out, 0xFFFD);
        return pos;
    }
    if (!is_hex_digit(css[pos])) {
        // For a character beyond ASCII this takes only its first byte; the caller's loop then
        // copies the others as ordinary bytes.
        out += css[pos];
        return pos + 1;
    }
    char32_t code = 0;
    std::size_t end = pos;
    // At most six digits belong to an escape: "\000026B" gives U+0026 and leaves the "B" as text.
    // Six digits also cannot overflow the code.
    while (end < css.size() && end - pos < 6 && is_hex_digit(css[end])) {
        code = code * 16 + static_cast<char32_t>(
                               css[end] <= '9' ? css[end] - '0' : ascii_lower(css[end]) - 'a' + 10);
        ++end;
    }
    // One blank after the digits ends the escape and belongs to it, with CR LF counting as one; a
    // second blank is ordinary text.
    if (end < css.size() && is_css_space(css[end])) {
        end += css[end] == '\r' && end + 1 < css.size() && css[end + 1] == '\n' ? 2 : 1;
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    append_utf8(out, code);
    return end;
}

// A name at `pos`, decoded; returns its end.
std::size_t consume_name(std::string_view css, std::size_t pos, std::string& name) {
    while (pos < css.size()) {
        if (is_name_char(css[pos])) {
            name += css[pos++];
        } else if (starts_escape(css, pos)) {
            pos = consume_escape(css, pos, name);
        } else {
            break;
        }
    }
    return pos;
}

// The string whose quote is at `pos`, decoded; returns its end (a bad string ends before
// its newline).
std::size_t consume_string(std::string_view css, std::size_t pos, std::string& value) {
    const char quote = css[pos++];
    while (pos < css.size()) {
        const char c = css[pos];
        if (c == quote) {
            return pos + 1;
        }
        if (is_newline(c)) {
            return pos;
        }
        if (c == '\\') {
            // A backslash before a newline continues the string on the next line and adds nothing
            // to the value.
            if (pos + 1 < css.size() && is_newline(css[pos + 1])) {
                pos += css[pos + 1] == '\r' && pos + 2 < css.size() && css[pos + 2] == '\n' ? 3 : 2;
            } else {
                pos = consume_escape(css, pos, value);
            }
            continue;
        }
        value += c;
        ++pos;
    }
    return pos;
}

// The rest of an unquoted url( whose text starts at `pos`, decoded; returns its end, past
// its ")". A bad URL is consumed as the browser consumes it, and never fetched.
std::size_t consume_url(std::string_view css, std::size_t pos, std::string& value) {
    while (pos < css.size()) {
        const char c = css[pos];
        if (c == ')') {
            return pos + 1;
        }
        if (c == '\\' && starts_escape(css, pos)) {
            pos = consume_escape(css, pos, value);
            continue;
        }
        value += c;
        ++pos;
    }
    return pos;
}

// The trailing space ends each hex escape, so a following letter or digit is not read as part of
// it: a"b becomes "a\22 b".
std::string quoted(std::string_view url) {
    std::string out = "\"";
    for (const char c : url) {
        if (c == '"' || c == '\\' || is_newline(c)) {
            out += "\\";
            static constexpr char hex[] = "0123456789abcdef";
            out += hex[static_cast<unsigned char>(c) >> 4];
            out += hex[static_cast<unsigned char>(c) & 0xF];
            out += ' ';
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_css_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_css_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string rewrite_style_urls(std::string_view css, const UrlRewrite& rewrite) {
    std::string out;
    std::size_t copied = 0;
    // Ranges must come in ascending order without overlapping, since the text from `copied` up to
    // `begin` is appended first.
    const auto replace = [&](std::size_t begin, std::size_t end, std::string_view text) {
        out.append(css, copied, begin - copied).append(text);
        copied = end;
    };
    // The open functions and blocks, innermost last: a function by its lower-case name, a
    // block by its opening character.
    std::vector<std::string> open;
    bool after_import = false;
    for (std::size_t pos = 0; pos < css.size();) {
        const char c = css[pos];
        if (css.substr(pos).starts_with("/*")) {
            const std::size_t end = css.find("*/", pos + 2);
            pos = end == std::string_view::npos ? css.size() : end + 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            std::string value;
            const std::size_t end = consume_string(css, pos, value);
            bool is_url = after_import;
            for (const std::string_view function : url_functions) {
                // Only the innermost entry counts: in image-set("a.png" type("image/png")) the
                // first string is a URL, the second is not, because "type" is on top by then.
                is_url = is_url || (!open.empty() && open.back() == function);
            }
            if (is_url) {
                if (const std::optional<std::string> url = rewrite(value)) {
                    replace(pos, end, quoted(*url));
                }
            }
            after_import = false;
            pos = end;
            continue;
        }
        if (c == '@' && starts_name(css, pos + 1)) {
            std::string name;
            pos = consume_name(css, pos + 1, name);
            // Any other at-keyword clears the flag.
            after_import = equals_ignoring_ascii_case(name, "import");
            continue;
        }
        if (starts_name(css, pos)) {
            std::string name;
            // The name is taken whole and decoded, so "myurl(" does not match "url", while
            // "u\72l(" does.
            const std::size_t name_end = consume_name(css, pos, name);
            if (name_end >= css.size() || css[name_end] != '(') {
                pos = name_end;
                continue;
            }
            for (char& letter : name) {
                letter = ascii_lower(letter);
            }
            std::size_t arguments = name_end + 1;
            while (arguments < css.size() && is_css_space(css[arguments])) {
                ++arguments;
            }
            // With a quote after the blanks, url( is pushed like any other function and the string
            // branch handles its argument.
            if (name == "url" &&
                (arguments >= css.size() || (css[arguments] != '"' && css[arguments] != '\''))) {
                std::string value;
                const std::size_t end = consume_url(css, arguments, value);
                if (const std::optional<std::string> url = rewrite(trimmed(value))) {
                    // The range runs from the function's name past its ")", so both are written
                    // again.
                    replace(pos, end, "url(" + quoted(*url) + ")");
                }
                // Nothing was pushed for this function, as its ")" is already consumed.
                pos = end;
                continue;
            }
            open.push_back(std::move(name));
            pos = name_end + 1;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            // A plain bracket hides the function around it, so a string directly inside it is not
            // taken for that function's argument.
            open.emplace_back(1, c);
        } else if ((c == ')' || c == ']' || c == '}') && !open.empty()) {
            open.pop_back();
        }
        if (c == ';' || c == '{' || c == '}') {
            after_import = false;
        }
        ++pos;
    }
    // A replacement always ends past position 0, so zero means that none was made.
    if (copied == 0) {
        return std::string(css);
    }
    out.append(css, copied, std::string_view::npos);
    return out;
}
