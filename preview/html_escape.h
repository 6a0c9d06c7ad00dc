#pragma once

#include <string>
#include <string_view>

// The HTML escaping rule: & first, then < > " and '. Nothing else changes.
std::string html_escape(std::string_view text);

// Appends the escaped text to `out` (the renderer builds one large buffer).
void append_html_escaped(std::string& out, std::string_view text);

// The escaped text written at `out`, which has room for six bytes per byte of text (the
// longest replacement); returns the end written. A page's sink escapes into its buffer so.
char* write_html_escaped(char* out, std::string_view text);
