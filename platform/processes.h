#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Child processes, worker processes and the interrupt that stops them.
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

// Work for worker processes goes as requests, strings the program's one request handler
// understands: in a worker, `handler(request, worker, report)` serves one, `worker` being the
// worker's number (below the run's `jobs`). `report(text)` sends a message about the request
// to the parent; the value returned is the request's result.
using WorkerReport = std::function<void(std::string_view)>;
using WorkerRequestHandler = std::uint8_t (*)(std::string_view request, unsigned worker,
                                              const WorkerReport& report);

// Names the program's request handler; first thing in main(), before any thread starts. Where
// the system cannot fork, a worker is this program started again, marked as one by its
// environment alone (never by an argument): in such a process this serves requests and ends
// the process. Otherwise it returns at once.
void serve_worker_requests_if_started_as_one(WorkerRequestHandler handler);

// Serves every request once in `jobs` worker processes, handing them out in order. Processes
// rather than threads because libxml2 guards every dictionary reference with one process-wide
// lock, which serialises concurrent transformations; a process of its own also keeps a crash
// to one document.
//
// In the parent, `on_message(index, text)` receives each message about `requests[index]` and
// `on_finished(index, result)` follows the last one of each index. An index whose worker died
// on it gets a message saying so and the result 0. Once the command is interrupted no further
// index is handed out. Returns the results by index.
//
// With `limits`, a worker still on one index after `per_index` is killed and its index gets a
// message saying so; `cap_memory` caps each worker's address space at
// worker_address_space_cap(workers of the run) (memory_cap.h): half the physical memory, and
// no more than its share of it (not for workers that start browsers, which reserve far more
// than they use).
struct WorkerLimits {
    std::optional<std::chrono::milliseconds> per_index;
    bool cap_memory = false;
};
std::vector<std::uint8_t> run_in_worker_processes(
    const std::vector<std::string>& requests, unsigned jobs,
    const std::function<void(std::size_t index, std::string_view text)>& on_message,
    const std::function<void(std::size_t index, std::uint8_t result)>& on_finished,
    const WorkerLimits& limits = {});

}  // namespace platform
