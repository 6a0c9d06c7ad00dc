#pragma once

#include <functional>

// The exit cleanup runs once, after the event loop has returned and while the window
// still exists: the window registers it, start-up runs it.
void register_exit_cleanup(std::function<void()> cleanup);

// Runs the registered cleanup; later calls do nothing.
void run_exit_cleanup();
