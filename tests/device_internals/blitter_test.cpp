// The host's blitter and default Update: colours into every output layout, turned pictures
// in every combination of source, effect and output orientation, scaling, pitches and the
// bounds of what is drawn.
#include "pixel_formats.h"
#include "plugin_fixture.h"

#include "device/host/blitter_kernels.h"
#include "device/host/yuv.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using Colour = std::function<COLORREF(int32_t x, int32_t y)>;
using device::picture::ToYuv;

// COLORREF holds 0x00BBGGRR, red in the lowest byte, so Red is 0x0000FF and Blue is 0xFF0000.
constexpr COLORREF Black = 0x000000, White = 0xFFFFFF, Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000;
constexpr uint32_t Clockwise = ORIENT_SWAP_XY | ORIENT_MIRROR_X;
// Blank fills pictures with this byte, so a 16-bit pixel that no draw has touched still reads
// 0xEEEE. The bounds checks below rely on that.
constexpr unsigned char Canary = 0xEE;

using pixel_formats::Code;
using pixel_formats::Masks;
using pixel_formats::Rgb;

// A picture in memory: width x height as seen, stored through orientation, lines padded.
struct Image {
    // Width, Height and Pitch describe the memory as stored. With ORIENT_SWAP_XY they are
    // exchanged against the picture as seen, so loops over the memory and loops over the screen
    // need different limits.
    VideoFormat Format = {};
    std::vector<unsigned char> Bytes;
    // Blank sets P[0] alone, so for planar pictures the blitter has to find the chroma planes
    // behind the luma itself. The pointer goes into Bytes: it stays good when an Image is moved,
    // but a copy would still point into the original, and a new assign to Bytes needs P[0] set
    // again.
    Planes P = {};

    int32_t Bits() const { return int32_t(Format.Pixel.BitCount); }
    bool Planar() const { return PlanarYUV(&Format.Pixel, nullptr, nullptr, nullptr) != 0; }
    bool Packed() const { return PackedYUV(&Format.Pixel) != 0; }

    // Bytes of plane 0 and the two chroma planes as they follow one another.
    size_t LumaBytes() const { return size_t(Format.Pitch) * size_t(Format.Height); }
    size_t ChromaPitch() const { return size_t(Format.Pitch / 2); }
    // Halves are rounded down, so planar pictures need even stored sizes here or their last chroma
    // column and line would have no memory.
    size_t ChromaBytes() const { return ChromaPitch() * size_t(Format.Height / 2); }
    // The planes follow one another without gaps. An unpadded 8 x 4 picture has luma at 0 and
    // chroma at 32 and 40, 4 x 2 bytes each. Plane 1 is simply the first in memory: U for I420, V
    // for YV12.
    unsigned char* Plane(int i)
    {
        return Bytes.data() + (i == 0 ? 0 : LumaBytes() + size_t(i - 1) * ChromaBytes());
    }

    // Memory position of a pixel as seen.
    std::pair<int32_t, int32_t> At(int32_t x, int32_t y) const
    {
        // A pixel is mapped as a 1 x 1 rectangle, so that the library's own rectangle mapping
        // decides where it lies and the tests keep no second formula for turns.
        Rect v = {x, y, 1, 1}, p;
        VirtToPhy(&v, &p, &Format);
        return {p.X, p.Y};
    }
    // Takes memory coordinates, not screen ones; Seen does the mapping first. The bytes are put
    // together lowest first, which also serves 24-bit pixels: 12 34 56 in memory gives 0x563412.
    uint32_t Value(int32_t mx, int32_t my) const
    {
        const unsigned char* p = Bytes.data() + size_t(my) * size_t(Format.Pitch) + size_t(mx) * size_t(Bits() / 8);
        uint32_t v = 0;
        for (int32_t i = 0; i < Bits() / 8; ++i)
            v |= uint32_t(p[i]) << (8 * i);
        return v;
    }
    // The reverse of Value, in memory coordinates too: the lowest byte goes first, and bits above
    // the pixel's size are dropped.
    void SetValue(int32_t mx, int32_t my, uint32_t v)
    {
        unsigned char* p = Bytes.data() + size_t(my) * size_t(Format.Pitch) + size_t(mx) * size_t(Bits() / 8);
        for (int32_t i = 0; i < Bits() / 8; ++i)
            p[i] = (unsigned char)(v >> (8 * i));
    }
    // The colour of an RGB pixel as seen.
    COLORREF Seen(int32_t x, int32_t y) const;
};

// The 0x00BBGGRR colour of an RGB pixel value.
COLORREF Decode(uint32_t v, const PixelFormat& p)
{
    // Stretches a field to 0..255 by its own maximum, rounding down: 16 in a 5-bit field gives 16
    // * 255 / 31 = 131, and a full field gives 255 at any width. The mask must not be zero, as
    // __builtin_ctz has no defined result for it.
    auto expand = [v](uint32_t mask) -> uint32_t {
        int32_t shift = __builtin_ctz(mask);
        uint32_t top = mask >> shift;
        return ((v & mask) >> shift) * 255 / top;
    };
    // PF_INVERTED is not looked at: the value of an inverted format has to be flipped back by the
    // caller before it comes here.
    return expand(p.RedMask) | expand(p.GreenMask) << 8 | expand(p.BlueMask) << 16;
}

// Works for formats with colour masks only. Palette and YUV pictures have to be compared by their
// raw values instead.
COLORREF Image::Seen(int32_t x, int32_t y) const
{
    auto [mx, my] = At(x, y);
    return Decode(Value(mx, my), Format.Pixel);
}

// An empty picture of pixel, width x height as seen, filled with the canary.
Image Blank(const PixelFormat& pixel, int32_t width, int32_t height, uint32_t orientation = 0, int32_t padding = 0)
{
    Image im;
    im.Format.Orientation = orientation;
    im.Format.Aspect = 0x10000;
    im.Format.Pixel = pixel;
    const bool swap = orientation & ORIENT_SWAP_XY;
    // The caller gives the size as seen. 240 x 320 with ORIENT_SWAP_XY is stored 320 wide and 240
    // high, so 16-bit lines are 640 bytes long.
    im.Format.Width = swap ? height : width;
    im.Format.Height = swap ? width : height;
    const int32_t bytes = PlanarYUV(&pixel, nullptr, nullptr, nullptr) ? 1 : int32_t(pixel.BitCount / 8);
    // Padding is in bytes and added to the stored line. For planar pictures this is the luma
    // pitch, one byte a pixel, and the chroma pitch is taken as half of it.
    im.Format.Pitch = im.Format.Width * bytes + padding;
    // LumaBytes and ChromaBytes read the pitch and height, so those must be set before the total
    // is worked out.
    size_t total = im.LumaBytes() + (im.Planar() ? 2 * im.ChromaBytes() : 0);
    im.Bytes.assign(total, Canary);
    // Set only after assign, which allocates the buffer this points into.
    im.P[0] = im.Bytes.data();
    return im;
}

