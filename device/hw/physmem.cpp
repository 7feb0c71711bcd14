// Emulated physical memory: a first-fit allocator over one arena, and mappings that show
// scattered physical blocks as contiguous virtual memory. The arena is a memory file, so a
// mapping's pages are the arena's own pages, not copies: a DMA reading physical memory and
// a program writing through a mapping see the same bytes.
//
// Every block has a virtual mapping of its own between two inaccessible runs of pages as long
// as itself (so that a write by a wrong pitch, too, faults rather than lands in another
// block or anything else of the process's), and an unused
// page after it in physical memory, so that neither a program nor a DMA running off the end
// of a block reaches another one. A block ends on a page end as far as its alignment allows,
// so that the first byte past it faults; the bytes of its pages outside it are poisoned for
// AddressSanitizer and hold a pattern checked when the block is released.
#include "physmem.h"

#include "../internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define OVL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define OVL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define OVL_POISON(p, n) ((void)(p), (void)(n))
#define OVL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace device::hw {
namespace {

constexpr uint8_t EDGE_BYTE = 0xE5; // what a block's pages hold outside the block
constexpr const char* EDGE_BREACH = "memory: a write beside a block of physical memory";

struct Block {
    uint32_t Size;
    uint8_t* Reserved;     // the mapping with its two guards
    size_t ReservedBytes;
    uint8_t* Memory;       // the block's first byte
};

int ArenaFile = -1;
uint32_t ArenaSize = 0;
const uint8_t* Bus = nullptr; // the whole arena, read-only, as a DMA sees it
std::map<uint32_t, Block> Used;      // offset -> block
std::map<uint8_t*, uint32_t> ByVirt; // a block's Memory -> its offset
std::mutex UsedLock;                 // a DMA on a thread of its own reads physical memory
std::map<uint8_t*, size_t> Mappings; // MapRanges result -> bytes reserved

uint64_t PageFloor(uint64_t v) { return v / PAGE_BYTES * PAGE_BYTES; }

// The pages a block at offset of size bytes occupies: [first, last).
struct Pages {
    uint64_t First, Last;
};
Pages PagesOf(uint64_t offset, uint64_t size) { return {PageFloor(offset), WholePages(offset + size)}; }

// Where in its first page a block starts so that it ends on a page end, as far as align lets.
uint32_t Lead(uint32_t size, uint32_t align)
{
    uint32_t tail = size % PAGE_BYTES;
    if (align >= PAGE_BYTES || tail == 0)
        return 0;
    return (PAGE_BYTES - tail) & ~(align - 1);
}

// The bytes of a block's pages before and after it.
void Edges(const Block& b, uint32_t offset, uint8_t*& before, size_t& beforeBytes, uint8_t*& after, size_t& afterBytes)
{
    Pages pages = PagesOf(offset, b.Size);
    beforeBytes = offset - pages.First;
    before = b.Memory - beforeBytes;
    after = b.Memory + b.Size;
    afterBytes = size_t(pages.Last - (uint64_t(offset) + b.Size));
}

bool EdgesIntact(const Block& b, uint32_t offset)
{
    uint8_t *before, *after;
    size_t beforeBytes, afterBytes;
    Edges(b, offset, before, beforeBytes, after, afterBytes);
    OVL_UNPOISON(before, beforeBytes);
    OVL_UNPOISON(after, afterBytes);
    bool intact = true;
    for (size_t i = 0; i < beforeBytes; ++i)
        intact = intact && before[i] == EDGE_BYTE;
    for (size_t i = 0; i < afterBytes; ++i)
        intact = intact && after[i] == EDGE_BYTE;
    OVL_POISON(before, beforeBytes);
    OVL_POISON(after, afterBytes);
    return intact;
}

void Unreserve(uint32_t offset, Block& b)
{
    if (!EdgesIntact(b, offset))
        Breach(EDGE_BREACH);
    ByVirt.erase(b.Memory);
    // The address space is handed out again: it must not stay poisoned.
    OVL_UNPOISON(b.Reserved, b.ReservedBytes);
    munmap(b.Reserved, b.ReservedBytes);
}

// Maps the block's pages between two guards; false when the address space is short.
bool Reserve(uint32_t offset, Block& b)
{
    Pages pages = PagesOf(offset, b.Size);
    size_t bytes = size_t(pages.Last - pages.First);
    size_t guard = bytes;
    void* base = mmap(nullptr, bytes + 2 * guard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return false;
    uint8_t* inner = static_cast<uint8_t*>(base) + guard;
    if (mmap(inner, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, ArenaFile, off_t(pages.First)) ==
        MAP_FAILED) {
        munmap(base, bytes + 2 * guard);
        return false;
    }
    OVL_UNPOISON(base, bytes + 2 * guard); // what a mapping before left poisoned here
    b.Reserved = static_cast<uint8_t*>(base);
    b.ReservedBytes = bytes + 2 * guard;
    b.Memory = inner + (offset - pages.First);
    uint8_t *before, *after;
    size_t beforeBytes, afterBytes;
    Edges(b, offset, before, beforeBytes, after, afterBytes);
    std::memset(before, EDGE_BYTE, beforeBytes);
    std::memset(after, EDGE_BYTE, afterBytes);
    OVL_POISON(before, beforeBytes);
    OVL_POISON(after, afterBytes);
    ByVirt.emplace(b.Memory, offset);
    return true;
}

// The block holding [offset, offset + size), or Used.end().
std::map<uint32_t, Block>::iterator Holding(uint64_t offset, uint64_t size)
{
    auto it = Used.upper_bound(uint32_t(std::min<uint64_t>(offset, UINT32_MAX)));
    if (it == Used.begin())
        return Used.end();
    --it;
    if (offset + size > uint64_t(it->first) + it->second.Size)
        return Used.end();
    return it;
}

void DropArena()
{
    for (auto [p, bytes] : Mappings)
        munmap(p - (uintptr_t(p) % PAGE_BYTES), bytes);
    Mappings.clear();
    for (auto& [offset, b] : Used)
        Unreserve(offset, b);
    Used.clear();
    if (Bus)
        munmap(const_cast<uint8_t*>(Bus), ArenaSize);
    Bus = nullptr;
    if (ArenaFile >= 0)
        close(ArenaFile);
    ArenaFile = -1;
    ArenaSize = 0;
}

} // namespace

uint32_t PhysAllocate(uint32_t size, uint32_t align)
{
    if (size == 0 || align == 0 || (align & (align - 1)) || ArenaFile < 0)
        return 0;
    std::lock_guard<std::mutex> hold(UsedLock);
    uint64_t step = std::max<uint64_t>(align, PAGE_BYTES);
    uint32_t lead = Lead(size, align);
    // The first page free after the blocks so far, one unused page apart from each.
    uint64_t at = 0;
    auto fits = [&](uint64_t limit, uint64_t& start) {
        start = (at + step - 1) / step * step + lead;
        return WholePages(start + size) <= limit;
    };
    uint64_t start = 0;
    bool found = false;
    for (auto& [offset, b] : Used) {
        uint64_t limit = PageFloor(offset);
        if (limit >= PAGE_BYTES && fits(limit - PAGE_BYTES, start)) {
            found = true;
            break;
        }
        at = WholePages(uint64_t(offset) + b.Size) + PAGE_BYTES;
    }
    if (!found && !fits(ArenaSize, start))
        return 0;
    Block b = {size, nullptr, 0, nullptr};
    if (!Reserve(uint32_t(start), b))
        return 0;
    Used.emplace(uint32_t(start), b);
    return PHYS_BASE + uint32_t(start);
}

void PhysRelease(uint32_t address)
{
    if (address < PHYS_BASE)
        return;
    std::lock_guard<std::mutex> hold(UsedLock);
    auto it = Used.find(address - PHYS_BASE);
    if (it == Used.end())
        return;
    Unreserve(it->first, it->second);
    Used.erase(it);
}

bool PhysAllocated(uint32_t address, uint32_t size)
{
    if (address < PHYS_BASE)
        return false;
    std::lock_guard<std::mutex> hold(UsedLock);
    return Holding(address - PHYS_BASE, size) != Used.end();
}

uint8_t* PhysToVirt(uint32_t address, uint32_t size)
{
    if (address < PHYS_BASE)
        return nullptr;
    std::lock_guard<std::mutex> hold(UsedLock);
    auto it = Holding(address - PHYS_BASE, size);
    if (it == Used.end())
        return nullptr;
    return it->second.Memory + (address - PHYS_BASE - it->first);
}

const uint8_t* PhysRead(uint32_t address, uint32_t size)
{
    std::lock_guard<std::mutex> hold(UsedLock);
    if (address < PHYS_BASE || !Bus || uint64_t(address - PHYS_BASE) + size > ArenaSize)
        return nullptr;
    return Bus + (address - PHYS_BASE);
}

uint32_t VirtToPhys(const void* p)
{
    uint8_t* b = static_cast<uint8_t*>(const_cast<void*>(p));
    std::lock_guard<std::mutex> hold(UsedLock);
    auto it = ByVirt.upper_bound(b);
    if (it == ByVirt.begin())
        return 0;
    --it;
    const Block& block = Used.at(it->second);
    if (b >= block.Memory + block.Size)
        return 0;
    return PHYS_BASE + it->second + uint32_t(b - block.Memory);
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
    // A guard page after the run as well.
    void* base = mmap(nullptr, bytes + PAGE_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    uint8_t* at = static_cast<uint8_t*>(base);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t first = ranges[i].Address - uint32_t(i == 0 ? lead : 0);
        uint64_t length = WholePages(ranges[i].Length + (i == 0 ? lead : 0));
        if (mmap(at, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, ArenaFile, off_t(first - PHYS_BASE)) ==
            MAP_FAILED) {
            munmap(base, bytes + PAGE_BYTES);
            return nullptr;
        }
        at += length;
    }
    uint8_t* mapping = static_cast<uint8_t*>(base) + lead;
    Mappings.emplace(mapping, bytes + PAGE_BYTES);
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

void CheckPhysicalMemoryEdges()
{
    std::lock_guard<std::mutex> hold(hw::UsedLock);
    for (auto& [offset, b] : hw::Used)
        if (!hw::EdgesIntact(b, offset))
            Breach(hw::EDGE_BREACH);
}

void ResetPhysicalMemory(const Profile& profile)
{
    using namespace hw;
    ResetPhysicalMappings();
    {
        std::lock_guard<std::mutex> hold(UsedLock);
        DropArena();
    }
    uint32_t size = uint32_t(WholePages(profile.PhysicalMemoryBytes));
    ArenaFile = memfd_create("physical-memory", MFD_CLOEXEC);
    if (ArenaFile < 0 || ftruncate(ArenaFile, off_t(size)) != 0)
        return;
    void* bus = mmap(nullptr, size, PROT_READ, MAP_SHARED, ArenaFile, 0);
    std::lock_guard<std::mutex> hold(UsedLock);
    Bus = bus == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(bus);
    ArenaSize = size;
}

} // namespace device

namespace device {

uint8_t* PhysicalMemoryAt(uint32_t address, uint32_t size) { return hw::PhysToVirt(address, size); }

} // namespace device
