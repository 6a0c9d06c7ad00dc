#pragma once

#include <string>
#include <string_view>

// Names as a person reads them. A name can hide characters that a list, a label or a terminal
// would act on instead of showing: a right-to-left override turns "a\u202Efdp.xml" into
// "axml.pdf" on screen, a newline breaks a line. These make such characters visible.

// The C0 and C1 controls and DEL, the line and paragraph separators (U+2028, U+2029) and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool is_hidden_control(char32_t c);

// `bytes` with each hidden control written as a mark such as "⟨U+202E⟩"; everything else,
// bytes that are not UTF-8 included, unchanged.
std::string with_visible_controls(std::string_view bytes);

// `bytes` spelled out so that names which read alike can be told apart: besides the hidden
// controls, every combining mark, every character with a canonical decomposition and every
// Hangul jamo as such a mark, and every byte that is not UTF-8 as "⟨0xFF⟩".
std::string spelled_out(std::string_view bytes);
