// What worker processes cost, for bench/workers.sh: the start of a run with one request, each
// further empty request, and the bytes of a 10 MB page sent back in 64 KB messages.
// Prints one table row per figure (best of the repeats, in the run's own units).
//
//   bench_workers [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/worker_pool.h"

namespace {

constexpr std::size_t piece = 64 * 1024;
constexpr std::size_t page_pieces = 160;

// "empty" returns at once; "page" sends 10 MB in pieces, as render sends its page.
std::uint8_t serve(std::string_view request, unsigned, const platform::WorkerReport& report) {
    if (request == "page") {
        const std::string bytes(piece, 'x');
        for (std::size_t i = 0; i < page_pieces; ++i) {
            report(bytes);
        }
    }
    return 1;
}

double seconds_of(const std::vector<std::string>& requests, unsigned jobs) {
    const auto start = std::chrono::steady_clock::now();
    platform::run_in_worker_processes(
        requests, jobs, [](std::size_t, std::string_view) {}, [](std::size_t, std::uint8_t) {});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best_of(int repeats, const std::vector<std::string>& requests, unsigned jobs) {
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        best = std::min(best, seconds_of(requests, jobs));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    platform::serve_worker_requests_if_started_as_one(serve);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const double start = best_of(repeats, {"empty"}, 1);
    const std::vector<std::string> many(1000, "empty");
    const double each = (best_of(repeats, many, 1) - start) / static_cast<double>(many.size() - 1);
    const double page = best_of(repeats, {"page"}, 1) - start;
    std::printf("| worker start with one request | %.2f ms | | | | |\n", start * 1e3);
    std::printf("| each further empty request | %.1f us | | | | |\n", each * 1e6);
    std::printf("| 10 MB page sent back in 64 KB messages | %.1f ms (%.0f MB/s) | | | | |\n",
                page * 1e3, 10.0 / page);
    return 0;
}
