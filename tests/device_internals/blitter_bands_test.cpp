// The blitter drawing in bands against its plain form, which draws whole pictures through
// frame-sized buffers: on random pictures in every source and output layout, every
// orientation, 1:1, halved and at random scales, odd sizes, rectangles at odd places and at
// the pictures' edges, planes starting at odd addresses and lines of odd pitches, both must
// write the same bytes everywhere in the target's memory.
#include "pixel_formats.h"
#include "plugin_fixture.h"

#include "device/host/blitter_draw.h"

#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint8_t Canary = 0xEE;

using pixel_formats::Code;
using pixel_formats::Masks;
using pixel_formats::Rgb;

uint32_t RandomPalette[256];

PixelFormat Palettised()
{
    PixelFormat p = {};
    p.Flags = PF_PALETTE;
    p.BitCount = 8;
    p.Palette = RandomPalette;
    return p;
}

struct Layout {
    const char* Name;
    PixelFormat Pixel;
};

// A picture's memory: lines of pitch bytes, planar YUV in three planes of their own, each
// starting a few bytes into its buffer, or (half the time) aligned to 16 bytes with lines
// of multiples of 16 bytes, as the blitter reads and writes such memory in place.
struct Memory {
    VideoFormat Format = {};
    std::vector<uint8_t> Bytes[3];
    Planes P = {};
    size_t Start[3] = {}, Size[3] = {};
    int32_t Pitch = 0;

    Memory(const PixelFormat& pixel, int32_t width, int32_t height, uint32_t orientation, std::mt19937& random,
           bool fill)
    {
        Format.Aspect = 0x10000;
        Format.Pixel = pixel;
        Format.Width = width;
        Format.Height = height;
        Format.Orientation = orientation;
        const bool planar = PlanarYUV(&pixel, nullptr, nullptr, nullptr) != 0;
        const bool packed = PackedYUV(&pixel) != 0;
        const int32_t bytes = planar ? 1 : packed ? 2 : int32_t(pixel.BitCount / 8);
        // Exact lines at times, so that the rectangle's right edge is the memory's.
        const bool aligned = random() % 2;
        const int32_t slack = random() % 3 == 0 ? 0 : int32_t(random() % 40);
        Pitch = (width * bytes + slack + 1) & ~1; // chroma lines are half of it
        if (aligned)
            Pitch = (Pitch + 31) & ~31;
        const int32_t planes = planar ? 3 : 1;
        for (int32_t i = 0; i < planes; ++i) {
            const size_t lines = i == 0 ? size_t(height) : size_t(height + 1) / 2;
            const size_t pitch = i == 0 ? size_t(Pitch) : size_t(Pitch / 2);
            Bytes[i].assign(32 + lines * pitch, Canary);
            Size[i] = lines * pitch;
            // Where the buffer lies differs from one draw to the next: the bytes from the
            // plane's start on are the same.
            const uintptr_t at = reinterpret_cast<uintptr_t>(Bytes[i].data());
            const size_t start = aligned ? (16 - at % 16) % 16 : random() % 8;
            P[i] = Bytes[i].data() + start;
            std::mt19937 values{uint32_t(random())};
            if (fill)
                for (size_t k = start; k < Bytes[i].size(); ++k)
                    Bytes[i][k] = uint8_t(values());
            Start[i] = start;
        }
    }
};

struct Drawn {
    std::vector<uint8_t> Bytes[3];
    bool Aligned;
    int32_t Pitch;
};

