#include "platform/console.h"

#include <cstdio>

void write_console_text(std::string_view text, ConsoleStream stream) {
    std::FILE* const out = stream == ConsoleStream::Error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

void use_binary_standard_streams() {}
