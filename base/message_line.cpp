/*
 * Turns a list of byte strings into one line of text and back. Encoding leaves printable ASCII
 * alone and escapes the rest, so a raw space can only separate words and a raw line feed can only
 * end the line. Parsing splits at the spaces first and decodes afterwards, which keeps an escaped
 * space inside its word.
 */
#include "base/message_line.h"

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

bool stands_as_itself(unsigned char byte) {
    return byte > ' ' && byte < 0x7F && byte != '%';
}

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

void append_encoded(std::string& line, std::string_view word) {
    for (const char c : word) {
        // Unsigned, so that bytes from 0x80 up shift to a table index of 0 to 15: 0xE3 gives
        // digits 14 and 3, written "%E3".
        const auto byte = static_cast<unsigned char>(c);
        if (stands_as_itself(byte)) {
            line += c;
        } else {
            line += '%';
            line += hex_digits[byte >> 4];
            line += hex_digits[byte & 0x0F];
        }
    }
}

std::optional<std::string> decoded(std::string_view word) {
    std::string bytes;
    bytes.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            // The decoder is strict: a byte the encoder would have escaped makes the whole word
            // malformed, as do lower-case hex digits.
            if (!stands_as_itself(static_cast<unsigned char>(word[i]))) {
                return std::nullopt;
            }
            bytes += word[i];
            continue;
        }
        if (i + 2 >= word.size()) {
            return std::nullopt;
        }
        const int high = hex_value(word[i + 1]);
        const int low = hex_value(word[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

}  // namespace

std::string message_line(const std::vector<std::string_view>& words) {
    std::string line;
    for (const std::string_view word : words) {
        if (!line.empty()) {
            line += ' ';
        }
        append_encoded(line, word);
    }
    line += '\n';
    return line;
}

std::optional<std::vector<std::string>> parse_message_line(std::string_view line) {
    std::vector<std::string> words;
    while (true) {
        // Two spaces in a row give an empty word between them, and an empty line gives one empty
        // word. Without a space, npos makes substr take the rest.
        const std::size_t space = line.find(' ');
        auto word = decoded(line.substr(0, space));
        if (!word) {
            return std::nullopt;
        }
        words.push_back(std::move(*word));
        if (space == std::string_view::npos) {
            return words;
        }
        line.remove_prefix(space + 1);
    }
}
