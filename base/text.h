#pragma once

#include <string_view>

// Character classes and comparisons shared by every subsystem.

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal byte for byte once ASCII letters are lowered; other bytes must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// The white-space set shared by stylesheet detection and the text rendering: exactly 29
// characters. U+200B and U+FEFF are not in it.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// XML's own white space (the S production): space, tab, carriage return, line feed.
constexpr bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// HTML's white space inside tags: XML's, and the form feed.
constexpr bool is_html_space(char c) {
    return is_xml_space(c) || c == '\f';
}
