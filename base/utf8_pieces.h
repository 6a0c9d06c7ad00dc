#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"

// File names are bytes. These split them into well-formed UTF-8 sequences and the single
// bytes that belong to none; each output format decides how such a byte is shown.

// Calls `valid(sequence)` for each well-formed sequence and `invalid(byte)` for each byte
// that starts none, in order.
template <typename Valid, typename Invalid>
void for_each_utf8_piece(std::string_view bytes, Valid valid, Invalid invalid);

// As for_each_utf8_piece, with the code point of each sequence: `valid(sequence, code_point)`.
template <typename Valid, typename Invalid>
void for_each_code_point(std::string_view bytes, Valid valid, Invalid invalid);

// The bytes with each byte that starts no well-formed sequence replaced by U+FFFD.
std::string with_replacement_characters(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0.
std::size_t utf8_sequence_length(std::string_view bytes);

template <typename Valid, typename Invalid>
void for_each_utf8_piece(std::string_view bytes, Valid valid, Invalid invalid) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t length = utf8_sequence_length(bytes.substr(pos));
        if (length == 0) {
            invalid(static_cast<unsigned char>(bytes[pos]));
            ++pos;
        } else {
            valid(bytes.substr(pos, length));
            pos += length;
        }
    }
}

template <typename Valid, typename Invalid>
void for_each_code_point(std::string_view bytes, Valid valid, Invalid invalid) {
    for_each_utf8_piece(
        bytes,
        [&](std::string_view sequence) {
            std::size_t pos = 0;
            valid(sequence, next_code_point(sequence, pos));
        },
        invalid);
}
