// The blitter drawing in bands against its plain form, which draws whole pictures through
// frame-sized buffers: on random pictures in every source and output layout, every
// orientation, 1:1, halved and at random scales, odd sizes, rectangles at odd places and at
// the pictures' edges, planes starting at odd addresses and lines of odd pitches, both must
// write the same bytes everywhere in the target's memory.
#include "plugin_fixture.h"

#include "device/host/blitter_draw.h"

#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint8_t Canary = 0xEE;

PixelFormat Rgb(int32_t bits, int32_t r, int32_t g, int32_t b)
{
    PixelFormat p;
    DefaultRGB(&p, bits, r, g, b, 0, 0, 0);
    return p;
}

PixelFormat Masks(int32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t flags = 0)
{
    PixelFormat p = {};
    p.Flags = PF_RGB | flags;
    p.BitCount = uint32_t(bits);
    p.RedMask = r;
    p.GreenMask = g;
    p.BlueMask = b;
    return p;
}

PixelFormat Code(const char (&code)[5])
{
    PixelFormat p = {};
    p.Flags = PF_FOURCC;
    p.FourCC = MakeFourCC(code);
    FillInfo(&p);
    return p;
}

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
// starting an odd number of bytes into its buffer.
struct Memory {
    VideoFormat Format = {};
    std::vector<uint8_t> Bytes[3];
    Planes P = {};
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
        const int32_t slack = random() % 3 == 0 ? 0 : int32_t(random() % 40);
        Pitch = (width * bytes + slack + 1) & ~1; // chroma lines are half of it
        const int32_t planes = planar ? 3 : 1;
        for (int32_t i = 0; i < planes; ++i) {
            const size_t lines = i == 0 ? size_t(height) : size_t(height + 1) / 2;
            const size_t pitch = i == 0 ? size_t(Pitch) : size_t(Pitch / 2);
            const size_t start = random() % 8;
            Bytes[i].resize(start + lines * pitch);
            for (uint8_t& b : Bytes[i])
                b = fill ? uint8_t(random()) : Canary;
            P[i] = Bytes[i].data() + start;
        }
    }
};

struct Drawn {
    std::vector<uint8_t> Bytes[3];
    bool Aligned;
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
    for (int i = 0; i < 3; ++i)
        d.Bytes[i] = std::move(to.Bytes[i]);
    d.Aligned = aligned;
    return d;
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
                            << in.Name << " into " << out.Name << ", effect " << effect << ", plane " << i << ": "
                            << inW << "x" << inH << " (orientation " << inOrientation << ") rectangle "
                            << source.X << "," << source.Y << " " << source.Width << "x" << source.Height << " into "
                            << outW << "x" << outH << " (orientation " << outOrientation << ") rectangle "
                            << target.X << "," << target.Y << " " << target.Width << "x" << target.Height;
                }
    // Most cases draw: the comparison is not of empty targets.
    EXPECT_GT(drawn, cases / 2);
}

} // namespace
