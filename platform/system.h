#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Facts about the user, the terminal, the program's arguments and environment,
// and where browsers are installed.
namespace platform {

// The process runs with the administrator's rights (root), which some programs refuse or
// need told.
bool running_as_administrator();

// Chromium must be told --no-sandbox: it refuses to start its sandbox as root on POSIX
// systems; on Windows an administrator's browser keeps its sandbox.
bool browser_needs_no_sandbox();

// The most memory (resident set, in kilobytes) the process itself and its reaped children
// have held at a time.
struct PeakMemory {
    long self_kilobytes = 0;
    long children_kilobytes = 0;
};
PeakMemory peak_memory();

// Standard error is a terminal, and how many columns it shows (80 when it does not say).
bool standard_error_is_terminal();
std::size_t standard_error_columns();

// The arguments after the program's name: on POSIX systems `argv` as it stands; on Windows
// the wide command line in UTF-8, since main()'s arguments come in the ANSI code page, which
// cannot hold every file name.
std::vector<std::string> program_arguments(int argc, char** argv);

// An environment variable's value (in UTF-8 on Windows, whose environment is UTF-16); nullopt
// when it is not set.
std::optional<std::string> environment_variable(const char* name);

// The files where browsers that print PDFs install themselves outside PATH, in the order to
// try: none on POSIX systems, whose browsers are on PATH; on Windows Chrome's, Edge's and
// Chromium's in Program Files, Program Files (x86) and the user's local application data.
std::vector<std::string> installed_browsers();

}  // namespace platform
