#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Strict UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// The same test a byte at a time: what is_valid_utf8 falls back to where the processor has
// no SSSE3, and the reading the fast one is compared with.
bool is_valid_utf8_scalar(std::string_view bytes);

// The length of the longest prefix of `bytes` that is well-formed UTF-8: where the first
// malformed or unfinished sequence begins, or the whole length.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Writes the UTF-8 sequence of `code_point` (a Unicode scalar value) at `out`, which has room
// for four bytes, and returns where it ends. Inline: decoders call it once a character.
inline char* put_utf8(char* out, char32_t code_point) {
    const char32_t c = code_point;
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Appends the UTF-8 sequence of `code_point` (a Unicode scalar value).
void append_utf8(std::string& out, char32_t code_point);

// Decodes the well-formed sequence that starts at `pos` and advances `pos` past it.
// The input must already be valid UTF-8.
char32_t next_code_point(std::string_view valid_utf8, std::size_t& pos);
