#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// What differs per system in worker processes: starting the program again as a worker,
// talking to it, killing it and waiting for it; and, in the worker, the channel to its parent.
// Used inside platform/ only, by the one scheduler of worker_pool.cpp.
namespace platform::worker_process {

// How a worker ended: its exit status, or else how the system describes its abnormal end.
struct WorkerEnd {
    std::optional<unsigned long> status;
    std::string abnormal;
};

class WorkerProcess {
public:
    // This program started again as worker `number` (worker_mode_value), its requests going
    // to its standard input and its frames coming from its standard output; its address space
    // capped at `memory_cap` (0: none). It is tracked for interrupts until it is waited for.
    static Result<std::unique_ptr<WorkerProcess>> start(unsigned number, std::uint64_t memory_cap);

    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    ~WorkerProcess();

    // Blocks until all of `bytes` is sent; false once the worker is gone.
    bool send(std::string_view bytes);
    // Blocks until some bytes come; 0 once the worker and everything it started let go of the
    // channel.
    std::size_t receive(char* into, std::size_t size);
    // Ends it at once, with everything it started.
    void kill();
    // Reaps it once it has ended.
    WorkerEnd wait();

    struct State;

private:
    explicit WorkerProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// In a worker, once its variable was found: takes its standard input and output as the
// channel to its parent (the null device takes their place), clears the variable so that what
// it starts is no worker, and makes it end with its parent and on an interrupt, with every
// process group it started.
void become_worker();
// From the parent: blocks until some bytes come; 0 once the parent let go of the channel.
std::size_t read_from_parent(char* into, std::size_t size);
// False once the parent is gone.
bool write_to_parent(std::string_view bytes);
// Ends the worker when it has served all it was given: the browser it kept finishes first.
[[noreturn]] void end_worker();
// Ends the worker at once, its parent being gone: what it started goes with it.
[[noreturn]] void end_worker_at_once();

}  // namespace platform::worker_process
