#pragma once

#include <string>
#include <string_view>

// The HTML escaping rule: & first, then < > " and '. Nothing else changes.
std::string html_escape(std::string_view text);

// Appends the escaped text to `out` (the renderer builds one large buffer).
void append_html_escaped(std::string& out, std::string_view text);

// For building a large page in one allocation: the length of the escaped text, and the
// escaped text written at `out`, which has room for that length; returns the end written.
std::size_t html_escaped_size(std::string_view text);
char* write_html_escaped(char* out, std::string_view text);
