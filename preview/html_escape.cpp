#include "preview/html_escape.h"

#include <array>
#include <cstring>

namespace {

// What the rule writes for each byte it changes; empty for the bytes it keeps.
constexpr std::array<std::string_view, 256> replacements = [] {
    std::array<std::string_view, 256> table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['"'] = "&quot;";
    table['\''] = "&#x27;";
    return table;
}();

constexpr std::array<unsigned char, 256> growth = [] {
    std::array<unsigned char, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        if (!replacements[byte].empty()) {
            table[byte] = static_cast<unsigned char>(replacements[byte].size() - 1);
        }
    }
    return table;
}();

std::string_view replacement(char c) {
    return replacements[static_cast<unsigned char>(c)];
}

std::size_t html_escaped_size(std::string_view text) {
    std::size_t size = text.size();
    for (const char c : text) {
        size += growth[static_cast<unsigned char>(c)];
    }
    return size;
}

char* copy(char* out, const char* bytes, std::size_t length) {
    if (length > 0) {
        std::memcpy(out, bytes, length);
    }
    return out + length;
}

}  // namespace

char* write_html_escaped(char* out, std::string_view text) {
    std::size_t kept = 0;  // start of the bytes copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view r = replacement(text[i]);
        if (!r.empty()) {
            out = copy(out, text.data() + kept, i - kept);
            out = copy(out, r.data(), r.size());
            kept = i + 1;
        }
    }
    return copy(out, text.data() + kept, text.size() - kept);
}

void append_html_escaped(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.resize(start + html_escaped_size(text));
    write_html_escaped(out.data() + start, text);
}

std::string html_escape(std::string_view text) {
    std::string out;
    append_html_escaped(out, text);
    return out;
}
