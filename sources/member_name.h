#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// General-purpose flag bit 11: the member's name is UTF-8.
inline constexpr std::uint16_t zip_flag_utf8_name = 0x0800;

// The member's name as UTF-8: the raw bytes themselves when `flags` marks them as UTF-8,
// read as code page 437 otherwise. nullopt when marked UTF-8 but not valid UTF-8.
std::optional<std::string> decode_member_name(std::string_view raw_name, std::uint16_t flags);
