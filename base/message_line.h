#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Messages between a program and its worker processes as lines of words separated by single
// spaces. A word carries any bytes: each byte outside printable ASCII, the space and '%'
// stand as %XX, so paths that are not UTF-8 pass unchanged.

// One message as a line, its words encoded, ending in a line feed.
std::string message_line(const std::vector<std::string_view>& words);

// The decoded words of one line (without its line feed); nullopt when a word is malformed.
std::optional<std::vector<std::string>> parse_message_line(std::string_view line);
