#pragma once

#include <cstddef>

// Facts about the processor, the user and the terminal.
namespace platform {

// The processor runs SSSE3 instructions.
bool processor_has_ssse3();

// The process runs with the administrator's rights (root), which some programs refuse or
// need told.
bool running_as_administrator();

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

}  // namespace platform
