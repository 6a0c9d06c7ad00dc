#pragma once

#include <string>
#include <string_view>

// Decodes bytes in code page 437 (the original IBM PC character set) to UTF-8.
// Bytes below 0x80 are ASCII.
std::string cp437_to_utf8(std::string_view bytes);
