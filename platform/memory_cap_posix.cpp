/*
 * Physical memory is sysconf's page count times its page size, and the cap is set through
 * RLIMIT_AS.
 */
#include "platform/memory_cap.h"

#include <sys/resource.h>
#include <unistd.h>

std::uint64_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

bool cap_address_space(std::uint64_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    const auto wanted = static_cast<rlim_t>(bytes);
    // Raising a hard limit needs privilege, so a lower one already in place is kept and counts as
    // success.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
        return true;  // already capped lower
    }
    limit.rlim_cur = wanted;
    limit.rlim_max = wanted;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}
