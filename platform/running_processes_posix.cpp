// The table of running children and workers that an interrupt reaches.
#include "platform/running_processes.h"

#include <signal.h>

namespace platform {

// Static storage starts every slot at 0, the value take_slot looks for.
std::array<std::atomic<pid_t>, 512> tracked{};

void init_child_attributes(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// The exchange succeeds only while the slot still holds 0, so two threads cannot claim the same
// one.
std::atomic<pid_t>* take_slot(pid_t id) {
    for (auto& candidate : tracked) {
        // Set anew for each candidate, since a failed exchange overwrites it with the value found.
        pid_t free = 0;
        if (candidate.compare_exchange_strong(free, id)) {
            return &candidate;
        }
    }
    return nullptr;
}

}  // namespace platform
