/*
 * Checks that bytes are well-formed UTF-8 and reads single code points out of text. The check
 * skips runs of ASCII a word at a time and tests other sequences one by one. The reader tests
 * nothing itself, so its text must already have passed such a check.
 */
#include "catalogue/utf8.h"

#include <cstdint>

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Skip ASCII eight bytes at a time: documents are mostly markup.
        while (i + 8 <= n) {
            std::uint64_t word;
            __builtin_memcpy(&word, s + i, 8);
            // A set top bit in any of the eight bytes ends the fast run; the code below then steps
            // through them singly.
            if (word & 0x8080808080808080ULL) {
                break;
            }
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The bounds apply to the second byte alone. After E0 it must be at least A0, and after F0
        // at least 90, since lower values would be overlong forms. C0, C1, F5 and above start no
        // sequence.
        std::size_t length;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c == 0xE0) {
            length = 3;
            low = 0xA0;
        } else if (c == 0xED) {
            length = 3;
            high = 0x9F;  // no surrogates
        } else if (c >= 0xE1 && c <= 0xEF) {
            length = 3;
        } else if (c == 0xF0) {
            length = 4;
            low = 0x90;
        } else if (c == 0xF4) {
            length = 4;
            high = 0x8F;  // nothing above U+10FFFF
        } else if (c >= 0xF1 && c <= 0xF3) {
            length = 4;
        } else {
            return false;
        }
        if (i + length > n) {
            return false;
        }
        if (s[i + 1] < low || s[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// `pos` must be the start of a sequence inside the text; it is moved to the next one. E3 81 82
// gives 0x3000 | 0x40 | 0x02 = U+3042 and moves `pos` by 3.
char32_t next_code_point(std::string_view valid_utf8, std::size_t& pos) {
    const auto* s = reinterpret_cast<const unsigned char*>(valid_utf8.data());
    const unsigned char c = s[pos];
    if (c < 0x80) {
        ++pos;
        return c;
    }
    if (c < 0xE0) {
        const char32_t cp = (char32_t(c & 0x1F) << 6) | (s[pos + 1] & 0x3F);
        pos += 2;
        return cp;
    }
    if (c < 0xF0) {
        const char32_t cp =
            (char32_t(c & 0x0F) << 12) | (char32_t(s[pos + 1] & 0x3F) << 6) | (s[pos + 2] & 0x3F);
        pos += 3;
        return cp;
    }
    const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(s[pos + 1] & 0x3F) << 12) |
                        (char32_t(s[pos + 2] & 0x3F) << 6) | (s[pos + 3] & 0x3F);
    pos += 4;
    return cp;
}