// A picture of colour, stored in pixel (RGB, planar or packed YUV) through orientation.
// YUV chroma comes from the even pixels, so colours should change on even boundaries.
Image Make(const PixelFormat& pixel, int32_t width, int32_t height, const Colour& colour, uint32_t orientation = 0,
           int32_t padding = 0)
{
    Image im = Blank(pixel, width, height, orientation, padding);
    const VideoFormat& f = im.Format;
    // The walk goes over the memory and asks for each stored pixel where it is seen. That way
    // every byte of the picture proper is written once whatever the orientation, while line
    // padding keeps the canary.
    for (int32_t my = 0; my < f.Height; ++my)
        for (int32_t mx = 0; mx < f.Width; ++mx) {
            Rect p = {mx, my, 1, 1}, v;
            PhyToVirt(&p, &v, &f);
            COLORREF c = colour(v.X, v.Y);
            if (im.Planar()) {
                auto yuv = ToYuv(c);
                im.Plane(0)[size_t(my) * size_t(f.Pitch) + size_t(mx)] = (unsigned char)yuv.Y;
                // Even means even in memory, not on the screen. In a picture 10 wide and mirrored
                // in x, memory column 0 is seen at column 9, so a pair must have one colour on the
                // screen for its chroma to be exact.
                if (mx % 2 == 0 && my % 2 == 0) {
                    const bool vFirst = f.Pixel.FourCC == MakeFourCC("YV12");
                    size_t at = size_t(my / 2) * im.ChromaPitch() + size_t(mx / 2);
                    im.Plane(1)[at] = (unsigned char)(vFirst ? yuv.V : yuv.U);
                    im.Plane(2)[at] = (unsigned char)(vFirst ? yuv.U : yuv.V);
                }
            } else if (im.Packed()) {
                // YUY2: the even pixel writes the pair's unit, the odd one its own luma.
                uint32_t unit = RGBToFormat(c, &f.Pixel);
                // Pixels 6 and 7 of a line share bytes 12 to 15. The even pixel has to come first,
                // since its four bytes also cover the odd one's luma at byte 2. Taking the low
                // byte of the unit as luma holds for YUY2 but not for UYVY, so only YUY2 sources
                // are made this way.
                unsigned char* pair = im.Bytes.data() + size_t(my) * size_t(f.Pitch) + size_t(mx / 2) * 4;
                if (mx % 2 == 0)
                    std::memcpy(pair, &unit, 4);
                else
                    pair[2] = (unsigned char)unit;
            } else {
                im.SetValue(mx, my, RGBToFormat(c, &f.Pixel));
            }
        }
    return im;
}

// Draws source whole into target whole (or into area) through a fresh blitter.
bool Draw(Image& target, Image& source, uint32_t effect = 0, int32_t scale = 0, Rect* area = nullptr,
          Rect* part = nullptr)
{
    // Scale is a 16.16 factor, 0x10000 for 1:1. Zero leaves the factor out, and the source part is
    // then stretched onto the target rectangle.
    BlitFx fx = {};
    fx.Orientation = effect;
    fx.ScaleX = fx.ScaleY = scale;
    BlitHandle b = BlitCreate(&target.Format, &source.Format, &fx, nullptr);
    if (!b)
        return false;
    // Both rectangles are in memory coordinates. They start as the whole pictures, and area or
    // part replaces one of them when given.
    Rect t, s;
    VirtToPhy(nullptr, &t, &target.Format);
    VirtToPhy(nullptr, &s, &source.Format);
    if (area)
        t = *area;
    if (part)
        s = *part;
    // BlitAlign changes both rectangles in place: it centres, cuts and rounds them. They are
    // copied back to the caller, so that a test can check what was really drawn and not only what
    // was asked for.
    BlitAlign(b, &t, &s);
    if (area)
        *area = t;
    if (part)
        *part = s;
    // A pitch of -1 means the one in the format. There is no previous picture to hand over, hence
    // the null.
    BlitImage(b, target.P, source.P, nullptr, -1, -1);
    BlitRelease(b);
    // True says only that a blitter could be made. Whether the right pixels were drawn is for the
    // caller to check.
    return true;
}

// The largest difference in a single channel, not a sum: 0x563412 and 0x503414 are 6 apart. A
// tolerance therefore bounds red, green and blue each on its own.
int32_t Distance(COLORREF a, COLORREF b)
{
    int32_t d = 0;
    for (int32_t shift : {0, 8, 16})
        d = std::max(d, std::abs(int32_t(a >> shift & 0xFF) - int32_t(b >> shift & 0xFF)));
    return d;
}

TEST(Blitter, RecordCarriesPitchBitCountAndSwapFlagAtTheirOffsets)
{
    // 240 pixels of 2 bytes and 16 bytes of padding make the pitch of 496 expected below.
    Image screen = Blank(Rgb(16, 5, 6, 5), 240, 320, 0, 16);
    Image rotated = Blank(Rgb(16, 5, 6, 5), 240, 320, ORIENT_SWAP_XY | ORIENT_MIRROR_Y);
    Image movie = Blank(Code("I420"), 320, 240);
    BlitFx turn = {};
    // The swap flag in the record is the effect's exchange of axes combined with the output
    // memory's: either alone sets it, both together cancel. The four cases go through all
    // combinations.
    turn.Orientation = Clockwise;
    struct Case {
        const Image* Out;
        const BlitFx* Fx;
        int32_t Pitch, Swap;
    } cases[] = {
        {&screen, nullptr, 496, 0},
        {&screen, &turn, 496, 1},
        {&rotated, nullptr, 640, 1},
        {&rotated, &turn, 640, 0}, // the turn undoes the memory's
    };
    for (const Case& c : cases) {
        BlitHandle b = BlitCreate(&c.Out->Format, &movie.Format, c.Fx, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(BlitterWord(b, BLITTER_OUT_PITCH), c.Pitch);
        EXPECT_EQ(BlitterWord(b, BLITTER_OUT_BIT_COUNT), 16);
        EXPECT_EQ(BlitterWord(b, BLITTER_SWAP_XY), c.Swap);
        BlitRelease(b);
    }
}

// Eight colours in 2 x 2 blocks, so that YUV chroma stays exact.
const COLORREF Palette8[8] = {Red, Green, Blue, White, Black, 0x808080, 0x00FFFF, 0x563412};
// Made for 8 x 4 pictures, as the table has eight entries: pixel (5, 2) takes entry 1 * 4 + 2 = 6.
// Larger coordinates would read past its end.
COLORREF Blocks(int32_t x, int32_t y) { return Palette8[(y / 2) * 4 + x / 2]; }

TEST(Blitter, KnownColoursIntoEveryOutputLayout)
{
    static uint32_t palette[256] = {};
    // Entries 8 to 255 stay zero, so black stands at entry 4 and again from 8 on. The blitter must
    // settle such a tie as RGBToFormat does, because the entry numbers themselves are compared.
    std::copy(std::begin(Palette8), std::end(Palette8), palette);
    PixelFormat pal8 = {};
    pal8.Flags = PF_PALETTE;
    pal8.BitCount = 8;
    pal8.Palette = palette;
    PixelFormat pal8Inverted = pal8;
    pal8Inverted.Flags |= PF_INVERTED;
    PixelFormat inverted565 = Rgb(16, 5, 6, 5), invertedGaps = Rgb(16, 4, 4, 4, 1, 2, 1);
    inverted565.Flags |= PF_INVERTED;
    invertedGaps.Flags |= PF_INVERTED;
    struct Case {
        const char* Layout;
        PixelFormat Pixel;
    } rgbCases[] = {
        {"5-6-5", Rgb(16, 5, 6, 5)},
        {"5-5-5", Rgb(16, 5, 5, 5)},
        {"4-4-4", Rgb(16, 4, 4, 4)},
        {"4-4-4 with gaps", Rgb(16, 4, 4, 4, 1, 2, 1)},
        {"5-6-5 blue first", Masks(16, 0x001F, 0x07E0, 0xF800)},
        {"4-4-4 high nibbles", Masks(16, 0xF000, 0x0F00, 0x00F0)},
        {"8-8-8 24-bit", Rgb(24, 8, 8, 8)},
        {"8-8-8 32-bit", Rgb(32, 8, 8, 8)},
        {"8-8-8 32-bit red first", Masks(32, 0xFF, 0xFF00, 0xFF0000)},
        {"inverted 5-6-5", inverted565},
        {"inverted 4-4-4 with gaps", invertedGaps},
        {"palette", pal8},
        {"inverted palette", pal8Inverted},
    };
    for (const PixelFormat& in : {Rgb(32, 8, 8, 8), Rgb(24, 8, 8, 8), Rgb(16, 5, 6, 5)}) {
        // One source serves all the layouts, since drawing only reads it.
        Image source = Make(in, 8, 4, Blocks);
        for (const Case& c : rgbCases) {
            SCOPED_TRACE(testing::Message() << c.Layout << " from " << in.BitCount << "-bit RGB");
            Image out = Blank(c.Pixel, 8, 4);
            ASSERT_TRUE(Draw(out, source));
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 8; ++x) {
                    const uint32_t want = RGBToFormat(Blocks(x, y), &c.Pixel);
                    // Exact values are asked for where the source holds the full colours, and for
                    // palettes, where the reduced 5-6-5 colour must still find the same nearest
                    // entry.
                    if (in.BitCount > 16 || (c.Pixel.Flags & PF_PALETTE)) {
                        EXPECT_EQ(out.Value(x, y), want) << x << "," << y;
                    } else {
                        // 5-6-5 holds fewer bits than some outputs: compare the colours.
                        const uint32_t flip = c.Pixel.Flags & PF_INVERTED
                                                  ? c.Pixel.RedMask | c.Pixel.GreenMask | c.Pixel.BlueMask
                                                  : 0;
                        // Decode knows nothing of inversion, so the bits under the three masks are
                        // flipped back first. The colour is compared with what the 5-6-5 source
                        // really holds. 17 is one step of a 4-bit channel, 255 / 15.
                        EXPECT_LE(Distance(Decode(out.Value(x, y) ^ flip, c.Pixel), source.Seen(x, y)), 17)
                            << x << "," << y;
                    }
                }
        }
    }

    Image source = Make(Rgb(32, 8, 8, 8), 8, 4, Blocks);
    // Both packed orders with luma first, the one with chroma first, and both planar orders:
    // swapped U and V planes would show for saturated colours such as Red and Blue.
    for (const char* code : {"YUY2", "UYVY", "YVYU", "YV12", "I420"}) {
        SCOPED_TRACE(code);
        char c[5] = {code[0], code[1], code[2], code[3], 0};
        PixelFormat p = {};
        p.Flags = PF_FOURCC;
        p.FourCC = MakeFourCC(c[0], c[1], c[2], c[3]);
        FillInfo(&p);
        Image out = Blank(p, 8, 4);
        ASSERT_TRUE(Draw(out, source));
        // Steps of two, because a chroma sample is shared by a 2 x 2 block in the planar layouts
        // and by a pair in the packed ones. Blocks changes colour only on these boundaries.
        for (int32_t y = 0; y < 4; y += 2)
            for (int32_t x = 0; x < 8; x += 2) {
                // For planar formats the value to match has luma in its low byte and then the two
                // chroma bytes in the order of the planes in memory. The planar branch below
                // gathers its bytes in that same order.
                uint32_t want = RGBToFormat(Blocks(x, y), &p);
                uint32_t got;
                if (out.Planar())
                    got = uint32_t(out.Plane(0)[size_t(y * out.Format.Pitch + x)]) |
                          uint32_t(out.Plane(1)[size_t(y / 2) * out.ChromaPitch() + size_t(x / 2)]) << 8 |
                          uint32_t(out.Plane(2)[size_t(y / 2) * out.ChromaPitch() + size_t(x / 2)]) << 16;
                else
                    std::memcpy(&got, out.Bytes.data() + y * out.Format.Pitch + x * 2, 4);
                // Compared byte by byte, so that a rounding difference of 1 or 2 in one component
                // is not mistaken for a large difference in the whole value.
                for (int32_t byte = 0; byte < 3; ++byte)
                    EXPECT_NEAR(int32_t(got >> (8 * byte) & 0xFF), int32_t(want >> (8 * byte) & 0xFF), 2)
                        << x << "," << y << " byte " << byte;
            }
    }
}

