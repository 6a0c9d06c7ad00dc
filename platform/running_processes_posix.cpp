// The table of running children and workers that an interrupt reaches.
#include "platform/running_processes.h"

namespace platform {

std::array<std::atomic<pid_t>, 512> tracked{};

std::atomic<pid_t>* take_slot(pid_t id) {
    for (auto& candidate : tracked) {
        pid_t free = 0;
        if (candidate.compare_exchange_strong(free, id)) {
            return &candidate;
        }
    }
    return nullptr;
}

}  // namespace platform
