// Cue lookup, text drawing and merging: the walk and its bound, the font and rectangle
// choices, the placement in all eight orientations as it appears on the screen, the shadow,
// and the clipping to the target area.
#include "subtitle_fixture.h"

#include <random>

namespace {

constexpr uint32_t PLAYING = 20000;

uint32_t Ticks(uint32_t ms) { return uint32_t(uint64_t(ms) * 16384 / 1000); }

class SubtitleRenderTest : public SubtitleTest {
protected:
    void Load(const std::string& file)
    {
        Register();
        Write("clip.smi", file);
        Play("clip.avi");
        SubtitleFindCue(node_, PLAYING);
        ASSERT_EQ(node_->LoadState, SUBT_READY);
    }
    // A driver's record whose frame is target (memory axes, on an unturned desktop: the
    // same in both rectangles).
    Overlay Driver(FakeBlitter& blitter, Rect target, uint32_t orientation = 0, Tick time = Tick(PLAYING))
    {
        Overlay o = {};
        o.Blitter = blitter.Handle();
        o.PhysTargetRect = o.TargetRect = target;
        o.Effects.Orientation = orientation;
        o.FrameTime = time;
        return o;
    }
    // Looks up and draws the cue due at time.
    int32_t Show(Overlay& overlay, uint32_t time, int32_t mode = SUBT_MODE_FRAME)
    {
        overlay.FrameTime = Tick(time);
        SubtitleFindCue(node_, time);
        return SubtitleRender(node_, &overlay, mode, -1);
    }
    void SetInt(int32_t id, int32_t v) { ASSERT_EQ(device::SetParam(reinterpret_cast<Node*>(node_), id, &v, 4), 0); }
    // The drawn block's pixel (row k, column j).
    uint16_t& Dib(int32_t k, int32_t j) { return node_->DibBits[k * node_->DibWidth + j]; }
    void ClearBlock()
    {
        for (int32_t k = 0; k < node_->TextHeight; ++k)
            for (int32_t j = 0; j < node_->TextWidth; ++j)
                Dib(k, j) = 0;
    }
};

TEST_F(SubtitleRenderTest, EachCueIsDueFromItsStartUntilTheNextOneStarts)
{
    Load("<SAMI><BODY><SYNC Start=1000><P>A<SYNC Start=2000><P>B<SYNC Start=3000><P>&nbsp;</BODY></SAMI>");
    struct Case {
        uint32_t Time;
        int32_t Cue;
    } cases[] = {
        {1001, 0}, {16383, 0}, {16384, 0}, {16385, 1}, {20000, 1}, {32768, 1}, {32769, 2}, {49152, 2},
        {49153, 3}, {4000000000u, 3}, {20000, 1}, {1001, 0}, {49153, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubtitleFindCue(node_, c.Time), c.Cue) << c.Time;
    // The last cue, empty here, and the one before the first show nothing.
    FakeBlitter blitter(480, 16, 0);
    Overlay overlay = Driver(blitter, {0, 0, 240, 100});
    EXPECT_EQ(Show(overlay, 60000), 1);
    EXPECT_EQ(node_->TextHeight, 0);
    EXPECT_EQ(Show(overlay, 60001), -1);
    EXPECT_EQ(Show(overlay, 2000), 1);
    EXPECT_EQ(node_->TextHeight, 0);
    EXPECT_EQ(Show(overlay, 20000), 1);
    EXPECT_GT(node_->TextHeight, 0);
}

TEST_F(SubtitleRenderTest, ACueOfATagThatEndsTheFileIsLeftWhenPlaybackGoesBack)
{
    Load("<SYNC Start=1000>A<SYNC Start=2000>");
    EXPECT_EQ(SubtitleFindCue(node_, Ticks(3000)), 2);
    EXPECT_EQ(CueText(2), "");
    EXPECT_EQ(SubtitleFindCue(node_, Ticks(1500)), 1);
}

TEST_F(SubtitleRenderTest, AJumpFarAheadWalksAtMost100CuesPerFrame)
{
    std::vector<uint32_t> ms;
    for (uint32_t i = 1; i <= 300; ++i)
        ms.push_back(1000 * i);
    Load(CueFile(ms));
    FakeBlitter blitter(480, 16, 0);
    Overlay overlay = Driver(blitter, {0, 0, 240, 100});
    SubtitleFindCue(node_, 999); // from cue 0
    uint32_t t = Ticks(250000) + 1;
    EXPECT_EQ(Show(overlay, t), -1);
    EXPECT_EQ(node_->CurCue, 100);
    EXPECT_EQ(Show(overlay, t), -1);
    EXPECT_EQ(node_->CurCue, 200);
    EXPECT_EQ(Show(overlay, t), 1);
    EXPECT_EQ(node_->CurCue, 250);
    EXPECT_GT(node_->TextHeight, 0);

    // A walk whose last move lands on the due cue draws it on the next frame.
    SubtitleFindCue(node_, 999);
    t = Ticks(100000) + 1;
    EXPECT_EQ(Show(overlay, t), -1);
    EXPECT_EQ(node_->CurCue, 100);
    EXPECT_EQ(Show(overlay, t), 1);
    EXPECT_GT(node_->TextHeight, 0);
    EXPECT_EQ(Show(overlay, t + 10), 0);
}

TEST_F(SubtitleRenderTest, TheLastCueOfAFullTableIsDueUntilTheEnd)
{
    std::vector<uint32_t> ms;
    for (uint32_t i = 1; i <= 5000; ++i)
        ms.push_back(100 * i);
    Load(CueFile(ms));
    node_->CurCue = 4998;
    EXPECT_EQ(SubtitleFindCue(node_, Ticks(499900) - 5), 4998);
    EXPECT_EQ(SubtitleFindCue(node_, Ticks(499900) + 1), 4999);
    EXPECT_EQ(SubtitleFindCue(node_, 0xFFFFFFFF), 4999);
    EXPECT_EQ(SubtitleFindCue(node_, Ticks(499800) + 1), 4998);
    EXPECT_EQ(CueText(4999), "c4999");
}

TEST_F(SubtitleRenderTest, TheSameCueIsDrawnOnceUntilReset)
{
    Load(CueFile({1000, 2000}));
    FakeBlitter blitter(480, 16, 0);
    Overlay overlay = Driver(blitter, {0, 0, 240, 100});
    EXPECT_EQ(Show(overlay, PLAYING), 1);
    size_t draws = device::Gdi().TextDraws;
    EXPECT_EQ(Show(overlay, PLAYING + 1), 0);
    EXPECT_EQ(device::Gdi().TextDraws, draws);
    SubtitleReset(node_);
    EXPECT_EQ(Show(overlay, PLAYING + 2), 1);
    // Times below 1000 ticks reset the node.
    EXPECT_EQ(Show(overlay, 999), -1);
    EXPECT_EQ(node_->LoadState, SUBT_UNLOADED);
    EXPECT_EQ(node_->CurCue, 0);
    EXPECT_EQ(node_->TextHeight, 0);
}

TEST_F(SubtitleRenderTest, TheFontFollowsTheWidthAndOnlyWholeLinesFit)
{
    std::string eight = "1<br>2<br>3<br>4<br>5<br>6<br>7<br>8";
    std::string thirty;
    for (int i = 0; i < 30; ++i)
        thirty += "x<br>";
    Load("<SYNC Start=1000>one<SYNC Start=2000>" + eight + "<SYNC Start=3000>" + thirty);
    struct Case {
        uint32_t Ms;
        int32_t MinWidth;
        Rect Target;
        int32_t Height;
    } cases[] = {
        {1000, 400, {0, 0, 320, 100}, 16},  // small font below the threshold
        {1000, 320, {0, 0, 320, 100}, 28},  // large font from it on
        {1000, 0, {0, 0, 100, 100}, 28},
        {2000, 400, {0, 0, 320, 100}, 96},  // (100 - 2) / 16 lines of 16
        {2000, 320, {0, 0, 320, 100}, 84},  // (100 - 4) / 28 lines of 28
        {1000, 400, {0, 0, 320, 17}, 0},    // not one whole line
        {1000, 400, {0, 0, 320, 18}, 16},
        {3000, 400, {0, 0, 200, 2000}, 320}, // taller than the bitmap
        {1000, 400, {0, 0, 0, 100}, 0},
    };
    for (const Case& c : cases) {
        SetInt(SUBTITLE_LARGE_MIN_WIDTH, c.MinWidth);
        FakeBlitter blitter(c.Target.Width * 2, 16, 0);
        Overlay overlay = Driver(blitter, c.Target);
        SubtitleReset(node_);
        EXPECT_EQ(Show(overlay, Ticks(c.Ms) + 1), 1) << c.Ms << " " << c.MinWidth;
        EXPECT_EQ(node_->TextHeight, c.Height) << c.Ms << " " << c.MinWidth << " " << c.Target.Height;
    }
    // The text width is the target's as the video is seen, at most the bitmap's.
    SetInt(SUBTITLE_LARGE_MIN_WIDTH, 400);
    FakeBlitter swapped(200, 16, 1);
    Overlay overlay = Driver(swapped, {0, 0, 100, 300}, ORIENT_SWAP_XY);
    SubtitleReset(node_);
    EXPECT_EQ(Show(overlay, Ticks(1000) + 1), 1);
    EXPECT_EQ(node_->TextWidth, 300);
    EXPECT_EQ(node_->TextHeight, 16);
    FakeBlitter wide(1600, 16, 0);
    overlay = Driver(wide, {0, 0, 800, 100});
    SubtitleReset(node_);
    EXPECT_EQ(Show(overlay, Ticks(1000) + 1), 1);
    EXPECT_EQ(node_->TextWidth, 320);
    EXPECT_EQ(node_->SrcSkip, 0);
}

TEST_F(SubtitleRenderTest, UnrotatedTextSitsOnTheTargetsLastRows)
{
    Load(CueFile({1000}));
    SetInt(SUBTITLE_SMALL_HEIGHT, 20); // a height the face's cell meets in whole pixels
    FakeBlitter blitter(640, 16, 0); // B = 320 pixels
    Overlay overlay = Driver(blitter, {0, 200, 320, 40});
    ASSERT_EQ(Show(overlay, PLAYING, SUBT_MODE_TARGET), 1);
    ASSERT_EQ(node_->TextHeight, 20);
    EXPECT_EQ(node_->DstStart, 220 * 320);
    EXPECT_EQ(node_->DstColStep, 1);
    EXPECT_EQ(node_->DstLineStep, 320);
    EXPECT_EQ(node_->DstRowStep, 0);
    EXPECT_EQ(node_->SrcStart, 0);
    EXPECT_EQ(node_->SrcSkip, 0);
    EXPECT_EQ(node_->DstBpp, 16);
    // An explicit pitch in pixels replaces the blitter's.
    SubtitleReset(node_);
    ASSERT_EQ(SubtitleRender(node_, &overlay, SUBT_MODE_TARGET, 400), 1);
    EXPECT_EQ(node_->DstStart, 220 * 400);
}

TEST_F(SubtitleRenderTest, FramesUnder8BitsGetNoPlacement)
{
    Load(CueFile({1000}));
    std::vector<uint8_t> frame(240 * 100, 0x5A);
    for (int32_t bits : {0, 1, 4, 7}) {
        FakeBlitter blitter(120, bits, 0);
        Overlay overlay = Driver(blitter, {0, 0, 240, 100});
        SubtitleReset(node_);
        EXPECT_EQ(Show(overlay, PLAYING), 1) << bits;
        EXPECT_EQ(node_->TextHeight, 0) << bits;
        SubtitleMerge(node_, frame.data());
        // With a pitch in pixels given there is a placement, but nothing to merge at that depth.
        SubtitleReset(node_);
        EXPECT_EQ(SubtitleRender(node_, &overlay, SUBT_MODE_FRAME, 240), 1);
        EXPECT_GT(node_->TextHeight, 0);
        SubtitleMerge(node_, frame.data());
    }
    EXPECT_EQ(frame, std::vector<uint8_t>(240 * 100, 0x5A));
}

TEST_F(SubtitleRenderTest, NothingToShowWithoutWhatDrawingNeeds)
{
    Load(CueFile({1000}));
    FakeBlitter blitter(480, 16, 0);
    Overlay overlay = Driver(blitter, {0, 0, 240, 100});
    SubtitleFindCue(node_, PLAYING);
    overlay.Blitter = nullptr;
    EXPECT_EQ(SubtitleRender(node_, &overlay, SUBT_MODE_FRAME, -1), -1);
    overlay.Blitter = blitter.Handle();
    EXPECT_EQ(SubtitleRender(node_, &overlay, 3, -1), -1);
    EXPECT_EQ(SubtitleRender(node_, nullptr, SUBT_MODE_FRAME, -1), -1);
    // A font that cannot be made shows nothing; the next render makes it and draws.
    DeleteObject(node_->SmallFont);
    node_->SmallFont = nullptr;
    device::FailAllocation(device::AllocKind::Gdi, 1);
    EXPECT_EQ(SubtitleRender(node_, &overlay, SUBT_MODE_FRAME, -1), -1);
    EXPECT_EQ(SubtitleRender(node_, &overlay, SUBT_MODE_FRAME, -1), 1);
}

TEST_F(SubtitleRenderTest, LongCueTextIsShortenedTo998BytesAndDrawn)
{
    // The first 511 of 1100 ampersands clean to 1022 bytes, within their room.
    Load("<SYNC Start=1000>" + std::string(1100, '&') + "<SYNC Start=9000>x");
    ASSERT_EQ(CueText(1).size(), 1022u);
    FakeBlitter blitter(640, 16, 0);
    Overlay overlay = Driver(blitter, {0, 0, 320, 240});
    EXPECT_EQ(Show(overlay, PLAYING), 1);
    EXPECT_EQ(CueText(1).size(), 998u);
    EXPECT_GT(node_->TextHeight, 0);
}

TEST_F(SubtitleRenderTest, TheDevicesCodePageAndUtf8DrawTheSameText)
{
    std::vector<std::vector<uint16_t>> drawn;
    for (const char* text : {"\xC7\xD1\xB1\xDB \xC0\xDA\xB8\xB7", "\xED\x95\x9C\xEA\xB8\x80 \xEC\x9E\x90\xEB\xA7\x89"}) {
        Load(std::string("<SYNC Start=1000>") + text);
        FakeBlitter blitter(640, 16, 0);
        Overlay overlay = Driver(blitter, {0, 0, 320, 100});
        ASSERT_EQ(Show(overlay, PLAYING), 1);
        ASSERT_GT(node_->TextHeight, 0);
        drawn.emplace_back(node_->DibBits, node_->DibBits + node_->DibWidth * node_->TextHeight);
        device::ClearMediaPath();
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_NE(std::count(drawn[0].begin(), drawn[0].end(), 0xFFFF), 0);
}

class SubtitleMergeTest : public SubtitleRenderTest {
protected:
    // Draws a cue unrotated into a 16-bit (or 8-bit) frame of 240 x 100, then leaves only
    // the given pixels of the block lit.
    void Prepare(int32_t bits, std::vector<std::pair<int32_t, int32_t>> lit, uint16_t value = 0xFFFF)
    {
        Load("<SYNC Start=1000>Merge me<br>twice");
        blitter_ = std::make_unique<FakeBlitter>(240 * bits / 8, bits, 0);
        overlay_ = Driver(*blitter_, {0, 0, 240, 100});
        ASSERT_EQ(Show(overlay_, PLAYING), 1);
        ASSERT_GE(node_->TextHeight, 2);
        ClearBlock();
        for (auto [k, j] : lit)
            Dib(k, j) = value;
    }
    std::unique_ptr<FakeBlitter> blitter_;
    Overlay overlay_ = {};
};

TEST_F(SubtitleMergeTest, ALitPixelAndItsShadow)
{
    Prepare(16, {{0, 0}});
    std::vector<uint16_t> frame(240 * 100, 0x1234), expected = frame;
    int32_t p = node_->DstStart;
    expected[p] = 0xFFFF;
    expected[p + 1] = 0;
    expected[p + 1 + 240] = 0;
    SubtitleMerge(node_, frame.data());
    EXPECT_EQ(frame, expected);
}

TEST_F(SubtitleMergeTest, AdjacentPixelsKeepTheirValueAndShadowTheNext)
{
    Prepare(16, {{0, 0}, {0, 1}}, 0x7BEF);
    std::vector<uint16_t> frame(240 * 100, 0x1234), expected = frame;
    int32_t p = node_->DstStart;
    expected[p] = expected[p + 1] = 0x7BEF;
    expected[p + 2] = 0;
    expected[p + 1 + 240] = expected[p + 2 + 240] = 0;
    SubtitleMerge(node_, frame.data());
    EXPECT_EQ(frame, expected);
}

TEST_F(SubtitleMergeTest, EightBitFramesGet255)
{
    Prepare(8, {{1, 3}}, 0x0001);
    std::vector<uint8_t> frame(240 * 100, 0x12), expected = frame;
    int32_t p = node_->DstStart + 240 + 3;
    expected[p] = 255;
    expected[p + 1] = 0;
    expected[p + 1 + 240] = 0;
    SubtitleMerge(node_, frame.data());
    EXPECT_EQ(frame, expected);
}

TEST_F(SubtitleMergeTest, NothingToMergeLeavesTheFrameAlone)
{
    Prepare(16, {{0, 0}, {1, 1}});
    std::vector<uint16_t> frame(240 * 100, 0x1234), before = frame;
    for (int32_t bits : {24, 32, 15}) {
        node_->DstBpp = bits;
        SubtitleMerge(node_, frame.data());
    }
    node_->DstBpp = 16;
    SubtitleReset(node_);
    SubtitleMerge(node_, frame.data());
    SubtitleMerge(node_, nullptr);
    SubtitleMerge(nullptr, frame.data());
    EXPECT_EQ(frame, before);
}

// Where the picture's view pixel (vx, vy) lands in memory when the blitter draws it with
// orientation o into the target (x0, y0, wm, hm): mirrored axes run from the far edge.
std::pair<int32_t, int32_t> ViewToFrame(uint32_t o, Rect t, int32_t vx, int32_t vy)
{
    bool swap = o & ORIENT_SWAP_XY;
    int32_t a = swap ? vy : vx, b = swap ? vx : vy;
    int32_t x = (o & ORIENT_MIRROR_X) ? t.Width - 1 - a : a;
    int32_t y = (o & ORIENT_MIRROR_Y) ? t.Height - 1 - b : b;
    return {t.X + x, t.Y + y};
}

TEST_F(SubtitleMergeTest, TextIsUprightAtTheBottomOfTheVideoInEveryOrientation)
{
    Load("<SYNC Start=1000>Upright<br>text");
    for (int32_t mode : {SUBT_MODE_FRAME, SUBT_MODE_TARGET})
        for (uint32_t o = 0; o < 8; ++o) {
            bool swap = o & ORIENT_SWAP_XY;
            // The frame: 240 x 320 pixels, 260 per line; the target within it.
            const int32_t B = 260;
            Rect target = swap ? Rect{12, 20, 150, 280} : Rect{12, 20, 220, 130};
            if (mode == SUBT_MODE_FRAME)
                target.X = target.Y = 0;
            FakeBlitter blitter(B * 2, 16, swap);
            overlay_ = Driver(blitter, target, o);
            SubtitleReset(node_);
            ASSERT_EQ(Show(overlay_, PLAYING, mode), 1);
            int32_t tw = node_->TextWidth, th = node_->TextHeight;
            ASSERT_GT(th, 20);
            int32_t w = swap ? target.Height : target.Width, h = swap ? target.Width : target.Height;
            int32_t m = node_->TextWidth < node_->LargeFontMinWidth ? 2 : 4;
            ClearBlock();
            const std::pair<int32_t, int32_t> marks[] = {{2, 3}, {2, 9}, {th - 5, 3}};
            for (auto [k, j] : marks)
                Dib(k, j) = 0xFFFF;
            std::vector<uint16_t> frame(B * 320, 0x1111);
            SubtitleMerge(node_, frame.data());

            // The view pixel each mark must show at: text columns run left to right from the
            // video's left edge (right-aligned when the bitmap is narrower, o = 7), rows top
            // to bottom ending at the video's last row; a mirrored axis starts one pixel
            // further, and orientations 3, 6 and 7 keep the margin below the text.
            bool jMirrored = swap ? (o & ORIENT_MIRROR_Y) : (o & ORIENT_MIRROR_X);
            bool kMirrored = swap ? (o & ORIENT_MIRROR_X) : (o & ORIENT_MIRROR_Y);
            int32_t lift = (o == 3 || o == 6 || o == 7) ? m : 0;
            for (auto [k, j] : marks) {
                int32_t vx = (o == 7 ? w - tw : 0) + j - (jMirrored ? 1 : 0);
                int32_t vy = h - th + k - lift - (kMirrored ? 1 : 0);
                auto [x, y] = ViewToFrame(o, target, vx, vy);
                EXPECT_EQ(frame[y * B + x], 0xFFFF) << "o=" << o << " mode=" << mode << " k=" << k << " j=" << j;
                // Its shadow: one to the right, and one to the right and below, as seen.
                auto [sx, sy] = ViewToFrame(o, target, vx + 1, vy);
                auto [dx, dy] = ViewToFrame(o, target, vx + 1, vy + 1);
                EXPECT_EQ(frame[sy * B + sx], 0) << "o=" << o << " mode=" << mode;
                EXPECT_EQ(frame[dy * B + dx], 0) << "o=" << o << " mode=" << mode;
            }
            EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xFFFF), 3) << "o=" << o;
            EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 6) << "o=" << o;
        }
}

