// Emulated physical memory: a first-fit allocator over one arena, and mappings that show
// scattered physical blocks as contiguous virtual memory. The arena is a memory file, so a
// mapping's pages are the arena's own pages, not copies: a DMA reading physical memory and
// a program writing through a mapping see the same bytes.
#include "physmem.h"

#include "../internal.h"
#include "panel.h"

#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace device::hw {
namespace {

int ArenaFile = -1;
uint8_t* Arena = nullptr;
uint32_t ArenaSize = 0;
std::map<uint32_t, uint32_t> Used;        // offset -> size
std::mutex UsedLock;                      // a DMA on a thread of its own asks PhysAllocated
std::map<uint8_t*, size_t> Mappings;      // MapRanges result -> bytes reserved

void DropArena()
{
    for (auto [p, bytes] : Mappings)
        munmap(p - (uintptr_t(p) % PAGE_BYTES), bytes);
    Mappings.clear();
    if (Arena)
        munmap(Arena, ArenaSize);
    if (ArenaFile >= 0)
        close(ArenaFile);
    Arena = nullptr;
    ArenaFile = -1;
    ArenaSize = 0;
}

} // namespace

uint32_t PhysAllocate(uint32_t size, uint32_t align)
{
    if (size == 0 || align == 0 || (align & (align - 1)))
        return 0;
    std::lock_guard<std::mutex> hold(UsedLock);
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

void PhysRelease(uint32_t address)
{
    std::lock_guard<std::mutex> hold(UsedLock);
    Used.erase(address - PHYS_BASE);
}

bool PhysAllocated(uint32_t address, uint32_t size)
{
    if (address < PHYS_BASE)
        return false;
    std::lock_guard<std::mutex> hold(UsedLock);
    uint64_t at = address - PHYS_BASE, end = at + size;
    auto it = Used.upper_bound(uint32_t(at));
    if (it == Used.begin())
        return false;
    --it;
    while (it != Used.end() && it->first <= at && at < uint64_t(it->first) + it->second) {
        at = uint64_t(it->first) + it->second;
        if (at >= end)
            return true;
        ++it;
    }
    return false;
}

uint8_t* PhysToVirt(uint32_t address, uint32_t size)
{
    if (address < PHYS_BASE || !Arena)
        return nullptr;
    uint64_t offset = address - PHYS_BASE;
    if (offset + size > ArenaSize)
        return nullptr;
    return Arena + offset;
}

uint32_t VirtToPhys(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (!Arena || b < Arena || b >= Arena + ArenaSize)
        return 0;
    return PHYS_BASE + uint32_t(b - Arena);
}

uint8_t* MapRanges(const PhysRange* ranges, int32_t count)
{
    if (!ranges || count <= 0)
        return nullptr;
    uint64_t lead = ranges[0].Address % PAGE_BYTES;
    uint64_t bytes = lead;
    for (int32_t i = 0; i < count; ++i) {
        const PhysRange& r = ranges[i];
        if (r.Length == 0 || !PhysToVirt(r.Address, r.Length))
            return nullptr;
        if ((i > 0 && r.Address % PAGE_BYTES) || (i + 1 < count && (r.Address + r.Length) % PAGE_BYTES))
            return nullptr;
        bytes += r.Length;
    }
    bytes = WholePages(bytes);
    void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    uint8_t* at = static_cast<uint8_t*>(base);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t first = ranges[i].Address - uint32_t(i == 0 ? lead : 0);
        uint64_t length = WholePages(ranges[i].Length + (i == 0 ? lead : 0));
        if (mmap(at, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, ArenaFile, off_t(first - PHYS_BASE)) ==
            MAP_FAILED) {
            munmap(base, bytes);
            return nullptr;
        }
        at += length;
    }
    uint8_t* mapping = static_cast<uint8_t*>(base) + lead;
    Mappings.emplace(mapping, bytes);
    return mapping;
}

bool Unmap(uint8_t* mapping)
{
    auto it = Mappings.find(mapping);
    if (it == Mappings.end())
        return false;
    munmap(mapping - (uintptr_t(mapping) % PAGE_BYTES), it->second);
    Mappings.erase(it);
    return true;
}

} // namespace device::hw

namespace device {

void ResetPhysicalMemory(const Profile& profile)
{
    using namespace hw;
    ResetPhysicalMappings();
    DropArena();
    {
        std::lock_guard<std::mutex> hold(UsedLock);
        Used.clear();
    }
    uint32_t size = uint32_t(WholePages(profile.PhysicalMemoryBytes));
    ArenaFile = memfd_create("physical-memory", MFD_CLOEXEC);
    if (ArenaFile < 0 || ftruncate(ArenaFile, off_t(size)) != 0)
        return;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, ArenaFile, 0);
    if (p == MAP_FAILED)
        return;
    Arena = static_cast<uint8_t*>(p);
    ArenaSize = size;
}

} // namespace device

namespace device {

PhysicalArena PhysicalMemory()
{
    const hw::PanelState& p = hw::ThePanel();
    bool rows = int64_t(p.StepX < 0 ? -int64_t(p.StepX) : p.StepX) * 8 == int64_t(p.BitCount);
    size_t bytes = size_t(p.Pitch) * size_t(rows ? p.Height : p.Width);
    bool inArena = hw::Arena && p.Memory >= hw::Arena && p.Memory + bytes <= hw::Arena + hw::ArenaSize;
    return {hw::Arena, hw::ArenaSize, hw::PHYS_BASE, inArena ? size_t(p.Memory - hw::Arena) : 0, inArena ? bytes : 0};
}

} // namespace device
