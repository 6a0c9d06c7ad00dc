#pragma once

#include <cstdint>

// The machine's physical memory in bytes; 0 when the system does not tell.
std::uint64_t physical_memory_bytes();

// Caps this process's address space at `bytes`, for good: an allocation beyond it fails
// instead of pushing the machine into swap. False when the system refuses.
bool cap_address_space(std::uint64_t bytes);
