#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"
#include "base/utf8_pieces.h"

// Names as a person reads them. A name can hide characters that a list, a label or a terminal
// would act on instead of showing: a right-to-left override turns "a\u202Efdp.xml" into
// "axml.pdf" on screen, a newline breaks a line. These make such characters visible.

// The C0 and C1 controls and DEL, the line and paragraph separators (U+2028, U+2029) and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool is_hidden_control(char32_t c);

// Calls `run(text)` for each stretch of `bytes` without a hidden control (bytes that are not
// UTF-8 included) and `control(c)` for each hidden control, in order.
template <typename Run, typename Control>
void split_at_hidden_controls(std::string_view bytes, Run run, Control control);

// `bytes` with each hidden control written as a mark such as "⟨U+202E⟩"; everything else,
// bytes that are not UTF-8 included, unchanged.
std::string with_visible_controls(std::string_view bytes);

// `bytes` spelled out so that names which read alike can be told apart: besides the hidden
// controls, every combining mark, every character with a canonical decomposition and every
// Hangul jamo as such a mark, and every byte that is not UTF-8 as "⟨0xFF⟩".
std::string spelled_out(std::string_view bytes);

template <typename Run, typename Control>
void split_at_hidden_controls(std::string_view bytes, Run run, Control control) {
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        char32_t c = byte;
        std::size_t length = 1;
        // Beyond ASCII a hidden control starts with one of these leads, which no continuation
        // byte is, so every other byte stays in the stretch as it is.
        if (byte == 0xC2 || byte == 0xD8 || byte == 0xE2) {
            length = utf8_sequence_length(bytes.substr(pos));
            if (length == 0) {
                ++pos;  // not UTF-8
                continue;
            }
            std::size_t decoded = 0;
            c = next_code_point(bytes.substr(pos, length), decoded);
        } else if (byte >= 0x80) {
            ++pos;
            continue;
        }
        if (is_hidden_control(c)) {
            if (pos > start) {
                run(bytes.substr(start, pos - start));
            }
            control(c);
            start = pos + length;
        }
        pos += length;
    }
    if (bytes.size() > start) {
        run(bytes.substr(start));
    }
}
