/*
 * Splits the attributes of an HTML tag, decodes their values and writes text back as a quoted
 * value. read_tag_attributes records a value only as offsets into the text it scanned, with its
 * references unresolved; the raw value has to be cut from that same text before attribute_text can
 * decode it. find_attribute returns a pointer into the Tag, which is valid only while that
 * attribute list lives unchanged.
 */
#include "preview/html_tags.h"

#include <array>
#include <cstdint>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"

namespace {

std::size_t skip_html_spaces(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_html_space(text[pos])) {
        ++pos;
    }
    return pos;
}

// The named character references that stand for an ASCII character: every other one stands
// for characters beyond ASCII. Those also read without ";" in an attribute are marked.
struct NamedReference {
    std::string_view name;
    std::string_view text;
    bool without_semicolon = false;
};
// Names are matched with their case, so a name valid in two spellings has two entries.
constexpr std::array<NamedReference, 46> ascii_references{{
    {"amp", "&", true},    {"AMP", "&", true},
    {"lt", "<", true},     {"LT", "<", true},
    {"gt", ">", true},     {"GT", ">", true},
    {"quot", "\"", true},  {"QUOT", "\"", true},
    {"apos", "'"},         {"Tab", "\t"},
    {"NewLine", "\n"},     {"excl", "!"},
    {"num", "#"},          {"dollar", "$"},
    {"percnt", "%"},       {"lpar", "("},
    {"rpar", ")"},         {"ast", "*"},
    {"midast", "*"},       {"plus", "+"},
    {"comma", ","},        {"period", "."},
    {"sol", "/"},          {"colon", ":"},
    {"semi", ";"},         {"equals", "="},
    {"quest", "?"},        {"commat", "@"},
    {"lsqb", "["},         {"lbrack", "["},
    {"bsol", "\\"},        {"rsqb", "]"},
    {"rbrack", "]"},       {"Hat", "^"},
    {"lowbar", "_"},       {"UnderBar", "_"},
    {"grave", "`"},        {"DiacriticalGrave", "`"},
    {"lcub", "{"},         {"lbrace", "{"},
    {"verbar", "|"},       {"vert", "|"},
    {"VerticalLine", "|"}, {"rcub", "}"},
    {"rbrace", "}"},       {"fjlig", "fj"},
}};

bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `c` must be a digit of the base being read. Letters come after '9' in ASCII, so one comparison
// separates them: 'b' gives 1 + 10 = 11.
unsigned hex_value(char c) {
    return c <= '9' ? unsigned(c - '0') : unsigned(ascii_lower(c) - 'a' + 10);
}

// A numeric reference at `pos` ("&#…"): the code point and the end, or nothing.
std::pair<std::uint32_t, std::size_t> numeric_reference(std::string_view value, std::size_t pos) {
    std::size_t digits = pos + 2;
    const bool hex = digits < value.size() && (value[digits] == 'x' || value[digits] == 'X');
    digits += hex ? 1 : 0;
    std::uint32_t code = 0;
    std::size_t end = digits;
    while (end < value.size() &&
           (hex ? is_hex_digit(value[end]) : (value[end] >= '0' && value[end] <= '9'))) {
        // Capped at 0x110000, one past the last code point, so a long run of digits cannot wrap
        // round to a valid code: even the cap times 16 plus 15 fits in 32 bits.
        code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + hex_value(value[end]), 0x110000);
        ++end;
    }
    // An end of 0 means no digits were found; a real end is at least pos + 3. For "&#65;" at 0 the
    // digits end at 4, and the semicolon makes the returned end 5.
    if (end == digits) {
        return {0, 0};
    }
    // Zero, surrogates and values beyond Unicode become U+FFFD, the replacement character.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    return {code, end < value.size() && value[end] == ';' ? end + 1 : end};
}

}  // namespace

