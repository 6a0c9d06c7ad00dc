#pragma once

// The interrupt that stops a command's children and workers, and the signals that end the
// window.
namespace platform {

// From now on SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl-C, Ctrl-Break and
// close) kill every running child's group, end every worker process, and make interrupted()
// true, so the command stops and cleans up; a second one ends it at once.
void install_interrupt_handling();
bool interrupted();

// For the window, whose cleanup runs once its event loop has ended: from now on SIGINT, SIGTERM
// and SIGHUP (on Windows the console's Ctrl-C, Ctrl-Break and close, where the window was
// started from a console) call `on_end_request(exit_code)`, with 128 and the signal's number
// (130 on Windows), on a thread of their own; it must only ask the event loop to end. A second
// signal ends the program at once; after a console's close the process lasts until main()
// returns, or until the system ends it a few seconds later.
void forward_end_requests(void (*on_end_request)(int exit_code));

// A write to a closed pipe ("orvane-cli list a.zip | head -1") fails with EPIPE instead of
// killing the program, so it still removes its temporary directories.
void ignore_broken_pipes();

}  // namespace platform
