/*
 * Percent-encodes a path byte by byte with uppercase hex digits, with no regard to its character
 * encoding.
 */
#include "cli/url_path.h"

namespace {

bool is_kept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string url_path(std::string_view path) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // A plain char may be negative, which would make the shift below give a negative index.
        const auto byte = static_cast<unsigned char>(c);
        if (is_kept(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // The high half comes first: "#" is 0x23 and becomes "%23".
            out.push_back(hex_digits[byte >> 4]);
            out.push_back(hex_digits[byte & 0xF]);
        }
    }
    return out;
}
