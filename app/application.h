#pragma once

// Start-up, the event loop and shutdown; returns the process exit code.
int run_orvane(int argc, char** argv);
