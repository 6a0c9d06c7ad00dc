#include "cli/listing_formats.h"

#include "base/utf8_pieces.h"
#include "base/visible_text.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned value) {
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(hex_digits[(value >> shift) & 0xF]);
    }
}

// A hidden control as JSON writes it ("\n", "\u001b", "\u202e"); also those JSON may leave raw.
void append_control_escape(std::string& out, char32_t c) {
    switch (c) {
    case '\b': out.append("\\b"); break;
    case '\f': out.append("\\f"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    default: append_unicode_escape(out, static_cast<unsigned>(c));
    }
}

// `bytes` with each hidden control escaped and each byte that is not UTF-8 handed to
// `invalid`; `escape_ascii` gives the other ASCII characters that the format escapes.
template <typename EscapeAscii, typename Invalid>
std::string escaped(std::string_view bytes, EscapeAscii escape_ascii, Invalid invalid) {
    std::string out;
    out.reserve(bytes.size());
    for_each_code_point(
        bytes,
        [&](std::string_view sequence, char32_t c) {
            if (is_hidden_control(c)) {
                append_control_escape(out, c);
            } else if (const char* escape = escape_ascii(c)) {
                out.append(escape);
            } else {
                out.append(sequence);
            }
        },
        [&](unsigned char byte) { invalid(out, byte); });
    return out;
}

void keep_byte(std::string& out, unsigned char byte) {
    out.push_back(static_cast<char>(byte));
}

const char* backslash_escape(char32_t c) {
    return c == '\\' ? "\\\\" : nullptr;
}

}  // namespace

std::string json_string(std::string_view bytes) {
    return "\"" +
           escaped(
               bytes, [](char32_t c) { return c == '"' ? "\\\"" : backslash_escape(c); },
               [](std::string& out, unsigned char byte) {
                   append_unicode_escape(out, 0xDC00u | byte);
               }) +
           "\"";
}

std::string tab_separated_field(std::string_view bytes) {
    return escaped(bytes, backslash_escape, keep_byte);
}

std::string with_controls_escaped(std::string_view text) {
    return escaped(
        text, [](char32_t) -> const char* { return nullptr; }, keep_byte);
}
