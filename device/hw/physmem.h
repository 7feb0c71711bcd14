// Emulated physical memory: one arena with physical addresses of its own, from which the
// panel's frame memory and DMA-readable buffers are taken.
#pragma once

#include <cstdint>

namespace device::hw {

constexpr uint32_t PHYS_BASE = 0xA0000000u;

// Reserves size bytes aligned to align (a power of two); the physical address, or 0.
uint32_t PhysAllocate(uint32_t size, uint32_t align);
void PhysRelease(uint32_t address);
// The arena's memory behind [address, address + size), or null when that is not memory.
uint8_t* PhysToVirt(uint32_t address, uint32_t size);
// The physical address of arena memory, or 0 for any other pointer.
uint32_t VirtToPhys(const void* p);

} // namespace device::hw
