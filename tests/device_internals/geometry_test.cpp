// The host's geometry: rectangles between the screen and a format's memory in every
// orientation, how orientations compose, and fitting a picture into an area.
#include "plugin_fixture.h"

#include "device/host/orientation.h"

#include <array>
#include <cstdlib>

namespace {

// Width and Height describe the memory, not the screen, so with ORIENT_SWAP_XY the caller passes
// the screen's sides exchanged. Fields not set here stay zero.
VideoFormat Memory(uint32_t orientation, int32_t width, int32_t height)
{
    VideoFormat f = {};
    f.Orientation = orientation;
    f.Width = width;
    f.Height = height;
    return f;
}

// The memory position of one screen pixel.
std::pair<int32_t, int32_t> PixelToMemory(const VideoFormat& f, int32_t x, int32_t y)
{
    // Mapping a one-pixel rectangle rather than a bare point also checks that mirroring and
    // swapping keep its size at 1 x 1, so the returned corner is the pixel itself.
    Rect virt = {x, y, 1, 1}, phy;
    VirtToPhy(&virt, &phy, &f);
    EXPECT_EQ(phy.Width, 1);
    EXPECT_EQ(phy.Height, 1);
    return {phy.X, phy.Y};
}

// Two pixels tell all eight orientations apart: the corner where the top-left pixel lands gives
// the mirrors, and the direction from there to the top-right pixel shows whether x and y are
// exchanged.
TEST(Geometry, ScreenCornerLandsWhereTheOrientationSays)
{
    // Memory of 320 x 240 pixels; the screen's top-left and top-right pixels in it.
    struct Case {
        uint32_t Orientation;
        std::pair<int32_t, int32_t> TopLeft, TopRight;
    } cases[] = {
        {0, {0, 0}, {319, 0}},
        {ORIENT_MIRROR_X, {319, 0}, {0, 0}},
        {ORIENT_MIRROR_Y, {0, 239}, {319, 239}},
        {ORIENT_MIRROR_X | ORIENT_MIRROR_Y, {319, 239}, {0, 239}},
        // Exchanged: the screen is 240 wide, its rows run down the memory's columns.
        {ORIENT_SWAP_XY, {0, 0}, {0, 239}},
        {ORIENT_SWAP_XY | ORIENT_MIRROR_X, {319, 0}, {319, 239}},
        {ORIENT_SWAP_XY | ORIENT_MIRROR_Y, {0, 239}, {0, 0}},
        {ORIENT_SWAP_XY | ORIENT_MIRROR_X | ORIENT_MIRROR_Y, {319, 239}, {319, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Orientation);
        VideoFormat f = Memory(c.Orientation, 320, 240);
        Rect screen;
        // A null source yields the whole screen. Its width is needed to find the last pixel of a
        // row: 319 normally, but 239 when the axes are swapped.
        PhyToVirt(nullptr, &screen, &f);
        EXPECT_EQ(PixelToMemory(f, 0, 0), c.TopLeft);
        EXPECT_EQ(PixelToMemory(f, screen.Width - 1, 0), c.TopRight);
    }
}

TEST(Geometry, ALandscapeFrameBufferSeenUpright)
{
    // Memory lines of 240 pixels running down a 320 x 240 screen from its right edge, as a
    // display with x stride -480 and y stride 2 lays them out: start + y * 2 - x * 480.
    VideoFormat f = Memory(ORIENT_SWAP_XY | ORIENT_MIRROR_Y, 240, 320);
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 239}, {17, 100}}) {
        auto [px, py] = PixelToMemory(f, x, y);
        // Both sides are byte offsets for 2-byte pixels in lines of 240 pixels. For (17, 100) the
        // left side is 302 * 480 + 200 = 145160, and the right side is 153120 + 200 - 8160, the
        // same.
        EXPECT_EQ(py * 480 + px * 2, 319 * 480 + y * 2 - x * 480) << x << "," << y;
    }
}

TEST(Geometry, VirtToPhyAndBackAreExactInverses)
{
    // Besides the full screen and its last pixel, the list has a rectangle starting left of the
    // screen and one of zero width. Both must survive the round trip, so the mapping may neither
    // clip nor normalise them.
    const Rect rects[] = {{0, 0, 240, 320}, {3, 5, 10, 20}, {239, 319, 1, 1}, {-4, 7, 30, 2}, {100, 0, 0, 50}};
    for (uint32_t o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        // The memory's sides are exchanged along with the axes, so the screen is 240 x 320 in all
        // eight orientations and the same rectangles fit each one.
        VideoFormat f = Memory(o, o & ORIENT_SWAP_XY ? 320 : 240, o & ORIENT_SWAP_XY ? 240 : 320);
        for (const Rect& r : rects) {
            Rect phy, back;
            VirtToPhy(&r, &phy, &f);
            PhyToVirt(&phy, &back, &f);
            EXPECT_TRUE(EqRect(&back, &r));
        }
        // Null: the whole memory one way, the whole screen the other.
        Rect all, screen;
        VirtToPhy(nullptr, &all, &f);
        // EqRect takes pointers, and the one-element array gives a temporary Rect an address that
        // is valid for the comparison.
        EXPECT_TRUE(EqRect(&all, std::array<Rect, 1>{Rect{0, 0, f.Width, f.Height}}.data()));
        PhyToVirt(nullptr, &screen, &f);
        EXPECT_EQ(screen.Width, 240);
        EXPECT_EQ(screen.Height, 320);
    }
}

