#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ChildOutcome {
    enum class Kind { Exited, Signalled, TimedOut, Interrupted, NotStarted };
    Kind kind;
    int code;  // the exit status, the signal number, or errno when it did not start
};

// Runs `argv` (argv[0] a path) with standard input and output on /dev/null and standard error
// written to `stderr_path`, in a process group of its own: the whole group is killed when it
// runs longer than `timeout`, when the command is interrupted, and once the program has ended,
// so no helper process of a browser outlives its run.
ChildOutcome run_child(const std::vector<std::string>& argv, const std::string& stderr_path,
                       std::chrono::milliseconds timeout);

// From now on SIGINT, SIGTERM and SIGHUP kill every running child's group, pass SIGTERM on
// to every tracked worker process, and make interrupted() true, so the command stops and
// cleans up; a second signal ends it at once.
void install_interrupt_handling();
bool interrupted();

// A write to a closed pipe ("orvane-cli list a.zip | head -1") fails with EPIPE instead of
// killing the program, so it still removes its temporary directories.
void ignore_broken_pipes();

// fork() for a worker process, which the interrupt is passed on to until untrack_worker.
// In the worker the parent's children and workers are not its own, and SIGINT, SIGTERM or
// SIGHUP (from the parent, passing an interrupt on) kill its running browsers' groups and end
// it at once; on Linux it also ends when the parent dies.
pid_t fork_worker_process();
void untrack_worker(pid_t pid);
