/*
 * Answers each question about the process from a single system or library call, or from a
 * constant, and keeps nothing between calls.
 */
#include "platform/system.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

bool running_as_administrator() {
    return ::geteuid() == 0;
}

bool browser_needs_no_sandbox() {
    return running_as_administrator();
}

PeakMemory peak_memory() {
    rusage self{};
    rusage children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return {self.ru_maxrss, children.ru_maxrss};
}

bool standard_error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::size_t standard_error_columns() {
    winsize size{};
    // A terminal may answer and still report a width of 0, which counts as not saying.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    // The test also covers an argc of 0, where argv + 1 would lie beyond argv + argc.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::vector<std::string> installed_browsers() {
    return {};
}

}  // namespace platform
