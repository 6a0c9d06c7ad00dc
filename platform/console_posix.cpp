#include "platform/console.h"

#include <cstdio>

void write_console_text(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void use_binary_standard_streams() {}
