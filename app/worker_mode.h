#pragma once

// The window hands its long steps to a worker: this same program, started with this
// variable in its environment. The program takes no options of its own, so the mode is told
// apart before the toolkit sees any argument, and no argument changes it.
inline constexpr char worker_mode_variable[] = "ORVANE_WORKER";

// In a process started as a worker: serves the one request on standard input, answering on
// standard output, and ends the process. Otherwise returns at once.
void serve_as_worker_if_started_as_one();
