/*
 * Finds the href value of an xml-stylesheet instruction standing at the very start of a text, by
 * trying every way the pattern could match in the order a backtracking engine would.
 * stylesheet_reference first decodes the UTF-8 into code points with line ends normalised, then
 * works on positions in that decoded text, and finally encodes the value it found back to UTF-8.
 * The first full match in that order is the answer, so the direction of each loop is part of the
 * result and not a matter of speed.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

// A plain transcription of how a backtracking engine runs
//     <\?xml-stylesheet\s+[^?]*href=["']([^"']+)["'][^?]*\?>
// case-insensitively (simple case folding) with \s as the shared white-space set, at the start
// of the text: every quantifier from its longest reading down. Slow, and obviously so; the RE2
// search is compared with it.
namespace reference {

// Expects valid UTF-8: the lead alone decides the length, and the following bytes are read without
// a check. Both "\r\n" and a lone "\r" become one "\n", so "a\r\nb" gives three code points and
// positions no longer match byte offsets.
inline std::u32string decode_with_lf(std::string_view utf8) {
    std::u32string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = length == 1   ? lead
                      : length == 2 ? (lead & 0x1F)
                      : length == 3 ? (lead & 0x0F)
                                    : (lead & 0x07);
        for (int k = 1; k < length; ++k) {
            cp = (cp << 6) |
                 (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        i += static_cast<std::size_t>(length);
        if (cp == U'\r') {
            if (i < utf8.size() && utf8[i] == '\n') {
                ++i;
            }
            cp = U'\n';
        }
        text += cp;
    }
    return text;
}

// Turns code points back into UTF-8 by their size. Line ends stay "\n", so a value that held
// "\r\n" does not come back byte for byte.
inline std::string encode(std::u32string_view text) {
    std::string out;
    for (const char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// CaseFolding.txt, status C and S: the characters whose fold is one of the pattern's letters
// are that letter, its capital, and U+017F for "s".
inline bool folds_to(char32_t c, char letter) {
    const auto lower = static_cast<char32_t>(letter);
    return c == lower || c == lower - 0x20 || (letter == 's' && c == 0x017F);
}

// Lower-case letters in the literal match by case folding, everything else exactly. The literal
// therefore has to be written in lower case, and a text too short for it simply does not match.
inline bool reads(const std::u32string& text, std::size_t pos, std::string_view literal) {
    if (pos + literal.size() > text.size()) {
        return false;
    }
    for (std::size_t k = 0; k < literal.size(); ++k) {
        const char expected = literal[k];
        const bool letter = expected >= 'a' && expected <= 'z';
        if (letter ? !folds_to(text[pos + k], expected)
                   : text[pos + k] != static_cast<char32_t>(expected)) {
            return false;
        }
    }
    return true;
}

inline bool is_quote(char32_t c) {
    return c == U'"' || c == U'\'';
}

// Each nested loop stands for one quantifier, and running out of choices in an inner loop falls
// back to the next shorter choice of the one around it. For <?xml-stylesheet href="a.xsl"?> the
// white space ends at 17, href= is read there, the quotes are at 22 and 28, and the five
// characters from 23 are returned.
inline std::optional<std::string> stylesheet_reference(std::string_view utf8) {
    const std::u32string t = decode_with_lf(utf8);
    const std::size_t n = t.size();
    constexpr std::string_view target = "<?xml-stylesheet";
    constexpr std::size_t p = 0;
    if (reads(t, p, target)) {
        const std::size_t q = p + target.size();
        std::size_t space_max = q;
        while (space_max < n && is_white_space(t[space_max])) {
            ++space_max;
        }
        // Stops above q because at least one white-space character is required.
        for (std::size_t a = space_max; a > q; --a) {  // \s+ ends at a
            std::size_t run_max = a;
            while (run_max < n && t[run_max] != U'?') {
                ++run_max;
            }
            // Starts one past run_max because the test lowers h before the body runs: the first
            // try is run_max and the last is a, without an unsigned index going below zero. Going
            // downwards makes the last href= before the question mark win.
            for (std::size_t h = run_max + 1; h-- > a;) {  // [^?]* ends at h
                // "href=" is five characters long, so h + 5 is where the opening quote must be.
                // The bound is tested before that character is read.
                if (!reads(t, h, "href=") || h + 5 >= n || !is_quote(t[h + 5])) {
                    continue;
                }
                const std::size_t open = h + 5;
                std::size_t value_max = open + 1;
                // The value ends at a quote of either kind, so one opened with " may be closed by
                // '. A question mark is allowed inside it.
                while (value_max < n && !is_quote(t[value_max])) {
                    ++value_max;
                }
                // The lower bound refuses an empty value, as the pattern wants at least one
                // character between the quotes.
                for (std::size_t close = value_max; close > open + 1;
                     --close) {  // value ends at close
                    if (close >= n || !is_quote(t[close])) {
                        continue;
                    }
                    std::size_t rest_max = close + 1;
                    while (rest_max < n && t[rest_max] != U'?') {
                        ++rest_max;
                    }
                    for (std::size_t e = rest_max + 1; e-- > close + 1;) {  // [^?]* ends at e
                        // The run stops at the first question mark, so a match needs ">" right
                        // behind that one. If it is not there, the search goes back to an earlier
                        // href=.
                        if (e + 1 < n && t[e] == U'?' && t[e + 1] == U'>') {
                            return encode(
                                std::u32string_view(t).substr(open + 1, close - open - 1));
                        }
                    }
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace reference