// The merge as the node describes it, without any clipping.
template <typename Pixel> void ReferenceMerge(const SubtitleNode& n, Pixel* frame)
{
    const uint16_t* s = n.DibBits + n.SrcStart;
    ptrdiff_t d = n.DstStart;
    for (int32_t k = 0; k < n.TextHeight; ++k) {
        for (int32_t j = 0; j < n.TextWidth; ++j, ++s, d += n.DstColStep)
            if (*s) {
                frame[d] = sizeof(Pixel) == 1 ? Pixel(255) : Pixel(*s);
                frame[d + n.DstColStep] = 0;
                frame[d + n.DstColStep + n.DstLineStep] = 0;
            }
        s += n.SrcSkip;
        d += n.DstRowStep;
    }
}

template <typename Pixel> void CompareWithReference(SubtitleNode* node, Rect target, int32_t line, int32_t lines, std::mt19937& random, const std::string& what)
{
    std::vector<Pixel> original(size_t(line) * lines);
    for (Pixel& p : original)
        p = Pixel(random() | 1);
    std::vector<Pixel> reference = original, merged = original;
    ReferenceMerge(*node, reference.data());
    SubtitleMerge(node, merged.data());
    // The merge keeps to the target area and writes there what the plain form writes.
    std::vector<Pixel> expected = original;
    for (int32_t y = target.Y; y < target.Y + target.Height; ++y)
        for (int32_t x = target.X; x < target.X + target.Width; ++x)
            expected[size_t(y) * line + x] = reference[size_t(y) * line + x];
    EXPECT_EQ(merged, expected) << what;
    EXPECT_NE(merged, original) << what;
}

