// The merges into every frame layout against their plain reference loop: random frames,
// texts and placements (every orientation, odd sizes and positions, targets at and over the
// frame's edges) must come out byte for byte alike and leave every byte outside the frame
// alone; and what a text pixel and its shadow write in each YUV layout.
#include "subtitle_fixture.h"

#include <random>

#include "overlay/host/services.h"
#include "overlay/subtitle/merge_yuv.h"

namespace {

constexpr uint32_t PLAYING = 20000;
constexpr size_t GUARD = 64;
constexpr uint8_t GUARD_BYTE = 0xC3;

PixelFormat Rgb(uint32_t bits)
{
    PixelFormat f = {};
    f.Flags = PF_RGB;
    f.BitCount = bits;
    return f;
}

PixelFormat Yuv(const char* code)
{
    PixelFormat f = {};
    f.Flags = PF_FOURCC;
    f.FourCC = uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
               uint32_t(uint8_t(code[3])) << 24;
    return f;
}

// A frame of a layout with GUARD bytes before and after it.
struct Frame {
    PixelFormat Pixel;
    int32_t Width, Height, Pitch;
    std::vector<uint8_t> Bytes;
    SubtitleLayout Layout;

    Frame(PixelFormat pixel, int32_t width, int32_t height, int32_t pitch, std::mt19937& random)
        : Pixel(pixel), Width(width), Height(height), Pitch(pitch)
    {
        int32_t shiftX = 0, shiftY = 0, shiftPitch = 0;
        size_t size = size_t(pitch < 0 ? -pitch : pitch) * size_t(height);
        if (PlanarYUV(&Pixel, &shiftX, &shiftY, &shiftPitch))
            size += 2 * size_t(height >> shiftY) * size_t(pitch >> shiftPitch);
        Bytes.assign(size + 2 * GUARD, GUARD_BYTE);
        for (size_t i = GUARD; i < GUARD + size; ++i)
            Bytes[i] = uint8_t(random());
        SubtitleLayoutOf(&Pixel, Line0(), pitch, width, height, &Layout);
    }
    // Line 0: the last in memory when the lines run upwards.
    uint8_t* Line0() { return Bytes.data() + GUARD + (Pitch < 0 ? ptrdiff_t(Height - 1) * -Pitch : 0); }
    // The same frame, for the other loop.
    Frame(const Frame& f) : Pixel(f.Pixel), Width(f.Width), Height(f.Height), Pitch(f.Pitch), Bytes(f.Bytes)
    {
        SubtitleLayoutOf(&Pixel, Line0(), Pitch, Width, Height, &Layout);
    }
    bool GuardsKept() const
    {
        for (size_t i = 0; i < GUARD; ++i)
            if (Bytes[i] != GUARD_BYTE || Bytes[Bytes.size() - 1 - i] != GUARD_BYTE)
                return false;
        return true;
    }
};

Rect Inside(Rect r, int32_t width, int32_t height)
{
    int32_t x0 = std::max(r.X, 0), y0 = std::max(r.Y, 0);
    int32_t x1 = std::min(r.X + r.Width, width), y1 = std::min(r.Y + r.Height, height);
    return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{0, 0, 0, 0};
}

class SubtitleMergeLayouts : public SubtitleTest {
protected:
    void SetUp() override
    {
        SubtitleTest::SetUp();
        Register("vga"); // a 640 x 640 bitmap: room for wide targets
        Write("clip.smi", "<SYNC Start=1000>Hello world, a line of text<SYNC Start=9000>&nbsp;");
        Play("clip.avi");
        SubtitleFindCue(node_, PLAYING);
        ASSERT_EQ(node_->LoadState, SUBT_READY);
    }
    // Draws and places the cue for a frame of pixelPitch pixels per line; false when
    // nothing is to be merged.
    bool Place(const Frame& f, Rect target, uint32_t orientation)
    {
        FakeBlitter blitter(f.Pitch, int32_t(f.Pixel.BitCount), orientation & ORIENT_SWAP_XY ? 1 : 0);
        Overlay o = {};
        o.Blitter = blitter.Handle();
        o.PhysTargetRect = o.TargetRect = target;
        o.Effects.Orientation = orientation;
        o.FrameTime = Tick(PLAYING);
        SubtitleReset(node_);
        SubtitleFindCue(node_, PLAYING);
        return SubtitleRender(node_, &o, SUBT_MODE_TARGET, f.Layout.PixelPitch) == 1 && node_->TextHeight > 0;
    }
    // Random text pixels over the drawn block (sparse, in runs, or none in whole words).
    void Scatter(std::mt19937& random)
    {
        int32_t density = int32_t(random() % 4);
        for (int32_t k = 0; k < node_->TextHeight; ++k)
            for (int32_t j = 0; j < node_->TextWidth; ++j) {
                uint16_t& v = node_->DibBits[k * node_->DibWidth + j];
                bool lit = density == 0 ? random() % 50 == 0 : density == 1 ? random() % 3 == 0 : random() % 2 == 0;
                v = lit ? uint16_t(1 + random() % 0xFFFF) : 0;
            }
    }
};

TEST_F(SubtitleMergeLayouts, FastAndReferenceLoopsWriteTheSameBytesInEveryLayout)
{
    const PixelFormat formats[] = {Rgb(16), Rgb(8), Yuv("YUY2"), Yuv("UYVY"), Yuv("YVYU"),
                                   Yuv("YV12"), Yuv("I420"), Yuv("YV16")};
    std::mt19937 random(2020);
    int32_t merged = 0;
    for (const PixelFormat& pixel : formats) {
        const bool packed = PackedYUV(&pixel), planar = PlanarYUV(&pixel, nullptr, nullptr, nullptr);
        for (int round = 0; round < 120; ++round) {
            const uint32_t orientation = uint32_t(round % 8);
            // Odd sizes; pitches with and without room after the line.
            int32_t width = 1 + int32_t(random() % 300), height = 1 + int32_t(random() % 200);
            int32_t bytes = packed ? 4 * ((width + 1) / 2) : planar ? width + (width & 1) : width * int32_t(pixel.BitCount / 8);
            int32_t pitch = bytes + (random() % 2 ? 0 : 2 * int32_t(random() % 9));
            if (pixel.Flags & PF_RGB) {
                pitch = (pitch + int32_t(pixel.BitCount / 8) - 1) / int32_t(pixel.BitCount / 8) * int32_t(pixel.BitCount / 8);
                if (round % 3 == 1 && pitch > int32_t(pixel.BitCount / 8))
                    pitch = -pitch; // lines running upwards
            }
            Frame fast(pixel, width, height, pitch, random);
            ASSERT_NE(fast.Layout.Kind, SUBT_LAYOUT_NONE) << width << " " << pitch;
            // Targets inside, at an edge, over an edge and past the frame.
            int32_t w = 1 + int32_t(random() % (width + 20)), h = 1 + int32_t(random() % (height + 20));
            Rect target = {int32_t(random() % (width + 10)) - 5, int32_t(random() % (height + 10)) - 5, w, h};
            if (round % 5 == 0)
                target = {0, 0, width, height}; // the whole frame: every edge reached
            // What SubtitleOverFrame hands the node: the part inside the frame.
            target = Inside(target, width, height);
            if (target.Width <= 0)
                continue;
            if (!Place(fast, target, orientation))
                continue;
            Scatter(random);
            Frame reference(fast);
            SubtitleMergeLayout(node_, fast.Layout);
            SubtitleMergeReference(node_, reference.Layout);
            size_t firstDiff = 0;
            while (firstDiff < fast.Bytes.size() && fast.Bytes[firstDiff] == reference.Bytes[firstDiff])
                ++firstDiff;
            ASSERT_EQ(fast.Bytes, reference.Bytes) << "first difference at byte " << ptrdiff_t(firstDiff - GUARD)
                                                   << ": " << int(fast.Bytes[firstDiff]) << " against "
                                                   << int(reference.Bytes[firstDiff]) << "; node start "
                                                   << node_->DstStart << " col " << node_->DstColStep << " line "
                                                   << node_->DstLineStep << " rows " << node_->ClipRowFirst << ".."
                                                   << node_->ClipRowLast << " cols " << node_->ClipColFirst << ".."
                                                   << node_->ClipColLast << " text " << node_->TextWidth << "x"
                                                   << node_->TextHeight << "; format " << pixel.FourCC << " bits " << pixel.BitCount
                                                   << " orientation " << orientation << " frame " << width << "x"
                                                   << height << " pitch " << pitch << " target " << target.X << ","
                                                   << target.Y << " " << target.Width << "x" << target.Height;
            ASSERT_TRUE(fast.GuardsKept()) << "written outside the frame";
            ++merged;
        }
    }
    EXPECT_GT(merged, 400);
}

// One lit pixel at the block's first pixel, unturned, at frame pixel P: the text and its two
// shadows, P + 1 and P + 1 + pitch, each with the chroma it shares made grey.
TEST_F(SubtitleMergeLayouts, ATextPixelAndItsShadowInEachYuvLayout)
{
    std::mt19937 random(7);
    // A 64 x 40 frame whose target is its lines 8 to 39; the lit pixel at an even column, so
    // the text's pair of pixels is its own and its shadow's the next.
    const int32_t width = 64, height = 40, x = 6;
    for (const char* code : {"YUY2", "UYVY", "YV12", "I420"}) {
        SCOPED_TRACE(code);
        const PixelFormat pixel = Yuv(code);
        const bool packed = PackedYUV(&pixel);
        const int32_t pitch = packed ? 2 * width : width;
        Frame f(pixel, width, height, pitch, random);
        std::fill(f.Bytes.begin() + GUARD, f.Bytes.end() - GUARD, uint8_t(77));
        ASSERT_TRUE(Place(f, {0, 8, width, 32}, 0));
        for (int32_t k = 0; k < node_->TextHeight; ++k)
            for (int32_t j = 0; j < node_->TextWidth; ++j)
                node_->DibBits[k * node_->DibWidth + j] = 0;
        // The block's last row lands on the target's last line: the row above it on line 38.
        const int32_t row = node_->TextHeight - 2, y = 38;
        ASSERT_GE(row, 0);
        node_->DibBits[row * node_->DibWidth + x] = 0xFFFF;
        std::vector<uint8_t> expected(f.Bytes.begin() + GUARD, f.Bytes.end() - GUARD);
        auto put = [&](int32_t px, int32_t py, uint8_t luma) {
            if (packed) {
                const int32_t lumaAt = pixel.FourCC == Yuv("UYVY").FourCC ? 1 : 0;
                uint8_t* pair = expected.data() + py * pitch + 4 * (px / 2);
                pair[2 * (px % 2) + lumaAt] = luma;
                pair[1 - lumaAt] = 128;
                pair[3 - lumaAt] = 128;
            } else { // both chroma planes alike, whichever comes first
                expected[size_t(py * pitch + px)] = luma;
                const size_t chroma = size_t(height * pitch + (py / 2) * (pitch / 2) + px / 2);
                expected[chroma] = 128;
                expected[chroma + size_t(height / 2 * pitch / 2)] = 128;
            }
        };
        put(x, y, 235);
        put(x + 1, y, 16);
        put(x + 1, y + 1, 16);
        SubtitleMergeLayout(node_, f.Layout);
        EXPECT_EQ(std::vector<uint8_t>(f.Bytes.begin() + GUARD, f.Bytes.end() - GUARD), expected);
        Frame reference(f);
        std::fill(reference.Bytes.begin() + GUARD, reference.Bytes.end() - GUARD, uint8_t(77));
        SubtitleMergeReference(node_, reference.Layout);
        EXPECT_EQ(std::vector<uint8_t>(reference.Bytes.begin() + GUARD, reference.Bytes.end() - GUARD), expected);
    }
}

TEST(SubtitleLayoutOf, RefusesWhatItCannotMergeInto)
{
    uint8_t memory[64] = {};
    SubtitleLayout layout;
    const PixelFormat rgb24 = Rgb(24), yuy2 = Yuv("YUY2"), yv12 = Yuv("YV12"), unknown = Yuv("ABCD");
    EXPECT_FALSE(SubtitleLayoutOf(&rgb24, memory, 12, 4, 4, &layout));
    EXPECT_FALSE(SubtitleLayoutOf(&unknown, memory, 8, 4, 4, &layout));
    EXPECT_FALSE(SubtitleLayoutOf(&yuy2, memory, 6, 4, 4, &layout)); // two pairs need 8 bytes
    EXPECT_FALSE(SubtitleLayoutOf(&yv12, memory, 3, 4, 4, &layout));
    EXPECT_FALSE(SubtitleLayoutOf(&yv12, memory, 5, 5, 4, &layout)); // an odd pitch splits the chroma lines
    EXPECT_FALSE(SubtitleLayoutOf(&yuy2, nullptr, 8, 4, 4, &layout));
    EXPECT_FALSE(SubtitleLayoutOf(&yuy2, memory, -8, 4, 4, &layout));
    EXPECT_EQ(layout.Kind, SUBT_LAYOUT_NONE);
    ASSERT_TRUE(SubtitleLayoutOf(&yv12, memory, 4, 4, 4, &layout));
    EXPECT_EQ(layout.Chroma[0], memory + 16);
    EXPECT_EQ(layout.Chroma[1], memory + 20);
    ASSERT_TRUE(SubtitleLayoutOf(&yuy2, memory, 8, 4, 4, &layout));
    EXPECT_EQ(layout.PixelPitch, 4);
    // RGB lines may run upwards, by whole pixels and no fewer than a line holds.
    const PixelFormat rgb16 = Rgb(16);
    ASSERT_TRUE(SubtitleLayoutOf(&rgb16, memory + 48, -16, 8, 4, &layout));
    EXPECT_EQ(layout.PixelPitch, -8);
    EXPECT_FALSE(SubtitleLayoutOf(&rgb16, memory + 48, -15, 4, 4, &layout));
    EXPECT_FALSE(SubtitleLayoutOf(&rgb16, memory + 48, -6, 4, 4, &layout));
}

} // namespace
