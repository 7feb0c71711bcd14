// The subtitle merge against its plain loop: on random drawings (random text masks and
// values, odd sizes, bitmap rows with padding and a block starting inside them), placed in
// each of the eight orientations with random clips, at 8 and 16 bits, into frames starting
// at unaligned addresses, both write the same bytes everywhere, also when the plan made for
// one frame serves the next, when a new drawing replaces it, and without memory for a plan.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "device/control/device.h"
#include "overlay/subtitle/node.h"

namespace {

struct Case {
    std::vector<uint16_t> Dib;
    SubtitleNode Node = {};
    int32_t Pitch = 0;   // frame pixels per line
    size_t Pixels = 0;   // of the frame
    int32_t Offset = 0;  // bytes the frame starts past an aligned address
};

int32_t Pick(std::mt19937& r, int32_t lo, int32_t hi) { return lo + int32_t(r() % uint32_t(hi - lo + 1)); }

void Draw(std::mt19937& r, Case& c)
{
    const SubtitleNode& n = c.Node;
    const uint32_t density = r() % 101; // percent of text pixels, 0 and 100 included
    const bool strokes = r() % 2;
    std::fill(c.Dib.begin(), c.Dib.end(), 0);
    for (int32_t k = 0; k < n.TextHeight; ++k)
        for (int32_t j = 0; j < n.TextWidth; ++j) {
            bool lit = strokes ? (j / 3 + k) % 5 < 2 && r() % 100 < density + 20 : r() % 100 < density;
            if (lit)
                c.Dib[size_t(n.SrcStart + k * (n.TextWidth + n.SrcSkip) + j)] = uint16_t(1 + r() % 0xFFFF);
        }
}

// A drawing of random size placed in orientation o: steps of one pixel and a line along the
// frame's own axes (or, when odd, steps of no unit, which only the plain loop can take),
// the block with its shadow row and column inside the frame, clipped at random.
Case MakeCase(std::mt19937& r, uint32_t o, int bits, bool unitSteps)
{
    Case c;
    SubtitleNode& n = c.Node;
    n.LoadState = SUBT_READY;
    n.TextWidth = Pick(r, 1, 73);
    n.TextHeight = Pick(r, 1, 29);
    n.SrcSkip = Pick(r, 0, 5);
    n.SrcStart = Pick(r, 0, 7);
    n.DstBpp = bits;
    const bool swap = o & 1, mx = o & 2, my = o & 4;
    const int32_t across = swap ? n.TextHeight : n.TextWidth; // block extent along a frame line
    const int32_t down = swap ? n.TextWidth : n.TextHeight;
    const int32_t spread = unitSteps ? 1 : Pick(r, 2, 3); // the step along a line
    c.Pitch = (across + 2) * spread + Pick(r, 0, 9);
    const int32_t lines = (down + 2) * (unitSteps ? 1 : 2) + Pick(r, 0, 3);
    const int32_t line = c.Pitch * (unitSteps ? 1 : 2);
    c.Pixels = size_t(c.Pitch) * size_t(lines + 2);
    const int32_t alongX = mx ? -spread : spread, alongY = my ? -line : line;
    n.DstColStep = swap ? alongY : alongX;
    n.DstLineStep = swap ? alongX : alongY;
    n.DstRowStep = n.DstLineStep - n.TextWidth * n.DstColStep;
    // The first pixel where the block and its shadow stay inside.
    const int32_t x0 = mx ? (across + 1) * spread : 0, y0 = my ? (down + 1) : 0;
    n.DstStart = (y0 + 1) * (unitSteps ? c.Pitch : line) + x0 + Pick(r, 0, c.Pitch - (across + 2) * spread);
    auto clip = [&](int32_t extent, int32_t* first, int32_t* last) {
        switch (r() % 4) {
        case 0: *first = 0, *last = extent; break; // everything
        case 1: *first = 0, *last = extent - 1; break; // the shadow past the edge cut
        case 2: *first = Pick(r, 0, extent + 1), *last = Pick(r, -1, extent); break; // any, empty too
        default: *first = Pick(r, 1, extent), *last = Pick(r, *first - 1, extent); break;
        }
    };
    clip(n.TextWidth, &n.ClipColFirst, &n.ClipColLast);
    clip(n.TextHeight, &n.ClipRowFirst, &n.ClipRowLast);
    n.DibWidth = n.TextWidth + n.SrcSkip;
    n.DibHeight = n.TextHeight + 2;
    c.Dib.assign(size_t(n.SrcStart) + size_t(n.DibWidth) * size_t(n.DibHeight), 0);
    n.DibBits = c.Dib.data();
    c.Offset = Pick(r, 0, 15) & (bits == 16 ? ~1 : ~0);
    Draw(r, c);
    return c;
}

// A frame of random bytes at c.Offset past a 16-byte boundary in storage.
uint8_t* Frame(std::mt19937& r, const Case& c, std::vector<uint8_t>& storage)
{
    const size_t bytes = c.Pixels * size_t(c.Node.DstBpp / 8);
    storage.assign(bytes + 32, 0);
    uint8_t* frame = storage.data() + ((16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16) + c.Offset;
    for (size_t i = 0; i < bytes; ++i)
        frame[i] = uint8_t(r());
    return frame;
}

// Both forms merged into copies of one random frame: the same bytes.
void ExpectSameMerge(std::mt19937& r, Case& c, const char* what)
{
    std::vector<uint8_t> a, b;
    uint8_t* fa = Frame(r, c, a);
    b = a;
    uint8_t* fb = b.data() + (fa - a.data());
    SubtitleMergeReference(&c.Node, fb);
    SubtitleMerge(&c.Node, fa);
    ASSERT_EQ(a, b) << what;
}

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override { device::Start(*device::FindProfile("default")); }
    void TearDown() override { device::Stop(); }
};

TEST_F(MergeTest, WritesWhatThePlainLoopWritesInEveryOrientation)
{
    std::mt19937 r(22);
    for (int bits : {16, 8})
        for (uint32_t o = 0; o < 8; ++o)
            for (int round = 0; round < 60; ++round) {
                SCOPED_TRACE(testing::Message() << bits << " bits, orientation " << o << ", round " << round);
                Case c = MakeCase(r, o, bits, true);
                ExpectSameMerge(r, c, "first frame");
                ExpectSameMerge(r, c, "the next frame, the same drawing");
                Draw(r, c);
                ++c.Node.DrawCount;
                ExpectSameMerge(r, c, "a new drawing");
                SubtitleMergeRelease(&c.Node);
                EXPECT_EQ(c.Node.Plan, nullptr);
            }
}

TEST_F(MergeTest, APlanIsRemadeWhenThePlacementChanges)
{
    std::mt19937 r(7);
    for (int round = 0; round < 40; ++round) {
        Case c = MakeCase(r, uint32_t(round % 8), 16, true);
        ExpectSameMerge(r, c, "first placement");
        // The same drawing in another orientation of the same frame, or at 8 bits.
        Case other = MakeCase(r, uint32_t(r() % 8), r() % 2 ? 16 : 8, true);
        other.Node.Plan = c.Node.Plan;
        other.Node.DrawCount = c.Node.DrawCount;
        c.Node.Plan = nullptr;
        ExpectSameMerge(r, other, "second placement");
        SubtitleMergeRelease(&other.Node);
    }
}

TEST_F(MergeTest, StepsWithoutAUnitAndNoMemoryFallBackToThePlainLoop)
{
    std::mt19937 r(5);
    for (int bits : {16, 8})
        for (uint32_t o = 0; o < 8; ++o) {
            Case c = MakeCase(r, o, bits, false);
            ExpectSameMerge(r, c, "no unit step");
            SubtitleMergeRelease(&c.Node);
            Case d = MakeCase(r, o, bits, true);
            device::FailAllocation(device::AllocKind::Alloc, 1);
            ExpectSameMerge(r, d, "no memory for the plan");
            EXPECT_EQ(d.Node.Plan, nullptr);
            ExpectSameMerge(r, d, "memory again");
            EXPECT_NE(d.Node.Plan, nullptr);
            SubtitleMergeRelease(&d.Node);
        }
    EXPECT_EQ(device::Memory().BadFrees, 0u);
}

} // namespace
