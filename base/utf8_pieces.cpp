/*
 * Measures the one UTF-8 sequence at the front of a byte string, and builds a displayable copy by
 * walking the input through that measurement, sequence by sequence or stray byte by stray byte.
 */
#include "base/utf8_pieces.h"

#include "base/utf8.h"

std::size_t utf8_sequence_length(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF.
    const std::size_t length = lead < 0xC2   ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    // The scalar test: the vector one costs more than it saves on four bytes at most.
    if (length == 0 || length > bytes.size() || !is_valid_utf8_scalar(bytes.substr(0, length))) {
        return 0;
    }
    return length;
}

std::string with_replacement_characters(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Replacement is per byte: a truncated E3 81 gives two U+FFFD.
    for_each_utf8_piece(
        bytes, [&](std::string_view sequence) { text.append(sequence); },
        [&](unsigned char) { text.append("\xEF\xBF\xBD"); });
    return text;
}
