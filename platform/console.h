#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which of the standard streams a text for a person goes to.
enum class ConsoleStream { Output, Error };

// Writes UTF-8 text to standard output (or standard error) in a form the user's console
// shows: unchanged on POSIX systems; on Windows as UTF-16 to a console, and in the console's
// (or else the system's ANSI) code page to a file or pipe, as Windows programs do. A program
// without the stream (a window program started from Explorer) writes to its parent's console
// if it has one. A console on Windows is asked to act on the escape sequences of a text that
// carries them (the progress line's "erase to the end of the line").
void write_console_text(std::string_view text, ConsoleStream stream = ConsoleStream::Output);

// With standard input on a terminal (a console on Windows): shows `prompt` on standard
// error, reads one line with the echo off, puts the echo back and ends the prompt's line.
// The line comes without its end, in UTF-8; nullopt when standard input is no terminal, or
// when the input ends or an interrupt comes before the line does.
std::optional<std::string> read_hidden_line(std::string_view prompt);
