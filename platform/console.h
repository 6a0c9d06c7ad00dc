#pragma once

#include <string_view>

// Writes UTF-8 text to standard output in a form the user's console shows: unchanged on POSIX
// systems; on Windows as UTF-16 to a console, and in the console's (or else the system's ANSI)
// code page to a file or pipe, as Windows programs do. A program without standard output (a
// window program started from Explorer) writes to its parent's console if it has one.
void write_console_text(std::string_view text);

// Standard input and output carry bytes unchanged from now on: a worker's protocol, not
// text for a console (Windows otherwise turns each line feed into CR LF).
void use_binary_standard_streams();
