/*
 * Decodes a name by its UTF-8 flag, rejecting invalid bytes instead of falling back to code page
 * 437.
 */
#include "sources/member_name.h"

#include "catalogue/utf8.h"
#include "sources/cp437.h"

std::optional<std::string> decode_member_name(std::string_view raw_name, std::uint16_t flags) {
    if ((flags & zip_flag_utf8_name) == 0) {
        return cp437_to_utf8(raw_name);
    }
    if (!is_valid_utf8(raw_name)) {
        return std::nullopt;
    }
    return std::string(raw_name);
}
