// Emulated physical memory: one arena with physical addresses of its own, from which the
// panel's frame memory and DMA-readable buffers are taken, each block between inaccessible
// pages. Like a processor's MMU, it can also
// show several physical blocks as one run of virtual memory (a mapping), so memory that is
// contiguous to the program may lie scattered in physical memory.
#pragma once

#include <cstdint>

namespace device::hw {

constexpr uint32_t PHYS_BASE = 0xA0000000u;
constexpr uint32_t PAGE_BYTES = 4096;
// bytes rounded up to whole pages.
constexpr uint64_t WholePages(uint64_t bytes) { return (bytes + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES; }

// Reserves size bytes aligned to align (a power of two); the physical address, or 0.
uint32_t PhysAllocate(uint32_t size, uint32_t align);
void PhysRelease(uint32_t address);
// The memory behind [address, address + size), or null unless that lies in one block
// reserved by PhysAllocate and not yet released.
uint8_t* PhysToVirt(uint32_t address, uint32_t size);
// Whether [address, address + size) lies in memory reserved by PhysAllocate and not yet
// released (in one block or in blocks that meet); a DMA reading anything else reads memory
// that may belong to someone else by now. Safe to call from any thread.
bool PhysAllocated(uint32_t address, uint32_t size);
// What a DMA reads at [address, address + size): the arena's bytes whether allocated or not
// (ask PhysAllocated), read-only; null outside the arena. Safe to call from any thread.
const uint8_t* PhysRead(uint32_t address, uint32_t size);
// The physical address of a block's memory, or 0 for any other pointer.
uint32_t VirtToPhys(const void* p);

// One physically contiguous piece of memory.
struct PhysRange {
    uint32_t Address;
    uint32_t Length;
};
// One virtual run over the ranges in order, or null when a range is not arena memory or the
// ranges cannot meet in virtual memory (every range but the last must end on a page boundary,
// every range but the first must start on one). Unmap ends it.
uint8_t* MapRanges(const PhysRange* ranges, int32_t count);
bool Unmap(uint8_t* mapping); // false when mapping is not one of MapRanges'

} // namespace device::hw
