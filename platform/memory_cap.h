#pragma once

#include <cstdint>

// The machine's physical memory in bytes; 0 when the system does not tell.
std::uint64_t physical_memory_bytes();

// Caps this process's address space at `bytes`, for good: an allocation beyond it fails
// instead of pushing the machine into swap. False when the system refuses.
bool cap_address_space(std::uint64_t bytes);

// The cap for a worker process: half the physical memory, so that one document can never
// push the machine into swap; 0 (no cap) under AddressSanitizer, which reserves terabytes of
// shadow address space at start.
inline std::uint64_t worker_address_space_cap() {
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#else
    return physical_memory_bytes() / 2;
#endif
}