TEST(Blitter, YuvPicturesIntoRgb)
{
    for (const char* code : {"I420", "YV12"}) {
        SCOPED_TRACE(code);
        PixelFormat in = {};
        in.Flags = PF_FOURCC;
        in.FourCC = MakeFourCC(code[0], code[1], code[2], code[3]);
        FillInfo(&in);
        Image source = Make(in, 8, 4, Blocks);
        // The last layout is told apart below by its green mask, 0x0780. Its four bits a channel
        // go in steps of 17, where five bits go in steps of about 8, so it gets the wider
        // tolerance.
        for (const PixelFormat& outPixel : {Rgb(16, 5, 6, 5), Rgb(32, 8, 8, 8), Rgb(16, 4, 4, 4, 1, 2, 1)}) {
            Image out = Blank(outPixel, 8, 4);
            ASSERT_TRUE(Draw(out, source));
            // Within what the layout's bits and the conversion's dithering give.
            const int32_t tolerance = outPixel.GreenMask == 0x0780 ? 24 : 12;
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    EXPECT_LE(Distance(out.Seen(x, y), Blocks(x, y)), tolerance) << x << "," << y;
        }
    }
}

// Corners of a picture as seen, never of its memory.
enum Corner { TL, TR, BL, BR };

// Where the source's top-left and top-right corners are seen after an effect.
struct Turned {
    // The axes are exchanged first and the result is mirrored after that. With ORIENT_SWAP_XY and
    // ORIENT_MIRROR_X, pixel (9, 0) of a 10 x 6 picture goes to (0, 9) and then to (5, 9), the
    // bottom-right. Mirroring first would bring it to the top-left instead.
    uint32_t Effect;
    // Two corners are enough to tell the turns apart: the eight rows hold eight different pairs.
    // With the top-left corner alone, a mirror and a quarter turn could look the same.
    Corner TopLeft, TopRight;
} const Turns[] = {
    {0, TL, TR},
    {ORIENT_MIRROR_X, TR, TL},
    {ORIENT_MIRROR_Y, BL, BR},
    {ORIENT_MIRROR_X | ORIENT_MIRROR_Y, BR, BL},
    {ORIENT_SWAP_XY, TL, BL},
    {ORIENT_SWAP_XY | ORIENT_MIRROR_X, TR, BR}, // a quarter turn clockwise
    {ORIENT_SWAP_XY | ORIENT_MIRROR_Y, BL, TL}, // counter-clockwise
    {ORIENT_SWAP_XY | ORIENT_MIRROR_X | ORIENT_MIRROR_Y, BR, TR},
};

// A 10 x 6 picture, black but for a white block at its top-left and a red one at its top-right.
COLORREF Marked(int32_t x, int32_t y) { return y < 2 && x < 2 ? White : y < 2 && x >= 8 ? Red : Black; }

// The colour seen in the 2 x 2 block at a corner of the screen of out.
COLORREF SeenAt(const Image& out, Corner corner)
{
    // With no rectangle given, PhyToVirt yields the whole screen as seen, so the corners are right
    // for outputs stored with exchanged axes too.
    Rect screen;
    PhyToVirt(nullptr, &screen, &out.Format);
    const int32_t x = corner == TL || corner == BL ? 0 : screen.Width - 2;
    const int32_t y = corner == TL || corner == TR ? 0 : screen.Height - 2;
    // The block's first pixel stands for it, and the loop below checks that the other three agree.
    // A picture shifted by one pixel would mix two colours in the block and fail there.
    COLORREF c = out.Seen(x, y);
    for (int32_t dy = 0; dy < 2; ++dy)
        for (int32_t dx = 0; dx < 2; ++dx)
            EXPECT_LE(Distance(out.Seen(x + dx, y + dy), c), 16) << "block at " << x << "," << y;
    return c;
}

