#include "base/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVANE_UTF8_SSSE3 1
#endif

#ifdef ORVANE_UTF8_SSSE3
namespace {

// The processor runs SSSE3 instructions; asked once.
bool processor_has_ssse3() {
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
    return has_ssse3;
}

// Sixteen bytes at a time, by the lookup method of Keiser and Lemire ("Validating UTF-8 in
// less than one instruction per byte", 2021): each byte pair (previous, current) is classified
// through three nibble tables whose entries are bit sets of the error kinds the pair can show;
// their AND is non-zero exactly where the pair is an error, except the pair "continuation,
// continuation", which is an error only where the current byte is not the 3rd or 4th byte
// of a sequence.
constexpr std::uint8_t too_short = 1 << 0;   // lead or ASCII after a lead
constexpr std::uint8_t too_long = 1 << 1;    // continuation after ASCII
constexpr std::uint8_t overlong_3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t too_large = 1 << 3;   // F4 90..BF, F5..FF
constexpr std::uint8_t surrogate = 1 << 4;   // ED A0..BF
constexpr std::uint8_t overlong_2 = 1 << 5;  // C0, C1
constexpr std::uint8_t too_large_1000 = 1 << 6;
constexpr std::uint8_t overlong_4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t two_continuations = 1 << 7;
constexpr std::uint8_t carry = too_short | too_long | two_continuations;

class Ssse3Validator {
public:
    __attribute__((target("ssse3"))) void check(__m128i input) {
        const __m128i nibble = _mm_set1_epi8(0x0F);
        const __m128i prev1 = _mm_alignr_epi8(input, previous_, 15);
        const __m128i byte_1_high = _mm_shuffle_epi8(
            _mm_setr_epi8(too_long, too_long, too_long, too_long, too_long, too_long, too_long,
                          too_long, byte(two_continuations), byte(two_continuations),
                          byte(two_continuations), byte(two_continuations), too_short | overlong_2,
                          too_short, too_short | overlong_3 | surrogate,
                          too_short | too_large | too_large_1000 | overlong_4),
            _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
        const __m128i byte_1_low = _mm_shuffle_epi8(
            _mm_setr_epi8(
                byte(carry | overlong_3 | overlong_2 | overlong_4), byte(carry | overlong_2),
                byte(carry), byte(carry), byte(carry | too_large),
                byte(carry | too_large | too_large_1000), byte(carry | too_large | too_large_1000),
                byte(carry | too_large | too_large_1000), byte(carry | too_large | too_large_1000),
                byte(carry | too_large | too_large_1000), byte(carry | too_large | too_large_1000),
                byte(carry | too_large | too_large_1000), byte(carry | too_large | too_large_1000),
                byte(carry | too_large | too_large_1000 | surrogate),
                byte(carry | too_large | too_large_1000), byte(carry | too_large | too_large_1000)),
            _mm_and_si128(prev1, nibble));
        const __m128i byte_2_high = _mm_shuffle_epi8(
            _mm_setr_epi8(too_short, too_short, too_short, too_short, too_short, too_short,
                          too_short, too_short,
                          byte(too_long | overlong_2 | two_continuations | overlong_3 |
                               too_large_1000 | overlong_4),
                          byte(too_long | overlong_2 | two_continuations | overlong_3 | too_large),
                          byte(too_long | overlong_2 | two_continuations | surrogate | too_large),
                          byte(too_long | overlong_2 | two_continuations | surrogate | too_large),
                          too_short, too_short, too_short, too_short),
            _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
        const __m128i special = _mm_and_si128(_mm_and_si128(byte_1_high, byte_1_low), byte_2_high);
        // The high bit is set where the byte must be the 3rd or 4th of a sequence.
        const __m128i third =
            _mm_subs_epu8(_mm_alignr_epi8(input, previous_, 14), _mm_set1_epi8(0xE0 - 0x80));
        const __m128i fourth =
            _mm_subs_epu8(_mm_alignr_epi8(input, previous_, 13), _mm_set1_epi8(0xF0 - 0x80));
        const __m128i must_continue =
            _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(byte(0x80)));
        error_ = _mm_or_si128(error_, _mm_xor_si128(must_continue, special));
        previous_ = input;
    }

    __attribute__((target("ssse3"))) bool valid() const {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(error_, _mm_setzero_si128())) == 0xFFFF;
    }

private:
    static constexpr char byte(unsigned value) { return static_cast<char>(value); }

    __m128i previous_ = _mm_setzero_si128();
    __m128i error_ = _mm_setzero_si128();
};

__attribute__((target("ssse3"))) bool is_valid_utf8_ssse3(std::string_view bytes) {
    Ssse3Validator validator;
    std::size_t i = 0;
    for (; i + 16 <= bytes.size(); i += 16) {
        validator.check(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i)));
    }
    // The tail padded with ASCII, then one block of ASCII more, so that a sequence cut short
    // at the end shows as a lead byte without its continuations.
    char tail[16] = {};
    if (i < bytes.size()) {  // an empty view may have no data pointer at all
        std::memcpy(tail, bytes.data() + i, bytes.size() - i);
    }
    validator.check(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)));
    validator.check(_mm_setzero_si128());
    return validator.valid();
}

}  // namespace
#endif

bool is_valid_utf8(std::string_view bytes) {
#ifdef ORVANE_UTF8_SSSE3
    if (processor_has_ssse3()) {
        return is_valid_utf8_ssse3(bytes);
    }
#endif
    return is_valid_utf8_scalar(bytes);
}

bool is_valid_utf8_scalar(std::string_view bytes) {
    return valid_utf8_prefix(bytes) == bytes.size();
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Skip ASCII eight bytes at a time: documents are mostly markup.
        while (i + 8 <= n) {
            std::uint64_t word;
            __builtin_memcpy(&word, s + i, 8);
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
            return i;
        }
        if (i + length > n) {
            return i;
        }
        if (s[i + 1] < low || s[i + 1] > high) {
            return i;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return i;
            }
        }
        i += length;
    }
    return n;
}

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

void append_utf8(std::string& text, char32_t c) {
    char bytes[4];
    text.append(bytes, static_cast<std::size_t>(put_utf8(bytes, c) - bytes));
}
