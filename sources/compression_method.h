#pragma once

#include <cstdint>
#include <string>

// ZIP compression method numbers that extraction handles itself.
inline constexpr std::uint16_t zip_method_stored = 0;
inline constexpr std::uint16_t zip_method_deflate = 8;
inline constexpr std::uint16_t zip_method_bzip2 = 12;
inline constexpr std::uint16_t zip_method_lzma = 14;

// The usual name of a compression method, for messages ("Deflate64", "xz", ...); an
// unknown number gets a name that says so.
std::string compression_method_name(std::uint16_t method);