TEST(Blitter, MarkedCornersLandWhereEveryOrientationSays)
{
    // Planar YUV and RGB of each pixel size are covered. Packed YUV is missing because it refuses
    // turns that exchange the axes; it has a test of its own below.
    const PixelFormat sources[] = {Code("I420"), Code("YV12"), Rgb(16, 5, 6, 5), Rgb(24, 8, 8, 8), Rgb(32, 8, 8, 8)};
    for (const PixelFormat& in : sources)
        for (uint32_t inOrientation : {0u, uint32_t(ORIENT_SWAP_XY | ORIENT_MIRROR_Y), uint32_t(ORIENT_MIRROR_X)})
            for (uint32_t outOrientation = 0; outOrientation < 8; ++outOrientation)
                for (const Turned& t : Turns) {
                    SCOPED_TRACE(testing::Message() << "source " << in.BitCount << "/" << in.FourCC << " stored "
                                                    << inOrientation << ", effect " << t.Effect << ", output "
                                                    << outOrientation);
                    // Make stores the picture so that it is seen the same for any inOrientation.
                    // What is expected on the screen then depends on the effect alone, and an
                    // error in undoing either memory's orientation moves a corner.
                    Image source = Make(in, 10, 6, Marked, inOrientation);
                    const bool swap = t.Effect & ORIENT_SWAP_XY;
                    // The output is sized as the turned picture is seen, 6 x 10 after an exchange
                    // of axes, so that the factor of 1 fills it with nothing cut and nothing left
                    // over.
                    Image out = Blank(Rgb(16, 5, 6, 5), swap ? 6 : 10, swap ? 10 : 6, outOrientation);
                    ASSERT_TRUE(Draw(out, source, t.Effect, 0x10000));
                    for (Corner c : {TL, TR, BL, BR}) {
                        // The two corners not named by the row must be black: a block drawn twice
                        // or left behind fails as well as one drawn in the wrong place.
                        const COLORREF want = c == t.TopLeft ? White : c == t.TopRight ? Red : Black;
                        EXPECT_LE(Distance(SeenAt(out, c), want), 16) << "corner " << c;
                    }
                }
}

TEST(Blitter, TurnsMoveEverySampleExactly)
{
    // I420 into I420 at 1:1 only moves samples: each must land where the turn maps it.
    // The sizes are no multiples of 8, so whole blocks and the strips beside them are used.
    constexpr int32_t W = 38, H = 22;
    const PixelFormat i420 = Code("I420");
    Image source = Blank(i420, W, H);
    for (int32_t plane = 0; plane < 3; ++plane) {
        // The planes have no padding, so a plane's pitch is its width: 38 for the luma and 19 for
        // the chroma.
        const int32_t w = plane ? W / 2 : W, h = plane ? H / 2 : H, pitch = plane ? W / 2 : W;
        // Samples differ by 7 from column to column, by 13 from line to line and by 50 from plane
        // to plane, modulo 256. A sample taken from a neighbour therefore has another value.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                source.Plane(plane)[y * pitch + x] = (unsigned char)(x * 7 + y * 13 + plane * 50);
    }
    for (const Turned& t : Turns) {
        SCOPED_TRACE(t.Effect);
        const bool swap = t.Effect & ORIENT_SWAP_XY;
        Image out = Blank(i420, swap ? H : W, swap ? W : H);
        ASSERT_TRUE(Draw(out, source, t.Effect, 0x10000));
        for (int32_t plane = 0; plane < 3; ++plane) {
            const int32_t shift = plane ? 1 : 0;
            // The turn as it maps the source onto the picture seen, at this plane's size.
            VideoFormat seen = {};
            // The effect is used here as if it were the orientation of a picture of the output's
            // size, so that VirtToPhy gives the place a source sample must land. Clockwise, luma
            // sample (3, 5) goes to (22 - 1 - 5, 3) = (16, 3).
            seen.Orientation = t.Effect;
            seen.Width = out.Format.Width >> shift;
            seen.Height = out.Format.Height >> shift;
            for (int32_t y = 0; y < H >> shift; ++y)
                for (int32_t x = 0; x < W >> shift; ++x) {
                    Rect from = {x, y, 1, 1}, to;
                    VirtToPhy(&from, &to, &seen);
                    // Exact equality is right here: source and output have the same format and
                    // size, so no conversion or filter may change a value.
                    ASSERT_EQ(out.Plane(plane)[size_t(to.Y) * (out.Format.Pitch >> shift) + size_t(to.X)],
                              source.Plane(plane)[size_t(y) * (W >> shift) + size_t(x)])
                        << "plane " << plane << " at " << x << "," << y;
                }
        }
    }
}

// The fast kernels (byte planes in tiles of 16 x 32, 16 x 16 and 8 x 8 with exchanged axes,
// byte lines reversed 32 and 8 bytes at a time, tiles and mirrored lines for wider elements)
// against the plain element-by-element turn, on random planes of every size from 1 x 1 to
// 40 x 40 and byte planes of sizes around two and three 32-byte tiles, in all eight
// orientations, with the baseline's vectors and with the machine's wider ones where it has
// them; the padding around the turned plane must stay as it was.
TEST(Blitter, TurningKernelsMatchThePlainTurnAtEverySize)
{
    // The seed is fixed, so a failure comes back with the same bytes on the next run.
    std::mt19937 random(40);
    auto check = [&](int32_t element, int32_t w, int32_t h) {
        // The odd extra bytes here and in dstPitch make lines start at ever different alignments,
        // so kernels that need aligned addresses would not get through.
        const ptrdiff_t srcPitch = w * element + 3;
        std::vector<uint8_t> src(size_t(srcPitch * h));
        for (uint8_t& b : src)
            b = uint8_t(random());
        for (uint32_t o = 0; o < 8; ++o) {
            const bool swap = o & ORIENT_SWAP_XY;
            // The turned plane is h elements wide and w lines high when the axes are exchanged.
            // The pitch counts bytes and so includes the element size.
            const ptrdiff_t dstPitch = (swap ? h : w) * element + 5;
            const size_t bytes = size_t(dstPitch * (swap ? w : h));
            // Both buffers start as canaries and are compared whole, so a byte written into the 5
            // bytes of padding behind a line fails like a wrong sample does.
            std::vector<uint8_t> plain(bytes, Canary);
            device::picture::TurnPlain(element, src.data(), srcPitch, w, h, plain.data(), dstPitch, o);
            for (bool base : {true, false}) {
                device::picture::TurnWithBaseVectors(base);
                std::vector<uint8_t> fast(bytes, Canary);
                device::picture::Turn(element, src.data(), srcPitch, w, h, fast.data(), dstPitch, o);
                // Switched back before the assertion, because a failing ASSERT leaves the lambda
                // at once and would otherwise leave the setting on for the tests that follow.
                device::picture::TurnWithBaseVectors(false);
                const bool wide = !base && device::picture::TurnsWithWideVectors();
                // ASSERT ends only this lambda, not the test. The loops below wrap the call in
                // ASSERT_NO_FATAL_FAILURE, so that the first failing size stops the test instead
                // of flooding the log.
                ASSERT_EQ(fast, plain) << element << "-byte elements, " << w << " x " << h << ", orientation " << o
                                       << (wide ? ", wide vectors" : ", baseline vectors");
            }
        }
    };
    for (int32_t element = 1; element <= 4; ++element)
        for (int32_t w = 1; w <= 40; ++w)
            for (int32_t h = 1; h <= 40; ++h)
                ASSERT_NO_FATAL_FAILURE(check(element, w, h));
    for (int32_t w : {63, 64, 65, 79, 96, 97, 111})
        for (int32_t h : {15, 16, 17, 33, 48, 63, 64, 71})
            ASSERT_NO_FATAL_FAILURE(check(1, w, h));
}

