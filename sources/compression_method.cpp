/*
 * Turns a method number into display text by a linear scan of a fixed table.
 */
#include "sources/compression_method.h"

#include <array>
#include <utility>

std::string compression_method_name(std::uint16_t method) {
    // The length is part of the type, so an added row needs the 22 raised too or the initializer
    // stops compiling.
    static constexpr std::array<std::pair<std::uint16_t, const char*>, 22> names{{
        {0, "Stored"},       {1, "Shrink"},        {2, "Reduce"},      {3, "Reduce"},
        {4, "Reduce"},       {5, "Reduce"},        {6, "Implode"},     {8, "Deflate"},
        {9, "Deflate64"},    {10, "PKWARE DCL Implode"}, {12, "bzip2"}, {14, "LZMA"},
        {16, "IBM z/OS CMPSC"}, {18, "IBM TERSE"}, {19, "IBM LZ77"},   {20, "Zstandard"},
        {93, "Zstandard"},   {94, "MP3"},          {95, "xz"},         {96, "JPEG"},
        {97, "WavPack"},     {98, "PPMd"},
    }};
    for (const auto& [number, name] : names) {
        if (number == method) {
            return name;
        }
    }
    // Reached for numbers the table skips, such as 7.
    return "不明な方式";
}
