#pragma once

// The window hands its long steps to a worker: this same program, started with
// platform::worker_mode_variable in its environment. The program takes no options of its own,
// so the mode is told apart before the toolkit sees any argument, and no argument changes it.

// In a process started as a worker: serves the window's requests through the window's handler
// table, as the worker pool's protocol carries them (platform/worker_pool.h), and ends the
// process. Otherwise returns at once.
void serve_as_worker_if_started_as_one();
