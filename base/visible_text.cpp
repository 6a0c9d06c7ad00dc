/*
 * Turns names into text in which characters that would act on the display, or pass for others,
 * appear as bracketed hexadecimal marks. One form marks just the hidden controls and copies the
 * rest; the stricter one also marks look-alike characters and stray bytes. Both send their marks
 * through the same hexadecimal writer.
 */
#include "base/visible_text.h"

#include <QChar>

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

void append_hex(std::string& out, char32_t value, int digits) {
    // Highest digit first: 0x202E with four digits shifts by 12, 8, 4 and 0, giving 202E.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out.push_back(hex_digits[(value >> shift) & 0xF]);
    }
}

void append_code_point_mark(std::string& out, char32_t c) {
    out.append("⟨U+");
    append_hex(out, c, c > 0xFFFF ? (c > 0xFFFFF ? 6 : 5) : 4);
    out.append("⟩");
}

// Characters that show differently alone than beside their neighbours, or that another
// sequence of characters shows the same.
bool reads_like_another_sequence(char32_t c) {
    const bool hangul_jamo = (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) ||
                             (c >= 0xD7B0 && c <= 0xD7FF);
    // U+00E9 has a canonical decomposition, e followed by U+0301, and both spellings look the same
    // on screen.
    return hangul_jamo || QChar::isMark(c) || QChar::decompositionTag(c) == QChar::Canonical;
}

void append_byte_mark(std::string& out, unsigned char byte) {
    out.append("⟨0x");
    append_hex(out, byte, 2);
    out.append("⟩");
}

}  // namespace

bool is_hidden_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C ||
           c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::string with_visible_controls(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    split_at_hidden_controls(
        bytes, [&](std::string_view run) { out.append(run); },
        [&](char32_t c) { append_code_point_mark(out, c); });
    return out;
}

std::string spelled_out(std::string_view bytes) {
    std::string out;
    for_each_code_point(
        bytes,
        [&](std::string_view sequence, char32_t c) {
            // The composed U+00E9 comes out as ⟨U+00E9⟩, the decomposed pair as e⟨U+0301⟩, so the
            // two names differ.
            if (is_hidden_control(c) || reads_like_another_sequence(c)) {
                append_code_point_mark(out, c);
            } else {
                out.append(sequence);
            }
        },
        [&](unsigned char byte) { append_byte_mark(out, byte); });
    return out;
}
