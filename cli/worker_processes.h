#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs `work(index, worker, report)` once for every index below `count` in `jobs` forked
// worker processes, handing out indexes in order. Processes rather than threads because
// libxml2 guards every dictionary reference with one process-wide lock, which serialises
// concurrent transformations; a process of its own also keeps a crash to one document.
//
// In the worker, `report(text)` sends a message about the index to the parent, and the
// value `work` returns is recorded for the index. In the parent, `on_message(index, text)`
// receives each message and `on_finished(index, result)` follows the last one of each
// index. An index whose worker died on it gets a message saying so and the result 0. Once the command
// is interrupted no further index is handed out. Returns the results by index.
//
// With `limits`, a worker still on one index after `per_index` is killed and its index gets a
// message saying so; `cap_memory` caps each worker's address space at half the physical
// memory (not for workers that start browsers, which reserve far more than they use).
using WorkerReport = std::function<void(std::string_view)>;
struct WorkerLimits {
    std::optional<std::chrono::milliseconds> per_index;
    bool cap_memory = false;
};
std::vector<std::uint8_t> run_in_worker_processes(
    std::size_t count, unsigned jobs,
    const std::function<std::uint8_t(std::size_t index, unsigned worker, const WorkerReport& report)>& work,
    const std::function<void(std::size_t index, std::string_view text)>& on_message,
    const std::function<void(std::size_t index, std::uint8_t result)>& on_finished, const WorkerLimits& limits = {});