TEST(Geometry, OrientationsComposeAsTheirMappingsDo)
{
    using namespace device::picture;
    // A point on a 6 x 4 area mapped through a, then through b on a's result, lands where
    // Compose(a, b) maps it.
    for (uint32_t a = 0; a < 8; ++a)
        for (uint32_t b = 0; b < 8; ++b) {
            SCOPED_TRACE(testing::Message() << a << " then " << b);
            // Unequal sides make a mix-up of width and height show as a wrong position.
            const int32_t w = 6, h = 4;
            // The tests on bit 1 here rely on it being ORIENT_SWAP_XY. The sides are chosen so
            // that the screen belonging to fa is w x h.
            VideoFormat fa = Memory(a, a & 1 ? h : w, a & 1 ? w : h);
            // The second mapping takes the first one's memory as its screen, so its sides derive
            // from fa and not from w and h.
            VideoFormat fb = Memory(b, b & 1 ? fa.Height : fa.Width, b & 1 ? fa.Width : fa.Height);
            uint32_t c = Compose(a, b);
            VideoFormat fc = Memory(c, c & 1 ? h : w, c & 1 ? w : h);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    auto [ax, ay] = PixelToMemory(fa, x, y);
                    EXPECT_EQ(PixelToMemory(fb, ax, ay), PixelToMemory(fc, x, y));
                }
            // An orientation is not always its own inverse: a swap with ORIENT_MIRROR_X is undone
            // by a swap with ORIENT_MIRROR_Y.
            EXPECT_EQ(Compose(a, Inverse(a)), 0u);
        }
    // Two clockwise quarter turns are a half turn.
    constexpr uint32_t Clockwise = ORIENT_SWAP_XY | ORIENT_MIRROR_X;
    EXPECT_EQ(Compose(Clockwise, Clockwise), ORIENT_MIRROR_X | ORIENT_MIRROR_Y);
}

// Scales are 16.16 fixed point: 0x10000 keeps the size, 0x8000 halves it and 0x20000 doubles it.
// Zero for both asks AnyAlign to fit the source into the area.
BlitFx Effects(int32_t scaleX, int32_t scaleY, uint32_t orientation = 0)
{
    BlitFx fx = {};
    fx.ScaleX = scaleX;
    fx.ScaleY = scaleY;
    fx.Orientation = orientation;
    return fx;
}

