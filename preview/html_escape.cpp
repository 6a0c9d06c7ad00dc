/*
 * Replaces five characters special to HTML by references, using two compile-time tables indexed by
 * byte value. append_html_escaped measures the result first and then lets write_html_escaped fill
 * exactly that room; the writer itself checks no bound. Bytes of multi-byte UTF-8 characters have
 * no replacement and pass unchanged.
 */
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

// How many bytes each byte adds: 4 for an ampersand, whose replacement has five. Zero also marks a
// byte as kept, so a one-byte replacement would never be written.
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
    // An empty view may hold a null pointer, which memcpy must not get even for length 0.
    if (length > 0) {
        std::memcpy(out, bytes, length);
    }
    return out + length;
}

}  // namespace

char* write_html_escaped(char* out, std::string_view text) {
    const char* next = text.data();
    const char* const end = next + text.size();
    while (next != end) {
        // Most bytes stay: a run of them is found first, then copied at once.
        const char* kept = next;
        while (next != end && growth[static_cast<unsigned char>(*next)] == 0) {
            ++next;
        }
        out = copy(out, kept, static_cast<std::size_t>(next - kept));
        if (next != end) {
            const std::string_view r = replacement(*next++);
            out = copy(out, r.data(), r.size());
        }
    }
    return out;
}

void append_html_escaped(std::string& out, std::string_view text) {
    // `text` must not view into `out`, whose buffer resize may move.
    const std::size_t start = out.size();
    out.resize(start + html_escaped_size(text));
    write_html_escaped(out.data() + start, text);
}

std::string html_escape(std::string_view text) {
    std::string out;
    append_html_escaped(out, text);
    return out;
}