// The nearest-entry table of a palette is made once, however many blitters use it in turn.
TEST(Blitter, APaletteTableIsMadeOncePerPalette)
{
    static uint32_t palette[256], other[256];
    for (uint32_t i = 0; i < 256; ++i) {
        // The two palettes differ both in address and in contents: the second leaves the top byte
        // of its entries at zero. The second count is thus due to a palette that is really new.
        palette[i] = i * 0x010101;
        other[i] = i * 0x000101;
    }
    PixelFormat pal = {};
    pal.Flags = PF_PALETTE;
    pal.BitCount = 8;
    pal.Palette = palette;
    Image screen = Blank(Rgb(16, 5, 6, 5), 8, 8);
    // Only the format is changed: the memory stays as it was sized for 16-bit pixels. That does
    // not matter here, as nothing is drawn.
    screen.Format.Pixel = pal;
    Image movie = Blank(Code("I420"), 8, 8);
    // The count runs on through the whole process, and other tests use palettes too, so only the
    // difference from here on means something.
    const size_t before = device::picture::PaletteLutsBuilt();
    for (int i = 0; i < 5; ++i) {
        BlitHandle b = BlitCreate(&screen.Format, &movie.Format, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        BlitRelease(b);
    }
    EXPECT_EQ(device::picture::PaletteLutsBuilt(), before + 1);
    pal.Palette = other;
    screen.Format.Pixel = pal;
    BlitHandle b = BlitCreate(&screen.Format, &movie.Format, nullptr, nullptr);
    // The table is made by BlitCreate already, before any picture is drawn, which is why no
    // BlitImage is needed to see the count rise.
    EXPECT_EQ(device::picture::PaletteLutsBuilt(), before + 2);
    BlitRelease(b);
}

TEST(Blitter, PackedYuvSourcesServeUnturnedAndUpsideDown)
{
    Image source = Make(Code("YUY2"), 10, 6, Marked);
    // Mirroring in y only changes the order of whole lines and leaves each pixel pair together, so
    // it can be served where a quarter turn cannot.
    for (uint32_t effect : {0u, uint32_t(ORIENT_MIRROR_Y)}) {
        Image out = Blank(Rgb(16, 5, 6, 5), 10, 6);
        ASSERT_TRUE(Draw(out, source, effect));
        EXPECT_LE(Distance(SeenAt(out, effect ? BL : TL), White), 16);
        EXPECT_LE(Distance(SeenAt(out, effect ? BR : TR), Red), 16);
    }
    // Pixel pairs share chroma: turning them apart is refused.
    BlitFx fx = {};
    // A quarter turn would put the two pixels of a pair on different lines, where they could no
    // longer share one chroma sample.
    fx.Orientation = Clockwise;
    Image out = Blank(Rgb(16, 5, 6, 5), 6, 10);
    EXPECT_EQ(BlitCreate(&out.Format, &source.Format, &fx, nullptr), nullptr);
}

TEST(Blitter, TurnedIntoYuvOutputs)
{
    Image source = Make(Code("I420"), 10, 6, Marked);
    for (const PixelFormat& p : {Code("YUY2"), Code("UYVY"), Code("YV12")}) {
        SCOPED_TRACE(p.FourCC);
        Image out = Blank(p, 6, 10);
        ASSERT_TRUE(Draw(out, source, Clockwise, 0x10000));
        // The luma of the top-right block is white's, of the bottom-right red's.
        auto luma = [&](int32_t x, int32_t y) {
            if (out.Planar())
                return int32_t(out.Bytes[size_t(y * out.Format.Pitch + x)]);
            // UYVY has its luma in the second byte of each pixel, YUY2 in the first.
            return int32_t(out.Bytes[size_t(y * out.Format.Pitch + x * 2 + (p.FourCC == MakeFourCC("UYVY") ? 1 : 0))]);
        };
        EXPECT_NEAR(luma(5, 0), ToYuv(White).Y, 3);
        EXPECT_NEAR(luma(5, 9), ToYuv(Red).Y, 3);
        EXPECT_NEAR(luma(0, 0), ToYuv(Black).Y, 3);
    }
}

// Four 4 x 4 quadrants of their own colour.
COLORREF Quadrants(int32_t x, int32_t y) { return (y < 4 ? (x < 4 ? Red : Green) : (x < 4 ? Blue : White)); }

TEST(Blitter, ScalesBySixteenSixteenFactors)
{
    for (const PixelFormat& in : {Code("I420"), Rgb(16, 5, 6, 5)}) {
        SCOPED_TRACE(in.BitCount);
        Image source = Make(in, 8, 8, Quadrants);
        // Twice the size, centred in a larger area.
        Image out = Blank(Rgb(16, 5, 6, 5), 40, 30);
        Rect area = {0, 0, 40, 30};
        ASSERT_TRUE(Draw(out, source, 0, 0x20000, &area));
        // 8 x 8 doubled is 16 x 16, centred in 40 x 30 at ((40 - 16) / 2, (30 - 16) / 2) = (12,
        // 7). With a factor given, the target shrinks to the picture rather than the picture
        // growing to the target.
        EXPECT_TRUE(EqRect(&area, std::array{Rect{12, 7, 16, 16}}.data()));
        EXPECT_LE(Distance(out.Seen(12 + 3, 7 + 3), Red), 16);
        EXPECT_LE(Distance(out.Seen(12 + 12, 7 + 3), Green), 16);
        EXPECT_LE(Distance(out.Seen(12 + 3, 7 + 12), Blue), 16);
        EXPECT_LE(Distance(out.Seen(12 + 12, 7 + 12), White), 16);
        EXPECT_EQ(out.Value(11, 7), Canary | Canary << 8); // nothing beside the picture

        // Half the size, turned clockwise: red at the top-right, blue at the top-left.
        Image small = Blank(Rgb(16, 5, 6, 5), 4, 4);
        // 0x8000 is one half, so 8 x 8 fills the 4 x 4 output. Each output pixel now stands for a
        // 2 x 2 block of the source, and the colours are held to a looser bound.
        ASSERT_TRUE(Draw(small, source, Clockwise, 0x8000));
        EXPECT_LE(Distance(small.Seen(3, 0), Red), 40);
        EXPECT_LE(Distance(small.Seen(0, 0), Blue), 40);
        EXPECT_LE(Distance(small.Seen(0, 3), White), 40);

        // Twice the size into a smaller area: the middle of the source shows.
        Image cut = Blank(Rgb(16, 5, 6, 5), 8, 8);
        Rect shown = {0, 0, 8, 8};
        ASSERT_TRUE(Draw(cut, source, 0, 0x20000, nullptr, &shown));
        // At twice the size an 8 x 8 target has room for 4 x 4 source pixels, and they are taken
        // from the middle, from (8 - 4) / 2 = 2 on. Now it is the source that is cut and not the
        // target.
        EXPECT_TRUE(EqRect(&shown, std::array{Rect{2, 2, 4, 4}}.data()));
        EXPECT_LE(Distance(cut.Seen(0, 0), Red), 16);
        EXPECT_LE(Distance(cut.Seen(7, 7), White), 16);
    }
    // Without a factor the source part is stretched onto the target as given.
    Image source = Make(Rgb(16, 5, 6, 5), 8, 8, Quadrants);
    Image wide = Blank(Rgb(16, 5, 6, 5), 16, 8);
    Rect area = {0, 0, 16, 8};
    // Scale 0 stretches each axis on its own: the width doubles and the height stays, and the
    // target rectangle comes back unchanged.
    ASSERT_TRUE(Draw(wide, source, 0, 0, &area));
    EXPECT_EQ(area.Width, 16);
    EXPECT_LE(Distance(wide.Seen(2, 1), Red), 16);
    EXPECT_LE(Distance(wide.Seen(13, 1), Green), 16);
}

// In pictures up to 8 x 8 no two pixels share a colour, even after reduction to 5-6-5. A source
// pixel taken from the wrong place therefore shows in an exact comparison.
COLORREF Gradient(int32_t x, int32_t y) { return COLORREF(x * 24) | COLORREF(y * 40) << 8 | 0x800000; }

TEST(Blitter, PitchesAndNothingOutsideTheTarget)
{
    // A target rectangle of odd size inside padded lines; everything else keeps its canary.
    Image source = Make(Rgb(16, 5, 6, 5), 7, 5, Gradient, 0, 6);
    for (int32_t explicitPitch : {-1, 64}) {
        SCOPED_TRACE(explicitPitch);
        // Given pitches win over the formats': the source format's own is wrong then.
        VideoFormat sourceFormat = source.Format;
        // The source's lines really lie 7 * 2 + 6 = 20 bytes apart. If the blitter took the 14
        // given here instead of the explicit pitch, the lines would slip against one another and
        // the exact comparison below would fail.
        if (explicitPitch > 0)
            sourceFormat.Pitch = 14;
        Image out = Blank(Rgb(16, 5, 6, 5), 20, 12, 0, 8);
        if (explicitPitch > 0) {
            // The format's own pitch is 20 * 2 + 8 = 48, too short for lines of 64 bytes, so the
            // buffer is made anew. P[0] has to follow, as assign may move the memory.
            out.Bytes.assign(size_t(explicitPitch) * 12, Canary);
            out.P[0] = out.Bytes.data();
        }
        BlitHandle b = BlitCreate(&out.Format, &sourceFormat, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        Rect t = {3, 2, 7, 5}, s = {0, 0, 7, 5};
        BlitAlign(b, &t, &s);
        BlitImage(b, out.P, source.P, nullptr, explicitPitch, explicitPitch > 0 ? source.Format.Pitch : -1);
        if (explicitPitch > 0) {
            // BlitImage writes the pitch it was given into the record, replacing the one
            // BlitCreate took from the format.
            EXPECT_EQ(BlitterWord(b, BLITTER_OUT_PITCH), explicitPitch);
            // Value finds pixels by the format's pitch, so this must match the pitch that was
            // drawn with before the result is read.
            out.Format.Pitch = explicitPitch;
        }
        BlitRelease(b);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < out.Format.Pitch / 2; ++x) {
                const bool inside = x >= 3 && x < 10 && y >= 2 && y < 7;
                const uint32_t want = inside ? source.Value(x - 3, y - 2) : uint32_t(Canary | Canary << 8);
                ASSERT_EQ(out.Value(x, y), want) << x << "," << y;
            }
    }
}

TEST(Blitter, TargetsBeyondTheOutputAreCutWithTheirSource)
{
    Image source = Make(Rgb(16, 5, 6, 5), 8, 8, Gradient);
    struct Case {
        uint32_t Effect;
        Rect Target;
        // In the first case 4 columns are cut at the left and 2 lines at the bottom, as 10 + 8
        // passes 16. In the last the axes are exchanged: the 2 lines cut at the target's top take
        // 2 columns from the source, and the 4 columns cut at its right take 4 source lines.
        Rect WantTarget, WantSource;
    } cases[] = {
        {0, {-4, 10, 8, 8}, {0, 10, 4, 6}, {4, 0, 4, 6}},
        // Mirrored, cutting the target's left part takes the source's right part away.
        {ORIENT_MIRROR_X, {-4, 10, 8, 8}, {0, 10, 4, 6}, {0, 0, 4, 6}},
        {ORIENT_SWAP_XY, {12, -2, 8, 8}, {12, 0, 4, 6}, {2, 0, 6, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Effect);
        Image out = Blank(Rgb(16, 5, 6, 5), 16, 16);
        Rect t = c.Target, s = {0, 0, 8, 8};
        ASSERT_TRUE(Draw(out, source, c.Effect, 0, &t, &s));
        EXPECT_TRUE(EqRect(&t, &c.WantTarget)) << t.X << "," << t.Y << " " << t.Width << "x" << t.Height;
        EXPECT_TRUE(EqRect(&s, &c.WantSource)) << s.X << "," << s.Y << " " << s.Width << "x" << s.Height;
        // What shows at the target's first pixel is the source pixel the turn maps there.
        const int32_t sx = c.Effect == ORIENT_MIRROR_X ? s.X + s.Width - 1 : s.X;
        // Mirrored, the kept source columns are 0 to 3 and the target's first column shows the
        // last of them, 3. In the other two cases the first kept source pixel shows first.
        EXPECT_EQ(out.Value(t.X, t.Y), source.Value(sx, s.Y));
        EXPECT_EQ(out.Value(15, 15), uint32_t(Canary | Canary << 8));
    }
    // A source part beyond the picture is cut too.
    Image out = Blank(Rgb(16, 5, 6, 5), 16, 16);
    // Only 4 of the 8 columns asked for exist from column 4 on. The stretch by two is kept, so the
    // target loses its half as well: 16 * 4 / 8 = 8.
    Rect t = {0, 0, 16, 16}, s = {4, 0, 8, 8};
    ASSERT_TRUE(Draw(out, source, 0, 0, &t, &s));
    EXPECT_TRUE(EqRect(&s, std::array{Rect{4, 0, 4, 8}}.data()));
    EXPECT_EQ(t.Width, 8);
}

TEST(Blitter, YuvRectanglesRoundInwardsAndPlanesFollowInMemory)
{
    // A surface with one plane pointer, as a DirectDraw surface is locked: YV12 puts V first.
    Image source = Make(Rgb(32, 8, 8, 8), 8, 8, [](int32_t, int32_t) { return Red; });
    Image out = Blank(Code("YV12"), 12, 12);
    BlitHandle b = BlitCreate(&out.Format, &source.Format, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    Rect t = {3, 3, 7, 5}, s = {1, 0, 7, 8};
    BlitAlign(b, &t, &s);
    EXPECT_TRUE(EqRect(&t, std::array{Rect{4, 4, 6, 4}}.data()));
    BlitImage(b, out.P, source.P, nullptr, -1, -1);
    BlitRelease(b);
    const auto red = ToYuv(Red);
    // Pixel (4, 4) is the target's first. Its chroma lies at (2, 2) in planes with 6 bytes a line,
    // V before U in YV12.
    EXPECT_NEAR(out.Plane(0)[4 * 12 + 4], red.Y, 2);
    EXPECT_NEAR(out.Plane(1)[2 * 6 + 2], red.V, 2);
    EXPECT_NEAR(out.Plane(2)[2 * 6 + 2], red.U, 2);
    // Chroma (0, 0) and (5, 5) belong to pixels before and behind the target. They prove that the
    // chroma planes were drawn within bounds and not filled whole.
    EXPECT_EQ(out.Plane(1)[0], Canary);
    EXPECT_EQ(out.Plane(2)[5 * 6 + 5], Canary);
}

TEST(Blitter, RefusesWhatItCannotServe)
{
    Image rgb = Blank(Rgb(16, 5, 6, 5), 8, 8);
    Image movie = Blank(Code("I420"), 8, 8);
    PixelFormat pal4 = {};
    pal4.Flags = PF_PALETTE;
    pal4.BitCount = 4;
    static const uint32_t palette[256] = {};
    pal4.Palette = palette;
    Image nibbles = Blank(Rgb(16, 5, 6, 5), 8, 8);
    // Blank cannot size memory for pixels of less than a byte, so the picture is made with 16 bits
    // and only its format is replaced.
    nibbles.Format.Pixel = pal4;
    // The red mask lies above bit 15, outside a 16-bit pixel.
    Image tooWide = Blank(Masks(16, 0x1F0000, 0x07E0, 0x1F), 8, 8);
    Image unknown = Blank(Code("I420"), 8, 8);
    unknown.Format.Pixel.FourCC = MakeFourCC("ABCD");
    EXPECT_EQ(BlitCreate(&nibbles.Format, &movie.Format, nullptr, nullptr), nullptr);
    EXPECT_EQ(BlitCreate(&tooWide.Format, &movie.Format, nullptr, nullptr), nullptr);
    EXPECT_EQ(BlitCreate(&rgb.Format, &unknown.Format, nullptr, nullptr), nullptr);
    EXPECT_EQ(BlitCreate(nullptr, &movie.Format, nullptr, nullptr), nullptr);
    // Null handles and planes are harmless.
    Rect t = {0, 0, 8, 8}, s = t;
    BlitAlign(nullptr, &t, &s);
    BlitImage(nullptr, rgb.P, movie.P, nullptr, -1, -1);
    BlitRelease(nullptr);
    // A blitter that can serve its formats, so that the calls below are turned down for their
    // missing rectangles or planes and not for the handle.
    BlitHandle b = BlitCreate(&rgb.Format, &movie.Format, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    BlitImage(b, rgb.P, movie.P, nullptr, -1, -1); // not aligned yet: draws nothing
    BlitAlign(b, &t, &s);
    Planes none = {};
    BlitImage(b, none, movie.P, nullptr, -1, -1);
    BlitRelease(b);
    // Sides beyond what the blitter draws: nothing, whatever the memory.
    VideoFormat huge = rgb.Format;
    // The format claims a width of 1048576 pixels while the memory behind it is still 8 x 8. A
    // draw that went ahead would write far outside the buffer.
    huge.Width = 1 << 20;
    huge.Pitch = 2 << 20;
    b = BlitCreate(&huge, &movie.Format, nullptr, nullptr);
    // The formats themselves can be converted, so the blitter is made. The side is refused only
    // when BlitAlign sees the rectangle.
    ASSERT_NE(b, nullptr);
    t = {0, 0, 1 << 20, 8};
    s = {0, 0, 8, 8};
    BlitAlign(b, &t, &s);
    BlitImage(b, rgb.P, movie.P, nullptr, -1, -1);
    BlitRelease(b);
    // Checked once after all the calls above that drew into this picture's memory: not one of them
    // may have left a byte.
    EXPECT_EQ(rgb.Bytes, std::vector<unsigned char>(rgb.Bytes.size(), Canary));
    // Each refusal is logged with its reason.
    EXPECT_TRUE(device::Logged("BlitCreate refused: no conversion from 8x8 I420 to 8x8 4-bit palettised"));
    EXPECT_TRUE(device::Logged("BlitCreate refused: no conversion from 8x8 ABCD to 8x8 16-bit RGB"));
    EXPECT_TRUE(device::Logged("BlitAlign refused: a side longer than 16384 pixels"));
}

// Blitter records live in the device's heap: a blitter left behind shows in its accounting,
// goes with the record it belongs to at OvlDone, and a handle of one that is gone is refused
// rather than followed.
TEST(Blitter, RecordsAreCountedAndAHandleOfOneGoneIsRefused)
{
    device::Start(*device::FindProfile("default"));
    Image rgb = Blank(Rgb(16, 5, 6, 5), 8, 8);
    Image movie = Blank(Code("I420"), 8, 8);
    // The heap may already hold blocks after the start, so blitters are counted as a difference
    // from here.
    const size_t before = device::Memory().LiveBlocks;
    BlitHandle b = BlitCreate(&rgb.Format, &movie.Format, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(device::Memory().LiveBlocks, before + 1);
    BlitRelease(b);
    EXPECT_EQ(device::Memory().LiveBlocks, before);
    // The second release must be recognised from the handle before the heap is asked to free
    // anything. That is why BadFrees stays 0 below although the block is gone.
    BlitRelease(b);
    EXPECT_TRUE(device::Logged("BlitRelease refused: not a live blitter"));
    EXPECT_EQ(device::Memory().BadFrees, 0u);

    Overlay record = {};
    record.Blitter = BlitCreate(&rgb.Format, &movie.Format, nullptr, nullptr);
    // OvlDone releases the blitter and clears the field, so the record is left without a handle
    // that could be used again.
    OvlDone(&record);
    EXPECT_EQ(record.Blitter, nullptr);
    EXPECT_EQ(device::Memory().LiveBlocks, before);

    // Dropped with the device's memory when it is switched on again.
    b = BlitCreate(&rgb.Format, &movie.Format, nullptr, nullptr);
    // b is left unreleased on purpose: the new start takes its memory away and leaves the test
    // with a stale handle for the two calls below.
    device::Start(*device::FindProfile("default"));
    Rect t = {0, 0, 8, 8}, s = t;
    BlitAlign(b, &t, &s);
    BlitImage(b, rgb.P, movie.P, nullptr, -1, -1);
    EXPECT_TRUE(device::Logged("BlitAlign refused: not a live blitter"));
    EXPECT_TRUE(device::Logged("BlitImage refused: not a live blitter"));

    // Makes the next allocation of this kind fail. The formats are the ones that worked above, so
    // the null can only come from the want of memory.
    device::FailAllocation(device::AllocKind::Blitter, 1);
    EXPECT_EQ(BlitCreate(&rgb.Format, &movie.Format, nullptr, nullptr), nullptr);
    EXPECT_TRUE(device::Logged("BlitCreate failed: no memory for the blitter"));
    EXPECT_EQ(rgb.Bytes, std::vector<unsigned char>(rgb.Bytes.size(), Canary));
    device::Stop();
}

// Output memory of width x height 16-bit pixels starting offset bytes past a 16-byte
// boundary, lines pitch bytes apart.
struct Placed {
    // Whether the format claims alignment and where the memory really lies are set apart from each
    // other, so that a false claim can be made. The 32 spare bytes make room for moving up to the
    // boundary.
    Placed(int32_t width, int32_t height, int32_t pitch, size_t offset, bool claimsAligned)
        : Bytes(size_t(pitch) * size_t(height) + 32 + offset)
    {
        Format.Aspect = 0x10000;
        Format.Width = width;
        Format.Height = height;
        Format.Pitch = pitch;
        Format.Pixel = Rgb(16, 5, 6, 5);
        if (claimsAligned)
            Format.Pixel.Flags |= PF_ALIGNED16;
        uintptr_t base = reinterpret_cast<uintptr_t>(Bytes.data());
        // Goes up to the next 16-byte boundary, by 0 to 15 bytes, and then offset bytes on. A
        // buffer at an address ending in 8 with an offset of 2 starts 8 + 2 bytes in.
        P[0] = Bytes.data() + ((16 - base % 16) % 16) + offset;
    }
    VideoFormat Format = {};
    std::vector<unsigned char> Bytes;
    Planes P = {};
};

TEST(Blitter, KeepsThePicturesItIsHandedAndHoldsFormatsToTheirSixteenByteAlignment)
{
    struct Case {
        const char* Name;
        // 32 pixels of 16 bits take 64 bytes, a multiple of 16; 66 leaves each line but every
        // eighth off the boundary even when the first one starts on it.
        int32_t Pitch;
        size_t Offset;
        bool Claims;
        const char* Breach; // null: none
    } cases[] = {
        {"aligned as claimed", 64, 0, true, nullptr},
        {"not claimed", 66, 2, false, nullptr},
        {"claimed, starting off", 64, 2, true, "an output format with PF_ALIGNED16 whose memory starts off"},
        {"claimed, pitch off", 66, 0, true, "an output format with PF_ALIGNED16 whose memory has a pitch off"},
    };
    Image movie = Make(Code("I420"), 32, 16, [](int32_t, int32_t) { return White; });
    // Black against the movie's white: if the previous picture were drawn by mistake, the first
    // pixel would tell.
    Image before = Make(Code("I420"), 32, 16, [](int32_t, int32_t) { return Black; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Started anew for each case, so that breaches reported in one are not counted in the
        // next.
        device::Start(*device::FindProfile("default"));
        Placed out(32, 16, c.Pitch, c.Offset, c.Claims);
        BlitHandle b = BlitCreate(&out.Format, &movie.Format, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        Rect t = {0, 0, 32, 16}, s = t;
        BlitAlign(b, &t, &s);
        // Taken from the format's flag alone. The memory is not known before BlitImage, so a false
        // claim still shows as aligned here.
        EXPECT_EQ(device::ViewBlitter(b).Aligned16Out, c.Claims);
        BlitImage(b, out.P, movie.P, before.P, -1, -1);
        device::BlitterView v = device::ViewBlitter(b);
        EXPECT_EQ(v.Images, 1u);
        EXPECT_EQ(v.Source0, movie.P[0]);
        EXPECT_EQ(v.Previous0, before.P[0]);
        // Drawn all the same: the claim is the driver's fault, not the picture's.
        EXPECT_EQ(Decode(uint32_t(static_cast<unsigned char*>(out.P[0])[0] | static_cast<unsigned char*>(out.P[0])[1] << 8),
                         out.Format.Pixel),
                  White);
        // A null previous picture replaces the one remembered from the first draw, so the blitter
        // does not hold on to a pointer its caller has withdrawn.
        BlitImage(b, out.P, movie.P, nullptr, -1, -1);
        EXPECT_EQ(device::ViewBlitter(b).Previous0, nullptr);
        EXPECT_EQ(device::ViewBlitter(b).Images, 2u);
        std::vector<std::string> breaches = device::Breaches();
        if (c.Breach) {
            // Two pictures were drawn from the same misplaced memory, yet one breach is expected.
            ASSERT_EQ(breaches.size(), 1u);
            EXPECT_NE(breaches[0].find(c.Breach), std::string::npos) << breaches[0];
        } else {
            EXPECT_TRUE(breaches.empty());
        }
        BlitRelease(b);
    }
    device::Stop();
}

// ---- The default Update ----

class DefaultUpdate : public DeviceTest {
protected:
    void SetUp() override
    {
        StartDevice("default");
        record = {};
        screen = Blank(Rgb(16, 5, 6, 5), 240, 320);
        // The record is given this picture's format instead of the device's screen, so tests can
        // draw into memory of their own and read it back.
        record.OutFormat = screen.Format;
        record.InFormat = Blank(Code("I420"), 320, 240).Format;
        record.ViewRect = {0, 0, 240, 320};
    }
    void TearDown() override
    {
        // Released before the base class takes the device down, while the heap that holds the
        // blitter is still there. Tests that end without a blitter pass null, which BlitRelease
        // accepts.
        BlitRelease(record.Blitter);
        DeviceTest::TearDown();
    }
    Overlay record;
    Image screen;
};

TEST_F(DefaultUpdate, FitsThePictureIntoTheViewKeepingItsAspect)
{
    ASSERT_EQ(OvlUpdateAlign(&record), 0);
    // 320 x 240 fits a width of 240 at three quarters, giving 240 x 180, and is centred in the
    // height: (320 - 180) / 2 = 70.
    EXPECT_TRUE(EqRect(&record.TargetRect, std::array{Rect{0, 70, 240, 180}}.data()));
    EXPECT_TRUE(EqRect(&record.PhysTargetRect, &record.TargetRect));
    EXPECT_TRUE(EqRect(&record.SourceRect, std::array{Rect{0, 0, 320, 240}}.data()));
    ASSERT_NE(record.Blitter, nullptr);
    EXPECT_EQ(BlitterWord(record.Blitter, BLITTER_SWAP_XY), 0);

    // Turned a quarter, the picture is seen 240 x 320 and fills the view exactly. The record still
    // has the blitter of the first call, and the swap flag shows that the new effect reached it.
    record.Effects.Orientation = Clockwise;
    ASSERT_EQ(OvlUpdateAlign(&record), 0);
    EXPECT_TRUE(EqRect(&record.TargetRect, std::array{Rect{0, 0, 240, 320}}.data()));
    EXPECT_EQ(BlitterWord(record.Blitter, BLITTER_SWAP_XY), 1);

    record.Effects = {};
    // Twice the size, a view of 200 x 200 has room for 100 x 100 source pixels, taken from the
    // middle: (320 - 100) / 2 = 110 and (240 - 100) / 2 = 70.
    record.Effects.ScaleX = record.Effects.ScaleY = 0x20000;
    record.ViewRect = {20, 40, 200, 200};
    ASSERT_EQ(OvlUpdateAlign(&record), 0);
    EXPECT_TRUE(EqRect(&record.TargetRect, &record.ViewRect));
    EXPECT_TRUE(EqRect(&record.SourceRect, std::array{Rect{110, 70, 100, 100}}.data()));
}

TEST_F(DefaultUpdate, ServesARotatedFrameBufferUpright)
{
    // Memory lines running up the screen's columns, the screen seen 240 x 320.
    screen = Blank(Rgb(16, 5, 6, 5), 240, 320, ORIENT_SWAP_XY | ORIENT_MIRROR_Y);
    record.OutFormat = screen.Format;
    Image source = Make(Code("I420"), 320, 240, [](int32_t x, int32_t y) {
        return y < 8 && x < 8 ? White : y < 8 && x >= 312 ? Red : Black;
    });
    record.InFormat = source.Format;
    ASSERT_EQ(OvlUpdateAlign(&record), 0);
    EXPECT_TRUE(EqRect(&record.TargetRect, std::array{Rect{0, 70, 240, 180}}.data()));
    Rect phy;
    // TargetRect is kept as seen and PhysTargetRect as stored. Here {0, 70, 240, 180} on the
    // screen becomes {70, 0, 180, 240} in memory.
    VirtToPhy(&record.TargetRect, &phy, &record.OutFormat);
    EXPECT_TRUE(EqRect(&record.PhysTargetRect, &phy));
    BlitImage(record.Blitter, screen.P, source.P, nullptr, -1, -1);
    EXPECT_LE(Distance(screen.Seen(0, 70), White), 24);
    EXPECT_LE(Distance(screen.Seen(239, 70), Red), 48);
    EXPECT_LE(Distance(screen.Seen(120, 160), Black), 16);
    EXPECT_EQ(screen.Value(0, 0), uint32_t(Canary | Canary << 8)); // the letterbox stays untouched
}

TEST_F(DefaultUpdate, AMovedTargetIsRepaintedWhileShown)
{
    ASSERT_EQ(OvlUpdateAlign(&record), 0);
    EXPECT_TRUE(device::Repaints().empty()); // hidden
    record.Shown = 1;
    // The picture now fits as 120 x 90 at (0, 35), so parts of the old target are no longer
    // covered and need painting.
    record.ViewRect = {0, 0, 120, 160};
    ASSERT_EQ(OvlUpdateAlign(&record), 0);
    ASSERT_EQ(device::Repaints().size(), 3u);
    const auto& r = device::Repaints();
    // The order matters: first the area the picture has left, then the new view, and last the new
    // target is validated. Validated any earlier, it would be marked for painting again by the
    // calls after it.
    EXPECT_TRUE(EqRect(&r[0].Area, std::array{Rect{0, 70, 240, 180}}.data()));
    EXPECT_EQ(r[0].Kind, 0);
    EXPECT_TRUE(EqRect(&r[1].Area, &record.ViewRect));
    EXPECT_EQ(r[1].Kind, 1);
    EXPECT_TRUE(r[2].Validate);
    EXPECT_TRUE(EqRect(&r[2].Area, &record.TargetRect));
    ASSERT_EQ(OvlUpdateAlign(&record), 0); // unchanged: nothing more
    EXPECT_EQ(device::Repaints().size(), 3u);
}

TEST_F(DefaultUpdate, UnservedFormatsLeaveNoBlitter)
{
    // Only the code is changed and the size stays good, so the failure is due to the format alone.
    // It must be told apart from the want of memory in the next test.
    record.InFormat.Pixel.FourCC = MakeFourCC("ABCD");
    EXPECT_EQ(OvlUpdateAlign(&record), ERR_NOT_SUPPORTED);
    EXPECT_EQ(record.Blitter, nullptr);
}

TEST_F(DefaultUpdate, ABlitterThatCannotBeMadeForWantOfMemoryIsOutOfMemory)
{
    device::FailAllocation(device::AllocKind::Blitter, 1);
    EXPECT_EQ(OvlUpdateAlign(&record), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(record.Blitter, nullptr);
    // The next one is made.
    EXPECT_EQ(OvlUpdateAlign(&record), ERR_NONE);
    // The failure must leave the record fit for another try: the same call with the same record
    // now makes its blitter.
    EXPECT_NE(record.Blitter, nullptr);
}

} // namespace