Drawn DrawOnce(bool whole, const Layout& out, const Layout& in, int32_t outW, int32_t outH, int32_t inW, int32_t inH,
               uint32_t outOrientation, uint32_t inOrientation, uint32_t effect, Rect target, Rect source,
               uint32_t seed)
{
    std::mt19937 random(seed); // the same memory for both forms
    Memory from(in.Pixel, inW, inH, inOrientation, random, true);
    Memory to(out.Pixel, outW, outH, outOrientation, random, false);
    BlitFx fx = {};
    fx.Orientation = effect;
    BlitHandle b = BlitCreate(&to.Format, &from.Format, &fx, nullptr);
    if (!b)
        return {};
    BlitAlign(b, &target, &source);
    device::picture::DrawWholePictures(whole);
    // Twice: the second draw finds the buffers of the first.
    BlitImage(b, to.P, from.P, nullptr, to.Pitch, from.Pitch);
    BlitImage(b, to.P, from.P, nullptr, to.Pitch, from.Pitch);
    device::picture::DrawWholePictures(false);
    const bool aligned = device::ViewBlitter(b).Aligned;
    BlitRelease(b);
    Drawn d;
    for (int i = 0; i < 3; ++i) {
        // Nothing outside the plane is written; the plane is compared.
        const size_t from = to.Start[i], end = to.Bytes[i].empty() ? 0 : from + to.Size[i];
        for (size_t k = 0; k < to.Bytes[i].size(); ++k) {
            if (k < from || k >= end) {
                EXPECT_EQ(to.Bytes[i][k], Canary) << "outside plane " << i << " at " << ptrdiff_t(k - from);
                if (to.Bytes[i][k] != Canary)
                    break;
            }
        }
        d.Bytes[i].assign(to.Bytes[i].begin() + ptrdiff_t(from), to.Bytes[i].begin() + ptrdiff_t(end));
    }
    d.Aligned = aligned;
    d.Pitch = to.Pitch;
    return d;
}

size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

TEST(BlitterBands, WriteTheBytesOfTheWholePictureForm)
{
    std::mt19937 random(22);
    for (uint32_t& entry : RandomPalette)
        entry = random() & 0xFFFFFF;
    const Layout sources[] = {
        {"I420", Code("I420")}, {"YV12", Code("YV12")}, {"YUY2", Code("YUY2")},
        {"RGB 5-6-5", Rgb(16, 5, 6, 5)}, {"RGB 8-8-8 in 32", Rgb(32, 8, 8, 8)},
    };
    const Layout outputs[] = {
        {"RGB 5-6-5", Rgb(16, 5, 6, 5)},
        {"RGB 5-5-5", Rgb(16, 5, 5, 5)},
        {"BGR 5-6-5", Masks(16, 0x001F, 0x07E0, 0xF800)},
        {"4-4-4 with gaps in 5-6-5", Masks(16, 0xF000, 0x0780, 0x001E)},
        {"inverted 5-6-5", Masks(16, 0xF800, 0x07E0, 0x001F, PF_INVERTED)},
        {"RGB 8-8-8", Rgb(24, 8, 8, 8)},
        {"RGB 8-8-8 in 32", Rgb(32, 8, 8, 8)},
        {"odd masks in 32", Masks(32, 0x3FF00000, 0x000FFC00, 0x000003FF)},
        {"palette", Palettised()},
        {"YUY2", Code("YUY2")},
        {"YV12", Code("YV12")},
        {"I420", Code("I420")},
    };
    size_t drawn = 0, cases = 0;
    for (const Layout& in : sources)
        for (const Layout& out : outputs)
            for (uint32_t effect = 0; effect < 8; ++effect)
                for (int trial = 0; trial < 6; ++trial) {
                    // Sizes from a few pixels to more than a band, odd and even; scales 1:1,
                    // halving and random; rectangles whole, at the edges and anywhere.
                    const int32_t inW = 2 + int32_t(random() % 150), inH = 2 + int32_t(random() % 150);
                    const int kind = trial % 3;
                    const bool swap = effect & ORIENT_SWAP_XY;
                    int32_t sw = 1 + int32_t(random() % inW), sh = 1 + int32_t(random() % inH);
                    if (trial == 0)
                        sw = inW, sh = inH;
                    // Whole steps of 16 pixels, which libswscale reads and writes where they lie.
                    if (random() % 2 && inW >= 16 && inH >= 16)
                        sw = std::max(16, sw & ~15), sh = std::max(16, sh & ~15);
                    int32_t tw = swap ? sh : sw, th = swap ? sw : sh;
                    if (kind == 1)
                        tw = std::max(1, tw / 2), th = std::max(1, th / 2);
                    else if (kind == 2)
                        tw = 1 + int32_t(random() % 200), th = 1 + int32_t(random() % 200);
                    const int32_t outW = tw + int32_t(random() % 20), outH = th + int32_t(random() % 20);
                    // At the far edges or at random places.
                    const bool edge = random() % 2;
                    Rect source = {edge ? inW - sw : int32_t(random() % (inW - sw + 1)),
                                   edge ? inH - sh : int32_t(random() % (inH - sh + 1)), sw, sh};
                    Rect target = {edge ? outW - tw : int32_t(random() % (outW - tw + 1)),
                                   edge ? outH - th : int32_t(random() % (outH - th + 1)), tw, th};
                    const uint32_t outOrientation = random() % 4 == 0 ? uint32_t(random() % 8) : 0;
                    const uint32_t inOrientation = random() % 4 == 0 ? uint32_t(random() % 8) : 0;
                    const uint32_t seed = uint32_t(random());
                    ++cases;
                    const Drawn plain = DrawOnce(true, out, in, outW, outH, inW, inH, outOrientation, inOrientation,
                                                 effect, target, source, seed);
                    const Drawn banded = DrawOnce(false, out, in, outW, outH, inW, inH, outOrientation,
                                                  inOrientation, effect, target, source, seed);
                    ASSERT_EQ(plain.Aligned, banded.Aligned);
                    if (!plain.Aligned)
                        continue;
                    ++drawn;
                    for (int i = 0; i < 3; ++i)
                        ASSERT_TRUE(plain.Bytes[i] == banded.Bytes[i])
                            << "byte " << FirstDifference(plain.Bytes[i], banded.Bytes[i]) << " (lines of "
                            << plain.Pitch << ") of " << in.Name << " into " << out.Name << ", effect " << effect << ", plane " << i << ": "
                            << inW << "x" << inH << " (orientation " << inOrientation << ") rectangle "
                            << source.X << "," << source.Y << " " << source.Width << "x" << source.Height << " into "
                            << outW << "x" << outH << " (orientation " << outOrientation << ") rectangle "
                            << target.X << "," << target.Y << " " << target.Width << "x" << target.Height;
                }
    // Most cases draw: the comparison is not of empty targets.
    EXPECT_GT(drawn, cases / 2);
}

