/*
 * Edits the serialized result of a transformation in place so that it can be shown as a UTF-8
 * page: drops the encoding from an XML declaration, rewrites charset names in meta tags, renames
 * attributes that make the browser open connections, and adds an html and body shell where none is
 * found. The two tag scanners first collect offsets into the unchanged text and then build the new
 * text in one pass, so no edit shifts an offset still to be used. The functions share no state.
 * Removing the XML declaration's encoding must come before the shell is added, because it looks
 * only at the very start of the text.
 */
#include "preview/xslt_route_output.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "preview/html_tags.h"

namespace {

constexpr std::string_view utf8_name = "UTF-8";

// Tries the needle at each position. The bound is written as a sum so that a needle longer than
// the text simply gives npos instead of wrapping below zero.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle) {
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (starts_with_ignoring_ascii_case(text.substr(i), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Returns the text's size when only white space is left, so callers must check the result before
// indexing with it.
std::size_t skip(std::string_view text, std::size_t pos, bool (*is_space)(char)) {
    while (pos < text.size() && is_space(text[pos])) {
        ++pos;
    }
    return pos;
}

// A half-open range of offsets into the whole page, not into the attribute value. An empty range
// is valid and means that the name is inserted there, as for charset="".
struct Replacement {
    std::size_t begin;
    std::size_t end;
};

// Where the encoding name stands in a Content-Type value such as "text/html; charset=Shift_JIS".
std::optional<Replacement> charset_in_content(std::string_view text, const Attribute& content) {
    const std::string_view value =
        text.substr(content.value_begin, content.value_end - content.value_begin);
    const std::size_t key = find_ignoring_case(value, "charset");
    if (key == std::string_view::npos) {
        return std::nullopt;
    }
    // 7 is the length of "charset". In "text/html; charset=Shift_JIS" the key is found at 11, the
    // "=" at 18, and the name spans 19 to 28.
    std::size_t pos = skip(value, key + 7, is_html_space);
    if (pos >= value.size() || value[pos] != '=') {
        return std::nullopt;
    }
    pos = skip(value, pos + 1, is_html_space);
    // An opening quote is stepped over so that it stays in the page; the loop below stops before
    // the closing one.
    if (pos < value.size() && (value[pos] == '"' || value[pos] == '\'')) {
        ++pos;
    }
    std::size_t end = pos;
    while (end < value.size() && !is_html_space(value[end]) && value[end] != ';' &&
           value[end] != '"' && value[end] != '\'') {
        ++end;
    }
    // Positions so far count from the start of the value; adding value_begin makes them page
    // offsets.
    return Replacement{content.value_begin + pos, content.value_begin + end};
}

// Appends ranges in ascending order and without overlap, which declare_utf8_charset needs for
// copying the text between them.
void collect_charset_declarations(std::string_view text, std::vector<Replacement>& found) {
    static constexpr std::string_view meta = "<meta";
    // Pages run to many megabytes: tags are found at memchr speed, then compared.
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos;
         pos = text.find('<', pos + 1)) {
        const std::size_t name_end = pos + meta.size();
        // Most tags are told apart by their first letter, without a call.
        if (pos + 1 == text.size() || ascii_lower(text[pos + 1]) != 'm' ||
            !starts_with_ignoring_ascii_case(text.substr(pos), meta) ||
            (name_end < text.size() && !is_html_space(text[name_end]) && text[name_end] != '/' &&
             text[name_end] != '>')) {
            continue;
        }
        const Tag tag = read_tag_attributes(text, name_end);
        // The tag never closes, so no complete tag can follow it; the declarations found before it
        // are kept.
        if (tag.end == std::string_view::npos) {
            return;
        }
        std::optional<Replacement> charset;
        // A charset attribute takes precedence; http-equiv and content are consulted only when the
        // tag has none.
        if (const Attribute* attribute = find_attribute(tag, "charset")) {
            charset = Replacement{attribute->value_begin, attribute->value_end};
        } else if (const Attribute* http_equiv = find_attribute(tag, "http-equiv");
                   http_equiv != nullptr &&
                   equals_ignoring_ascii_case(
                       text.substr(http_equiv->value_begin,
                                   http_equiv->value_end - http_equiv->value_begin),
                       "content-type")) {
            if (const Attribute* content = find_attribute(tag, "content")) {
                charset = charset_in_content(text, *content);
            }
        }
        // Names that are already UTF-8 in any letter case are left out, so a page with nothing to
        // change is never copied.
        if (charset && !equals_ignoring_ascii_case(
                           text.substr(charset->begin, charset->end - charset->begin), utf8_name)) {
            found.push_back(*charset);
        }
        // The loop searches from pos + 1, so this resumes exactly at tag.end and a "<" inside an
        // attribute value is not taken for a tag.
        pos = tag.end - 1;
    }
}

// An attribute value as the browser reads it, as far as keywords go: numeric character
// references decoded (other characters beyond ASCII become '?'), &Tab; and &NewLine; as the
// white space they stand for, ASCII letters in lower case. No other named reference stands
// for a letter or "-".
std::string keyword_value(std::string_view value) {
    // For example "&#82;efresh" becomes "refresh": 82 is "R", which is then lowered. "&#x72;"
    // gives "r" as well.
    std::string out;
    for (std::size_t pos = 0; pos < value.size();) {
        if (value[pos] == '&' && pos + 1 < value.size() && value[pos + 1] == '#') {
            std::size_t digits = pos + 2;
            const bool hex =
                digits < value.size() && (value[digits] == 'x' || value[digits] == 'X');
            digits += hex ? 1 : 0;
            unsigned long code = 0;
            std::size_t end = digits;
            while (end < value.size() &&
                   (std::isdigit(static_cast<unsigned char>(value[end])) != 0 ||
                    (hex && std::isxdigit(static_cast<unsigned char>(value[end])) != 0))) {
                // Capping at one past the last Unicode code point at every digit keeps a long run
                // of digits from overflowing and wrapping round to an ASCII letter.
                code = std::min(code * (hex ? 16 : 10) +
                                    static_cast<unsigned long>(
                                        std::isdigit(static_cast<unsigned char>(value[end])) != 0
                                            ? value[end] - '0'
                                            : ascii_lower(value[end]) - 'a' + 10),
                                0x110000ul);
                ++end;
            }
            // Without digits, as in "&#;", this is no reference and the "&" is copied as it
            // stands. The closing ";" is optional.
            if (end > digits) {
                out.push_back(code < 0x80 ? ascii_lower(static_cast<char>(code)) : '?');
                pos = end < value.size() && value[end] == ';' ? end + 1 : end;
                continue;
            }
        }
        if (starts_with_ignoring_ascii_case(value.substr(pos), "&tab;") ||
            starts_with_ignoring_ascii_case(value.substr(pos), "&newline;")) {
            out.push_back(' ');
            pos = value.find(';', pos) + 1;
            continue;
        }
        out.push_back(ascii_lower(value[pos]));
        ++pos;
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t begin = skip(text, 0, is_html_space);
    std::size_t end = text.size();
    while (end > begin && is_html_space(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Compares whole words separated by white space, so "preconnected" does not match "preconnect".
// The comparison is exact in case and relies on keyword_value having lowered the list.
bool has_token(std::string_view list, std::string_view token) {
    for (std::size_t pos = skip(list, 0, is_html_space); pos < list.size();) {
        std::size_t end = pos;
        while (end < list.size() && !is_html_space(list[end])) {
            ++end;
        }
        if (list.substr(pos, end - pos) == token) {
            return true;
        }
        pos = skip(list, end, is_html_space);
    }
    return false;
}

// The attributes through which a page makes the browser reach a server on its own although
// the page's policy forbids every request: a refresh (or any other order a <meta> gives,
// but the content type), a preconnect or DNS prefetch, and a frame's source (the browser
// opens a connection before it checks the policy).
struct NetworkOrder {
    std::string_view element;
    std::string_view attribute;
    bool (*given)(std::string_view value);  // on the value as keyword_value reads it
};
// One entry per element: disarm_network_orders stops at the first entry whose element matches, so
// a second entry for the same element would not be reached.
constexpr NetworkOrder network_orders[] = {
    {"meta", "http-equiv",
     [](std::string_view value) {
         // Trimmed so that a padded " Content-Type " is still left alone. An empty value counts as
         // an order.
         return trimmed(value) != "content-type";
     }},
    {"link", "rel",
     [](std::string_view value) {
         return has_token(value, "preconnect") || has_token(value, "dns-prefetch");
     }},
    {"iframe", "src",
     [](std::string_view) {
         return true;
     }},
    {"frame", "src",
     [](std::string_view) {
         return true;
     }},
};

// The first letters of the elements above, in lower case.
constexpr std::string_view first_letters_of_orders = "mlif";
// An element added to the table with a new first letter would be skipped by the quick test in
// disarm_network_orders; this makes the build fail instead.
static_assert([] {
    for (const NetworkOrder& order : network_orders) {
        if (first_letters_of_orders.find(order.element[0]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}());

}  // namespace

// Puts disarmed_prefix in front of the attribute's name, so the browser no longer sees the
// attribute it would act on, while its value stays in the page.
void disarm_network_orders(std::string& text) {
    std::vector<std::size_t> insertions;  // where an attribute name gets disarmed_prefix
    const std::string_view view = text;
    for (std::size_t pos = view.find('<'); pos != std::string_view::npos;
         pos = view.find('<', pos + 1)) {
        // Most tags are told apart by their first letter, without reading their name.
        if (pos + 1 == view.size() ||
            first_letters_of_orders.find(ascii_lower(view[pos + 1])) == std::string_view::npos) {
            continue;
        }
        std::size_t name_end = pos + 1;
        while (name_end < view.size() &&
               std::isalpha(static_cast<unsigned char>(view[name_end])) != 0) {
            ++name_end;
        }
        const std::string_view name = view.substr(pos + 1, name_end - pos - 1);
        // The name must end at a delimiter or at the end of the text, so that "<link-x" is not
        // taken for "<link".
        if (name_end < view.size() && !is_html_space(view[name_end]) && view[name_end] != '/' &&
            view[name_end] != '>') {
            continue;
        }
        for (const NetworkOrder& order : network_orders) {
            if (!equals_ignoring_ascii_case(name, order.element)) {
                continue;
            }
            const Tag tag = read_tag_attributes(view, name_end);
            if (const Attribute* attribute = find_attribute(tag, order.attribute);
                attribute != nullptr &&
                order.given(keyword_value(view.substr(
                    attribute->value_begin, attribute->value_end - attribute->value_begin)))) {
                // The attribute's name is a view into the page itself, so the pointer difference
                // is its offset. This breaks if read_tag_attributes is ever given a copy of the
                // text.
                insertions.push_back(
                    static_cast<std::size_t>(attribute->name.data() - view.data()));
            }
            // The attribute has been looked up before this test, so an unclosed tag is handled
            // too. Moving to the last character then ends the scan.
            if (tag.end == std::string_view::npos) {
                pos = view.size() - 1;
            } else {
                pos = tag.end - 1;
            }
            break;
        }
    }
    if (insertions.empty()) {
        return;
    }
    std::string result;
    result.reserve(text.size() + insertions.size() * disarmed_prefix.size());
    // Everything before this offset is already in the result. The insertions must ascend, or the
    // length at - copied would wrap; the forward scan sees to that.
    std::size_t copied = 0;
    for (const std::size_t at : insertions) {
        result.append(text, copied, at - copied).append(disarmed_prefix);
        copied = at;
    }
    result.append(text, copied, std::string::npos);
    // The view still refers to the old contents, so it must not be used after this.
    text = std::move(result);
}

// Walks the declaration's name="value" pairs up to "?>" and cuts out the encoding with the white
// space before it: <?xml version="1.0" encoding="Shift_JIS"?> becomes <?xml version="1.0"?>. A
// declaration it cannot follow is left unchanged.
void remove_declared_encoding(std::string& text) {
    static constexpr std::string_view opening = "<?xml";
    // White space is required after the opening so that "<?xml-stylesheet" is not taken for the
    // declaration.
    if (!text.starts_with(opening) || text.size() == opening.size() ||
        !is_xml_space(text[opening.size()])) {
        return;
    }
    const std::string_view view = text;
    const std::size_t close = view.find("?>");
    std::size_t pos = opening.size();
    while (close != std::string_view::npos && pos < close) {
        const std::size_t space_begin = pos;
        pos = skip(view, pos, is_xml_space);
        const std::size_t name_begin = pos;
        while (pos < close && view[pos] != '=' && !is_xml_space(view[pos])) {
            ++pos;
        }
        const std::string_view name = view.substr(name_begin, pos - name_begin);
        pos = skip(view, pos, is_xml_space);
        // Also the normal way out when only white space is left before "?>".
        if (pos >= close || view[pos] != '=') {
            return;
        }
        pos = skip(view, pos + 1, is_xml_space);
        if (pos >= close || (view[pos] != '"' && view[pos] != '\'')) {
            return;
        }
        const std::size_t value_end = view.find(view[pos], pos + 1);
        if (value_end == std::string_view::npos || value_end >= close) {
            return;
        }
        pos = value_end + 1;
        if (name == "encoding") {
            // Erasing invalidates the view and the offsets, hence the immediate return. A
            // following standalone keeps its own leading space.
            text.erase(space_begin, pos - space_begin);
            return;
        }
    }
}

// Only replaces names that are there; a page that declares no charset gets none added.
void declare_utf8_charset(std::string& text) {
    std::vector<Replacement> found;
    collect_charset_declarations(text, found);
    if (found.empty()) {
        return;
    }
    std::string result;
    // An upper bound, since the old names are dropped, so the appends below need no further
    // allocation.
    result.reserve(text.size() + found.size() * utf8_name.size());
    std::size_t copied = 0;
    for (const Replacement& replacement : found) {
        result.append(text, copied, replacement.begin - copied);
        result.append(utf8_name);
        copied = replacement.end;
    }
    result.append(text, copied, std::string::npos);
    text = std::move(result);
}

// Either tag anywhere in the text leaves it unchanged. Otherwise the whole text becomes the body,
// and an empty text gives an empty page.
void wrap_as_page(std::string& text) {
    if (text.find("<head>") != std::string::npos || text.find("<html>") != std::string::npos) {
        return;
    }
    text.insert(0, "<html><body>");
    text.append("</body></html>");
}
