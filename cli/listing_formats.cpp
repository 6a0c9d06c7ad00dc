#include "cli/listing_formats.h"

#include "base/utf8_pieces.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned value) {
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(hex_digits[(value >> shift) & 0xF]);
    }
}

bool is_control(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// A control character as JSON writes it ("\n", "\u001b"); DEL too, which JSON may leave raw.
void append_control_escape(std::string& out, char c) {
    switch (c) {
    case '\b': out.append("\\b"); break;
    case '\f': out.append("\\f"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    default: append_unicode_escape(out, static_cast<unsigned char>(c));
    }
}

}  // namespace

std::string json_string(std::string_view bytes) {
    std::string out = "\"";
    for_each_utf8_piece(
        bytes,
        [&](std::string_view sequence) {
            const char c = sequence[0];
            switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    append_control_escape(out, c);
                } else {
                    out.append(sequence);
                }
            }
        },
        [&](unsigned char byte) { append_unicode_escape(out, 0xDC00u | byte); });
    out.push_back('"');
    return out;
}

std::string tab_separated_field(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        if (c == '\\') {
            out.append("\\\\");
        } else if (is_control(c)) {
            append_control_escape(out, c);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string with_controls_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (is_control(c)) {
            append_control_escape(out, c);
        } else {
            out.push_back(c);
        }
    }
    return out;
}
