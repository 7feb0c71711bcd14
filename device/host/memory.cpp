// The host's heap: Alloc/Free and the 16-byte aligned Alloc16/Free16, with accounting of
// live blocks (so tests can see leaks and mismatched frees) and injected failures.
#include "../../overlay/host/services.h"
#include "../internal.h"

#include <cstdlib>
#include <unordered_map>

namespace device {
namespace {

struct Block {
    size_t Size;
    AllocKind Kind;
    bool Heap; // from the C heap; other kinds are only accounted here
};

std::unordered_map<const void*, Block> Live;
size_t LiveBytes = 0;
size_t Total = 0;
size_t BadFrees = 0;
int FailCountdown[size_t(AllocKind::Count)] = {};
bool FailFromThen[size_t(AllocKind::Count)] = {}; // the countdown's end fails every later one too
bool Failing[size_t(AllocKind::Count)] = {};
size_t Requests[size_t(AllocKind::Count)] = {};

void* Take(size_t size, size_t align, AllocKind kind)
{
    if (!AllocationAllowed(kind))
        return nullptr;
    // Rounding a size this close to the top would wrap to a tiny block.
    if (size > SIZE_MAX - align)
        return nullptr;
    // Zero-sized requests still get a distinct block, as the device's heap gives one.
    size_t rounded = (size ? size : 1) + align - 1;
    rounded -= rounded % align;
    void* p = std::aligned_alloc(align, rounded);
    if (!p)
        return nullptr;
    Live.emplace(p, Block{size, kind, true});
    LiveBytes += size;
    ++Total;
    return p;
}

void Give(void* p, AllocKind kind)
{
    if (!p)
        return;
    auto it = Live.find(p);
    if (it == Live.end() || it->second.Kind != kind) {
        ++BadFrees; // never pass a foreign pointer to the C heap
        return;
    }
    LiveBytes -= it->second.Size;
    Live.erase(it);
    std::free(p);
}

} // namespace

bool AllocationAllowed(AllocKind kind)
{
    size_t k = size_t(kind);
    ++Requests[k];
    int& n = FailCountdown[k];
    if (n > 0 && --n == 0) {
        Failing[k] = FailFromThen[k];
        return false;
    }
    return !Failing[k];
}

size_t AllocationRequests(AllocKind kind) { return Requests[size_t(kind)]; }

void* HostAllocate(size_t size, size_t align, AllocKind kind) { return Take(size, align, kind); }
void HostRelease(void* p, AllocKind kind) { Give(p, kind); }
bool HostBlockLive(const void* p, AllocKind kind)
{
    auto it = Live.find(p);
    return it != Live.end() && it->second.Kind == kind;
}

void FailAllocation(AllocKind kind, int n)
{
    FailCountdown[size_t(kind)] = n > 0 ? n : 0;
    FailFromThen[size_t(kind)] = Failing[size_t(kind)] = false;
}

void FailAllocationsFrom(AllocKind kind, int n)
{
    FailAllocation(kind, n);
    FailFromThen[size_t(kind)] = n > 0;
}

void TrackAllocation(const void* p, size_t size, AllocKind kind)
{
    Live.emplace(p, Block{size, kind, false});
    LiveBytes += size;
    ++Total;
}

bool UntrackAllocation(const void* p, AllocKind kind)
{
    auto it = Live.find(p);
    if (it == Live.end() || it->second.Kind != kind) {
        ++BadFrees;
        return false;
    }
    LiveBytes -= it->second.Size;
    Live.erase(it);
    return true;
}

MemoryStats Memory() { return {Live.size(), LiveBytes, Total, BadFrees}; }

void ResetMemory(const Profile&)
{
    for (auto& [p, block] : Live) {
        if (block.Kind == AllocKind::Blitter)
            DropBlitter(const_cast<void*>(p));
        if (block.Heap)
            std::free(const_cast<void*>(p));
    }
    Live.clear();
    LiveBytes = Total = BadFrees = 0;
    for (size_t k = 0; k < size_t(AllocKind::Count); ++k) {
        FailCountdown[k] = 0;
        FailFromThen[k] = Failing[k] = false;
        Requests[k] = 0;
    }
}

} // namespace device

using device::AllocKind;

extern "C" void* Alloc(size_t size) { return device::Take(size, alignof(std::max_align_t), AllocKind::Alloc); }
extern "C" void Free(void* p) { device::Give(p, AllocKind::Alloc); }
extern "C" void* Alloc16(size_t size) { return device::Take(size, 16, AllocKind::Alloc16); }
extern "C" void Free16(void* p) { device::Give(p, AllocKind::Alloc16); }