TEST_F(SubtitleMergeTest, ClippedToTheTargetAndOtherwiseThePlainMerge)
{
    Load("<SYNC Start=1000>Clip<br>me");
    std::mt19937 random(7);
    struct Geometry {
        Rect Target; // for the unswapped orientations; swapped ones exchange the sizes
    } geometries[] = {{{1, 1, 220, 90}}, {{1, 1, 400, 60}}, {{1, 1, 64, 40}}};
    for (const Geometry& g : geometries)
        for (int32_t mode : {SUBT_MODE_FRAME, SUBT_MODE_TARGET})
            for (int32_t bits : {8, 16})
                for (uint32_t o = 0; o < 8; ++o) {
                    bool swap = o & ORIENT_SWAP_XY;
                    Rect target = g.Target;
                    if (swap)
                        std::swap(target.Width, target.Height);
                    if (mode == SUBT_MODE_FRAME)
                        target.X = target.Y = 0;
                    // One spare column and row past the target hold what the plain form
                    // writes beyond it.
                    int32_t line = target.X + target.Width + 1, lines = target.Y + target.Height + 1;
                    FakeBlitter blitter(line * bits / 8, bits, swap);
                    overlay_ = Driver(blitter, target, o);
                    SubtitleReset(node_);
                    ASSERT_EQ(Show(overlay_, PLAYING, mode), 1);
                    ASSERT_GT(node_->TextHeight, 0);
                    for (int32_t k = 0; k < node_->TextHeight; ++k)
                        for (int32_t j = 0; j < node_->TextWidth; ++j)
                            Dib(k, j) = random() % 5 == 0 ? uint16_t(random() | 1) : 0;
                    std::string what = "o=" + std::to_string(o) + " mode=" + std::to_string(mode) + " bits=" +
                                       std::to_string(bits) + " width=" + std::to_string(target.Width);
                    if (bits == 8)
                        CompareWithReference<uint8_t>(node_, target, line, lines, random, what);
                    else
                        CompareWithReference<uint16_t>(node_, target, line, lines, random, what);
                }
}


