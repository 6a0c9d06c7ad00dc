#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Worker processes that serve a run's requests, a few at a time.
namespace platform {

// Work for worker processes goes as requests, strings the program's one request handler
// understands: in a worker, `handler(request, worker, report)` serves one, `worker` being the
// worker's number (below the run's `jobs`). `report(text)` sends a message about the request
// to the parent; the value returned is the request's result.
using WorkerReport = std::function<void(std::string_view)>;
using WorkerRequestHandler = std::uint8_t (*)(std::string_view request, unsigned worker,
                                              const WorkerReport& report);

// A worker is this program started again with this variable in its environment, never marked
// by an argument: its value is the worker's number and its address-space cap in bytes (0 for
// none), which the worker applies to itself.
inline constexpr char worker_mode_variable[] = "ORVANE_WORKER";
std::string worker_mode_value(unsigned worker, std::uint64_t memory_cap);

// Names the program's request handler; first thing in main(), before any thread starts. In a
// process started as a worker this serves the requests its parent sends as frames
// (worker_frames.h) on its standard input, its messages going as frames to its standard
// output, and ends the process: once the parent says there is nothing more, or at once when
// the parent is gone. Otherwise it returns at once.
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
