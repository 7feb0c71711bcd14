// The host's physical-memory services: DMA-readable memory handed out in physical blocks
// (scattered in blocks of the profile's size on devices with the LCD controller, so block
// lists of several entries are real), and mappings of physical addresses: the arena's memory,
// the LCD controller's register page, or several blocks shown as one run.
#include "../../overlay/host/services.h"
#include "../hw/lcd_controller.h"
#include "../hw/physmem.h"
#include "../internal.h"
#include "../control/lcd.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace device {
namespace {

struct PhysAllocation {
    std::vector<hw::PhysRange> Blocks;
    bool Mapped; // a mapping of several blocks, not the arena's own address
};
std::map<void*, PhysAllocation> Allocations;
std::map<void*, int32_t> Mappings; // mapping -> times handed out and not yet ended
int32_t LiveMappings = 0;

void* AddMapping(void* p)
{
    if (p) {
        ++Mappings[p];
        ++LiveMappings;
    }
    return p;
}

void ReleaseBlocks(const std::vector<hw::PhysRange>& blocks)
{
    for (const hw::PhysRange& r : blocks)
        hw::PhysRelease(r.Address);
}

uint32_t BlockLimit()
{
    const LcdController* lcd = Current().Lcd;
    return lcd && lcd->AllocBlockBytes ? lcd->AllocBlockBytes : 0;
}

} // namespace

int32_t PhysicalMappings() { return LiveMappings; }
int32_t PhysicalAllocations() { return int32_t(Allocations.size()); }

} // namespace device

using namespace device;

extern "C" void* PhyMemAlloc(size_t size, PhysBlock* blocks, int32_t* count)
{
    if (size == 0 || size > 0x10000000 || !blocks || !count || *count <= 0)
        return nullptr;
    if (!AllocationAllowed(AllocKind::PhyMem))
        return nullptr;
    uint32_t bytes = uint32_t(hw::WholePages(size));
    uint32_t limit = BlockLimit() ? BlockLimit() : bytes;
    uint32_t pieces = (bytes + limit - 1) / limit;
    if (pieces > uint32_t(*count))
        return nullptr;

    std::vector<hw::PhysRange> taken;
    for (uint32_t at = 0; at < bytes; at += limit) {
        uint32_t length = std::min(limit, bytes - at);
        uint32_t address = hw::PhysAllocate(length, hw::PAGE_BYTES);
        if (!address) {
            ReleaseBlocks(taken);
            return nullptr;
        }
        taken.push_back({address, length});
    }
    // Scattered: from the highest address down, so that no block continues the one before.
    std::sort(taken.begin(), taken.end(), [](auto& a, auto& b) { return a.Address > b.Address; });
    uint8_t* p = taken.size() == 1 ? hw::PhysToVirt(taken[0].Address, bytes)
                                   : hw::MapRanges(taken.data(), int32_t(taken.size()));
    if (!p) {
        ReleaseBlocks(taken);
        return nullptr;
    }
    std::memset(p, 0, bytes);
    for (size_t i = 0; i < taken.size(); ++i)
        blocks[i] = {taken[i].Address, taken[i].Length, 0};
    *count = int32_t(taken.size());
    Allocations.emplace(p, PhysAllocation{taken, taken.size() > 1});
    TrackAllocation(p, size, AllocKind::PhyMem);
    Log("PhyMemAlloc " + std::to_string(size) + " in " + std::to_string(taken.size()));
    return p;
}

extern "C" void PhyMemFree(void* p, PhysBlock*, int32_t)
{
    if (!p)
        return;
    auto it = Allocations.find(p);
    if (it == Allocations.end() || !UntrackAllocation(p, AllocKind::PhyMem)) {
        Log("PhyMemFree unknown");
        return;
    }
    if (it->second.Mapped)
        hw::Unmap(static_cast<uint8_t*>(p));
    ReleaseBlocks(it->second.Blocks);
    Allocations.erase(it);
}

extern "C" void* PhyMemBegin(uint32_t address, uint32_t size, int32_t)
{
    if (uint32_t* regs = hw::LcdRegisterPage();
        regs && address >= hw::LCD_REGISTERS && uint64_t(address) + size <= uint64_t(hw::LCD_REGISTERS) + hw::LCD_PAGE_BYTES)
        return AddMapping(reinterpret_cast<uint8_t*>(regs) + (address - hw::LCD_REGISTERS));
    return AddMapping(hw::PhysToVirt(address, size));
}

extern "C" void* PhyMemBeginEx(PhysBlock* blocks, int32_t count, int32_t)
{
    if (!blocks || count <= 0)
        return nullptr;
    if (count == 1)
        return AddMapping(hw::PhysToVirt(blocks[0].Address, blocks[0].Length));
    std::vector<hw::PhysRange> ranges;
    for (int32_t i = 0; i < count; ++i)
        ranges.push_back({blocks[i].Address, blocks[i].Length});
    return AddMapping(hw::MapRanges(ranges.data(), count));
}

extern "C" void PhyMemEnd(void* p)
{
    auto it = Mappings.find(p);
    if (!p || it == Mappings.end()) {
        Log("PhyMemEnd unknown");
        return;
    }
    // A mapping of several blocks is its own; the arena's memory stays.
    hw::Unmap(static_cast<uint8_t*>(p));
    --LiveMappings;
    if (--it->second == 0)
        Mappings.erase(it);
}

namespace device {

void ResetPhysicalMappings()
{
    Allocations.clear();
    Mappings.clear();
    LiveMappings = 0;
}

} // namespace device
