#pragma once

#include <string>
#include <string_view>

// A JSON string literal for a file-system name. Well-formed UTF-8 stands as it is (with the
// escapes JSON requires); each byte that is not part of well-formed UTF-8 becomes the lone
// surrogate escape "\udcXX" (XX its value), as Python's "surrogateescape" reads file names,
// so every name survives the round trip.
std::string json_string(std::string_view bytes);

// A field of the tab-separated listing: backslash, tab, line feed and carriage return written
// as "\\", "\t", "\n" and "\r"; every other byte unchanged.
std::string tab_separated_field(std::string_view bytes);
