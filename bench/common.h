// What the benchmarks share: rings of frames (a few that stay in the cache, or more than the
// last-level cache holds, so every frame comes from memory), the eight orientations by name,
// and registration of a benchmark family under names of the form X/orientation/bits[/cold].
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace bench {

// The last-level cache; 32 MiB when the system does not say.
inline size_t LastLevelCache()
{
    long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE), l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    long c = l3 > 0 ? l3 : l2 > 0 ? l2 : 0;
    return c > 0 ? size_t(c) : size_t(32) << 20;
}

// How many frames of frameBytes a ring holds: warm, a few (they stay in the cache across
// iterations); cold, enough for twice the last-level cache.
inline size_t RingFrames(size_t frameBytes, bool cold)
{
    if (!cold)
        return 6;
    size_t n = 2 * LastLevelCache() / (frameBytes ? frameBytes : 1) + 1;
    return n < 6 ? 6 : n;
}

// The orientations by the bits of ORIENT_SWAP_XY (1), ORIENT_MIRROR_X (2), ORIENT_MIRROR_Y (4).
inline const char* OrientationName(uint32_t o)
{
    static const char* const names[8] = {"r0", "swap", "mirrorx", "r90", "mirrory", "r270", "r180", "swapmirror"};
    return names[o & 7];
}

inline std::string Name(const std::string& family, uint32_t orientation, int bits, bool cold)
{
    return family + "/" + OrientationName(orientation) + "/" + std::to_string(bits) + (cold ? "/cold" : "");
}

// The setup of a benchmark, made once for all the calls Google Benchmark makes of it (one per
// trial of iteration counts and per repetition) and kept until a benchmark of other
// parameters asks: the rings of frames are slow to make and too large to keep many of.
template <typename T, typename... Args> T& Kept(Args... args)
{
    static std::unique_ptr<T> kept;
    static std::tuple<Args...> keptFor;
    if (!kept || keptFor != std::tuple<Args...>(args...)) {
        kept.reset();
        kept = std::make_unique<T>(args...);
        keptFor = std::tuple<Args...>(args...);
    }
    return *kept;
}

// Registers fn under name, timed by wall clock, as every benchmark here.
inline void Add(const std::string& name, std::function<void(benchmark::State&)> fn)
{
    benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) { fn(s); })->UseRealTime();
}

} // namespace bench
