#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Child processes that run under a time limit, and the ones that stay and talk over pipes; an
// interrupt (platform/interrupts.h) kills them.
namespace platform {

struct ChildOutcome {
    enum class Kind { Exited, Signalled, TimedOut, Interrupted, NotStarted };
    Kind kind;
    int code;  // the exit status, the signal number, or errno when it did not start
};

// Runs `argv` (argv[0] a path) with standard input and output on the null device and standard
// error written to `stderr_path`, in a process group of its own (a job on Windows): the whole
// group is killed when it runs longer than `timeout`, when the command is interrupted, and once
// the program has ended, so no helper process of a browser outlives its run.
ChildOutcome run_child(const std::vector<std::string>& argv, const std::string& stderr_path,
                       std::chrono::milliseconds timeout);

// A child that stays and talks over two pipes of its own: it reads what `send` writes on its
// descriptor 3 and writes what `receive` reads on its descriptor 4 (on Windows its C runtime's
// descriptors, handed over as that runtime takes them at a program's start); standard input
// and output on the null device, standard error to `stderr_path`, and `temporary_directory` as
// its TMPDIR (TMP and TEMP on Windows), so what it leaves there when it is killed goes with
// that directory. It runs in a process group of its own (a job on Windows), killed whole when
// the object ends and when the command is interrupted. When the worker process that started it
// ends, its input is closed first and it has a few seconds to end on its own; a worker that is
// killed takes the group along.
class PipedChild {
public:
    static Result<std::unique_ptr<PipedChild>> start(const std::vector<std::string>& argv,
                                                     const std::string& stderr_path,
                                                     const std::string& temporary_directory);
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    ~PipedChild();

    enum class Transfer { Done, Ended, TimedOut, Interrupted };
    // Writes all of `bytes` before `deadline`.
    Transfer send(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
    // Appends to `into` what the child has written, waiting for it until `deadline`.
    Transfer receive(std::string& into, std::chrono::steady_clock::time_point deadline);

    struct State;

private:
    explicit PipedChild(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
