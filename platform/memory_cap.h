#pragma once

#include <algorithm>
#include <cstdint>

// The machine's physical memory in bytes; 0 when the system does not tell.
std::uint64_t physical_memory_bytes();

// Caps this process's address space at `bytes`, for good: an allocation beyond it fails
// instead of pushing the machine into swap. False when the system refuses.
bool cap_address_space(std::uint64_t bytes);

// The address-space cap of each of `workers` worker processes running side by side on a
// machine of `physical` bytes: half of them, so that one document can never push the machine
// into swap, and no more than its share, so that all of them together stay within it. 0 (no
// cap) when the machine's memory is unknown.
constexpr std::uint64_t address_space_cap_for(std::uint64_t physical, unsigned workers) {
    return std::min(physical / 2, physical / std::max(workers, 1U));
}

// That cap on this machine; 0 (no cap) under AddressSanitizer, which reserves terabytes of
// shadow address space at start.
inline std::uint64_t worker_address_space_cap(unsigned workers) {
#if defined(__SANITIZE_ADDRESS__)
    static_cast<void>(workers);
    return 0;
#else
    return address_space_cap_for(physical_memory_bytes(), workers);
#endif
}
