// Emulated physical memory: a first-fit allocator over one arena.
#include "physmem.h"

#include "../internal.h"

#include <map>
#include <memory>

namespace device::hw {
namespace {

std::unique_ptr<uint8_t[]> Arena;
uint32_t ArenaSize = 0;
std::map<uint32_t, uint32_t> Used; // offset -> size

} // namespace

uint32_t PhysAllocate(uint32_t size, uint32_t align)
{
    if (size == 0 || align == 0 || (align & (align - 1)))
        return 0;
    uint32_t at = 0;
    for (auto [offset, length] : Used) {
        uint32_t start = (at + align - 1) & ~(align - 1);
        if (start + uint64_t(size) <= offset) {
            at = start;
            Used.emplace(at, size);
            return PHYS_BASE + at;
        }
        at = offset + length;
    }
    uint32_t start = (at + align - 1) & ~(align - 1);
    if (start + uint64_t(size) > ArenaSize)
        return 0;
    Used.emplace(start, size);
    return PHYS_BASE + start;
}

void PhysRelease(uint32_t address) { Used.erase(address - PHYS_BASE); }

uint8_t* PhysToVirt(uint32_t address, uint32_t size)
{
    if (address < PHYS_BASE)
        return nullptr;
    uint64_t offset = address - PHYS_BASE;
    if (offset + size > ArenaSize)
        return nullptr;
    return Arena.get() + offset;
}

uint32_t VirtToPhys(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (!Arena || b < Arena.get() || b >= Arena.get() + ArenaSize)
        return 0;
    return PHYS_BASE + uint32_t(b - Arena.get());
}

} // namespace device::hw

namespace device {

void ResetPhysicalMemory(const Profile& profile)
{
    hw::Used.clear();
    hw::ArenaSize = profile.PhysicalMemoryBytes;
    hw::Arena = std::make_unique<uint8_t[]>(hw::ArenaSize);
}

} // namespace device