// `pos` must lie past the tag name, which would otherwise be read as an attribute. `end` is the
// offset after the closing bracket, or npos when the text runs out first, even inside a quoted
// value; attributes completed before that stay in the list.
Tag read_tag_attributes(std::string_view text, std::size_t pos) {
    Tag tag;
    while (true) {
        pos = skip_html_spaces(text, pos);
        if (pos < text.size() && text[pos] == '/') {
            ++pos;
            continue;
        }
        if (pos >= text.size()) {
            tag.end = std::string_view::npos;
            return tag;
        }
        if (text[pos] == '>') {
            tag.end = pos + 1;
            return tag;
        }
        // The character here is no space, slash or closing bracket, so the loop takes at least one
        // and the scan moves on. An equals sign belongs to the name only in first place: "=a=b" is
        // the name "=a" with the value "b".
        const std::size_t name_begin = pos;
        while (pos < text.size() && !is_html_space(text[pos]) && text[pos] != '/' &&
               text[pos] != '>' && (text[pos] != '=' || pos == name_begin)) {
            ++pos;
        }
        Attribute attribute{text.substr(name_begin, pos - name_begin)};
        const std::size_t after_name = skip_html_spaces(text, pos);
        if (after_name < text.size() && text[after_name] == '=') {
            pos = skip_html_spaces(text, after_name + 1);
            if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
                const std::size_t close = text.find(text[pos], pos + 1);
                if (close == std::string_view::npos) {
                    tag.end = std::string_view::npos;
                    return tag;
                }
                attribute.value_begin = pos + 1;
                attribute.value_end = close;
                pos = close + 1;
            } else {
                attribute.value_begin = pos;
                // A slash does not end an unquoted value, so paths stay whole.
                while (pos < text.size() && !is_html_space(text[pos]) && text[pos] != '>') {
                    ++pos;
                }
                attribute.value_end = pos;
            }
        }
        tag.attributes.push_back(attribute);
    }
}

// Repeated attributes are all kept in the list; the first one wins. Null when there is none.
const Attribute* find_attribute(const Tag& tag, std::string_view name) {
    for (const Attribute& attribute : tag.attributes) {
        if (equals_ignoring_ascii_case(attribute.name, name)) {
            return &attribute;
        }
    }
    return nullptr;
}

std::string attribute_text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t pos = 0; pos < value.size();) {
        const std::size_t amp = value.find('&', pos);
        // Without a further ampersand `amp` is npos, and substr cuts the oversized length down to
        // the rest of the value.
        out.append(value.substr(pos, amp - pos));
        if (amp == std::string_view::npos) {
            break;
        }
        pos = amp + 1;
        if (pos < value.size() && value[pos] == '#') {
            if (const auto [code, end] = numeric_reference(value, amp); end != 0) {
                append_utf8(out, code);
                pos = end;
                continue;
            }
        }
        std::size_t name_end = pos;
        while (name_end < value.size() && is_ascii_alphanumeric(value[name_end])) {
            ++name_end;
        }
        const std::string_view name = value.substr(pos, name_end - pos);
        const bool semicolon = name_end < value.size() && value[name_end] == ';';
        // The empty name keeps "&;" as it stands, instead of treating it as an unknown reference.
        if (name.empty() || !semicolon) {
            // Without ";" only the legacy names count, and not before "=" or a letter.
            const NamedReference* legacy = nullptr;
            for (const NamedReference& reference : ascii_references) {
                if (reference.without_semicolon && name.starts_with(reference.name) &&
                    (legacy == nullptr || reference.name.size() > legacy->name.size())) {
                    legacy = &reference;
                }
            }
            // "&lt" at the end of the value or before a space is decoded, but in "&lt=1" or "&lty"
            // the ampersand stays literal. That keeps query strings intact, where an ampersand
            // merely starts the next parameter. Only the ampersand is consumed then, and the next
            // round copies what follows it.
            const std::size_t after = pos + (legacy != nullptr ? legacy->name.size() : 0);
            if (legacy != nullptr &&
                !(after < value.size() &&
                  (value[after] == '=' || is_ascii_alphanumeric(value[after])))) {
                out += legacy->text;
                pos = after;
            } else {
                out += '&';
            }
            continue;
        }
        const NamedReference* named = nullptr;
        for (const NamedReference& reference : ascii_references) {
            if (reference.name == name) {
                named = &reference;
            }
        }
        if (named != nullptr) {
            out += named->text;
        } else {
            // A name ended by a semicolon but absent from the table, whether HTML knows it or not,
            // becomes a single U+FFFD.
            append_utf8(out, 0xFFFD);
        }
        pos = name_end + 1;
    }
    return out;
}

// The value is delimited by double quotes, so single quotes can stay. Escaping ampersands keeps
// text that already looks like a reference literal, and attribute_text turns what stands between
// the quotes back into `text`.
std::string quoted_attribute_value(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}