// Blocks laid along the frame's lines, unmirrored and mirrored, whose text is sparse, sits at
// the ends of runs of empty pixels or fills the row, at any alignment of the bitmap, with
// the shadow row and column inside the target or past it: the plain merge within the target.
TEST(SubtitleMerge, TextAlongTheLinesIsThePlainMergeWhereverItLies)
{
    struct Case {
        const char* Name;
        int32_t Width, Height;
        int32_t SrcStart, SrcSkip; // alignment of the bitmap rows
        int32_t Every, At;         // a text pixel where j % Every == At; Every 0: one in OneIn at random
        int32_t OneIn;
        bool ShadowsInside;        // the target holds the last row's and column's shadows
        int32_t ColFirst;          // first text column inside the target
    };
    const Case cases[] = {
        {"sparse", 240, 12, 0, 0, 0, 0, 30, true, 0},
        {"last of every sixteen", 100, 6, 0, 0, 16, 15, 0, true, 0},
        {"last of every eight", 101, 6, 1, 3, 8, 7, 0, false, 0},
        {"first of every seventeen", 77, 5, 3, 1, 17, 0, 0, true, 5},
        {"every pixel", 64, 4, 2, 2, 1, 0, 0, false, 0},
        {"every other pixel", 39, 7, 1, 0, 2, 1, 0, true, 2},
        {"dense", 123, 9, 0, 5, 0, 0, 2, false, 1},
    };
    std::mt19937 random(11);
    for (const Case& c : cases)
        for (bool mirrored : {false, true}) {
            const int32_t line = c.Width + 5, lines = c.Height + 4;
            const int32_t dibWidth = c.Width + c.SrcSkip;
            std::vector<uint16_t> dib(size_t(c.SrcStart + dibWidth * c.Height));
            for (int32_t k = 0; k < c.Height; ++k)
                for (int32_t j = 0; j < c.Width; ++j) {
                    bool lit = c.Every ? j % c.Every == c.At : random() % uint32_t(c.OneIn) == 0;
                    dib[size_t(c.SrcStart + k * dibWidth + j)] = lit ? uint16_t(random() | 1) : 0;
                }
            SubtitleNode n = {};
            n.LoadState = SUBT_READY;
            n.DibBits = dib.data();
            n.TextWidth = c.Width;
            n.TextHeight = c.Height;
            n.SrcStart = c.SrcStart;
            n.SrcSkip = c.SrcSkip;
            n.DstBpp = 16;
            n.DstColStep = 1;
            // The block's first pixel at column 2 of line 1, or of the line above its last.
            n.DstLineStep = mirrored ? -line : line;
            n.DstStart = (mirrored ? 1 + c.Height : 1) * line + 2;
            n.DstRowStep = n.DstLineStep - c.Width;
            n.ClipRowFirst = 0;
            n.ClipRowLast = c.ShadowsInside ? c.Height : c.Height - 1;
            n.ClipColFirst = c.ColFirst;
            n.ClipColLast = c.ShadowsInside ? c.Width : c.Width - 1;
            const int32_t rows = n.ClipRowLast + 1;
            Rect target = {2 + c.ColFirst, mirrored ? 2 + c.Height - rows : 1, n.ClipColLast + 1 - c.ColFirst, rows};
            CompareWithReference<uint16_t>(&n, target, line, lines, random,
                                           std::string(c.Name) + (mirrored ? " mirrored" : ""));
            SubtitleMergeRelease(&n); // the plan the merge made for this node
        }
}

} // namespace