TEST(Geometry, AnyAlignFitsScalesAndCuts)
{
    // A limit of 0 means no limit. At double size only 120 x 160 source pixels fit a 240 x 320
    // area, so the cut starts at (320 - 120) / 2 = 100 and (240 - 160) / 2 = 40. In the aligned
    // case the area ends at 102 and 82; starting at 8 leaves 94 x 74, which rounds down to
    // multiples of 4 as 92 x 72.
    struct Case {
        const char* What;
        Rect Target, Source;
        BlitFx Fx;
        int32_t SizeAlign, PosAlign, MinScale, MaxScale;
        Rect WantTarget, WantSource;
    } cases[] = {
        {"fit, letterboxed", {0, 0, 240, 320}, {0, 0, 320, 240}, Effects(0, 0), 1, 1, 0, 0,
         {0, 70, 240, 180}, {0, 0, 320, 240}},
        {"fit, turned", {0, 0, 240, 320}, {0, 0, 320, 240}, Effects(0, 0, ORIENT_SWAP_XY | ORIENT_MIRROR_X), 1, 1,
         0, 0, {0, 0, 240, 320}, {0, 0, 320, 240}},
        {"fit in an offset area", {10, 20, 100, 100}, {0, 0, 200, 100}, Effects(0, 0), 1, 1, 0, 0,
         {10, 45, 100, 50}, {0, 0, 200, 100}},
        {"half size, centred", {0, 0, 240, 320}, {0, 0, 320, 240}, Effects(0x8000, 0x8000), 1, 1, 0, 0,
         {40, 100, 160, 120}, {0, 0, 320, 240}},
        {"double size, middle cut out", {0, 0, 240, 320}, {0, 0, 320, 240}, Effects(0x20000, 0x20000), 1, 1, 0, 0,
         {0, 0, 240, 320}, {100, 40, 120, 160}},
        {"double along source x, turned", {0, 0, 240, 320}, {0, 0, 100, 100},
         Effects(0x20000, 0x10000, ORIENT_SWAP_XY), 1, 1, 0, 0, {70, 60, 100, 200}, {0, 0, 100, 100}},
        {"held to the greatest scale", {0, 0, 640, 480}, {0, 0, 320, 240}, Effects(0, 0), 1, 1, 0, 0x8000,
         {240, 180, 160, 120}, {0, 0, 320, 240}},
        {"held to the least scale", {0, 0, 320, 240}, {0, 0, 320, 240}, Effects(0, 0), 1, 1, 0x20000, 0,
         {0, 0, 320, 240}, {80, 60, 160, 120}},
        {"sizes and positions aligned", {1, 1, 101, 81}, {0, 0, 320, 240}, Effects(0, 0), 4, 8, 0, 0,
         {8, 8, 92, 72}, {0, 0, 320, 240}},
        {"empty area", {5, 5, 0, 10}, {0, 0, 320, 240}, Effects(0, 0), 1, 1, 0, 0, {5, 5, 0, 0}, {0, 0, 320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // AnyAlign reads the area and source from these rectangles and writes the results back
        // into them, so it works on copies of the constant case.
        Rect target = c.Target, source = c.Source;
        AnyAlign(&target, &source, &c.Fx, c.SizeAlign, c.PosAlign, c.MinScale, c.MaxScale);
        EXPECT_EQ(target.X, c.WantTarget.X);
        EXPECT_EQ(target.Y, c.WantTarget.Y);
        EXPECT_EQ(target.Width, c.WantTarget.Width);
        EXPECT_EQ(target.Height, c.WantTarget.Height);
        EXPECT_TRUE(EqRect(&source, &c.WantSource))
            << source.X << "," << source.Y << " " << source.Width << "x" << source.Height;
    }
}

TEST(Geometry, AnyAlignKeepsAspectAndStaysInsideTheArea)
{
    // A fixed seed repeats the same sequence on a given C library, so a failing round can be run
    // again.
    std::srand(7);
    for (int i = 0; i < 500; ++i) {
        // The area may start at a negative x, and may be smaller than the alignment, which can
        // leave an empty target.
        Rect area = {std::rand() % 50 - 10, std::rand() % 50, 1 + std::rand() % 400, 1 + std::rand() % 400};
        Rect source = {0, 0, 2 + std::rand() % 700, 2 + std::rand() % 700};
        const int32_t sizeAlign = 1 << (std::rand() % 3), posAlign = 1 << (std::rand() % 4);
        const bool swap = std::rand() % 2;
        BlitFx fx = Effects(0, 0, swap ? uint32_t(ORIENT_SWAP_XY) : 0u);
        Rect target = area, shown = source;
        AnyAlign(&target, &shown, &fx, sizeAlign, posAlign, 0, 0);
        SCOPED_TRACE(testing::Message() << area.Width << "x" << area.Height << " <- " << source.Width << "x"
                                        << source.Height << " align " << sizeAlign << "/" << posAlign);
        EXPECT_TRUE(EqRect(&shown, &source)); // a fit shows everything
        EXPECT_GE(target.X, area.X);
        EXPECT_GE(target.Y, area.Y);
        EXPECT_LE(target.X + target.Width, area.X + area.Width);
        EXPECT_LE(target.Y + target.Height, area.Y + area.Height);
        EXPECT_EQ(target.Width % sizeAlign, 0);
        EXPECT_EQ(target.Height % sizeAlign, 0);
        // Position, aspect and fill are checked only for a target that has pixels; containment and
        // size alignment above hold for an empty one too.
        if (target.Width > 0 && target.Height > 0) {
            EXPECT_EQ(target.X % posAlign, 0);
            EXPECT_EQ(target.Y % posAlign, 0);
            // The aspect, up to the pixels that rounding and alignment take off each side.
            const int64_t sw = swap ? source.Height : source.Width, sh = swap ? source.Width : source.Height;
            // The allowance in pixels for each side, at most 4 + 8 + 1 = 13.
            const int64_t lost = sizeAlign + posAlign + 1;
            // Cross-multiplying compares the aspects without division. A side off by up to lost
            // pixels shifts its product by lost times the other source side, hence the sum. A 92 x
            // 72 target for a 320 x 240 source differs by 960, within 13 * 560 = 7280 at
            // alignments 4 and 8.
            EXPECT_LE(std::llabs(target.Width * sh - target.Height * sw), lost * (sw + sh));
            // One side fills the area but for those pixels.
            EXPECT_TRUE(target.Width + sizeAlign + lost >= area.Width || target.Height + sizeAlign + lost >= area.Height);
        }
    }
}

TEST(Geometry, SwapIntAndEqRect)
{
    int32_t a = 1, b = -2;
    SwapInt(&a, &b);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 1);
    // The two differ in Height alone, so a comparison that left out the last field would be
    // caught.
    Rect r = {1, 2, 3, 4}, s = {1, 2, 3, 5};
    EXPECT_TRUE(EqRect(&r, &r));
    EXPECT_FALSE(EqRect(&r, &s));
    // A null rectangle compares as unequal instead of being read.
    EXPECT_FALSE(EqRect(&r, nullptr));
}

} // namespace
