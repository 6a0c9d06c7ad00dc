#pragma once

#include <string>
#include <string_view>

// A JSON string literal for a file-system name. Well-formed UTF-8 stands as it is (with the
// escapes JSON requires); each byte that is not part of well-formed UTF-8 becomes the lone
// surrogate escape "\udcXX" (XX its value), as Python's "surrogateescape" reads file names,
// so every name survives the round trip. Hidden controls are escaped as in tab_separated_field.
std::string json_string(std::string_view bytes);

// A field of the tab-separated listing: a backslash written "\\", every hidden control
// (is_hidden_control: the C0 and C1 controls, DEL, U+2028, U+2029 and the bidirectional
// controls) as JSON escapes it ("\t", "\n", "\r", "\b", "\f", "\u001b", "\u009b", "\u202e"),
// so no name can move the cursor, recolour a terminal or reorder what it shows; every other
// byte unchanged.
std::string tab_separated_field(std::string_view bytes);

// A message for the terminal with every hidden control escaped as in
// tab_separated_field; everything else, backslashes included, unchanged.
std::string with_controls_escaped(std::string_view text);
