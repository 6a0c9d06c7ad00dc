/*
 * Holds one cleanup callback for the process; registering again replaces it.
 */
#include "app/exit_cleanup.h"

#include <utility>

namespace {

std::function<void()>& registered_cleanup() {
    static std::function<void()> cleanup;
    return cleanup;
}

}  // namespace

void register_exit_cleanup(std::function<void()> cleanup) {
    registered_cleanup() = std::move(cleanup);
}

void run_exit_cleanup() {
    // The slot is emptied before the call, so a nested run finds nothing.
    auto cleanup = std::exchange(registered_cleanup(), nullptr);
    if (cleanup) {
        cleanup();
    }
}
