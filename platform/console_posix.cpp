#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/secret.h"
#include "platform/interrupts.h"

void write_console_text(std::string_view text, ConsoleStream stream) {
    std::FILE* const out = stream == ConsoleStream::Error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

std::optional<std::string> read_hidden_line(std::string_view prompt) {
    termios saved{};
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved) != 0) {
        return std::nullopt;
    }
    // The echo goes off before the prompt shows: what is typed once it shows is kept.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    write_console_text(prompt, ConsoleStream::Error);
    std::string line;
    bool ended = false;
    // The interrupt handler restarts a read: a poll returns to see it, so that the echo
    // comes back before the program ends.
    while (!platform::interrupted()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 100);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            ended = true;
            break;
        }
        line.push_back(c);
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    write_console_text("\n", ConsoleStream::Error);
    if (!ended) {
        wipe_secret(line);
        return std::nullopt;
    }
    return line;
}