// A picture shrunk onto a line or two, or a column or two: libswscale given such a picture in
// slices read before the memory it had.
TEST(BlitterBands, APictureShrunkSteeplyDrawsAsTheWholePictureForm)
{
    struct Case {
        int32_t InW, InH, OutW, OutH;
        Layout Out;
    };
    const Layout in = {"I420", Code("I420")};
    for (const Case& c : {Case{112, 290, 2, 1, {"YUY2", Code("YUY2")}}, Case{320, 240, 4, 2, {"I420", Code("I420")}},
                          Case{64, 400, 64, 3, {"RGB 5-6-5", Rgb(16, 5, 6, 5)}},
                          Case{338, 256, 2, 243, {"YUY2", Code("YUY2")}}}) {
        const Layout& out = c.Out;
        for (uint32_t effect : {0u, uint32_t(ORIENT_SWAP_XY)}) {
            const bool swap = effect & ORIENT_SWAP_XY;
            const Rect source = {0, 0, c.InW, c.InH};
            const Rect target = {0, 0, swap ? c.OutH : c.OutW, swap ? c.OutW : c.OutH};
            const Drawn plain = DrawOnce(true, out, in, c.OutW, c.OutH, c.InW, c.InH, 0, 0, effect, target, source, 5);
            const Drawn banded = DrawOnce(false, out, in, c.OutW, c.OutH, c.InW, c.InH, 0, 0, effect, target, source, 5);
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(plain.Bytes[i] == banded.Bytes[i]) << c.InW << "x" << c.InH << " onto " << out.Name << " "
                                                             << c.OutW << "x" << c.OutH << ", effect " << effect;
        }
    }
}

} // namespace
