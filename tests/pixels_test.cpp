// The host's pixel formats: building and completing formats, known colours as pixel values
// of every layout, the YUV codes and filling rectangles.
#include "plugin_fixture.h"

#include <array>
#include <vector>

namespace {

// The gaps are unused bits placed below each channel, counted up from blue. With widths 4, 4, 4
// and gaps 1, 2, 1, blue skips bit 0 and takes 1 to 4, green skips 5 and 6 and takes 7 to 10, red
// skips 11 and takes 12 to 15.
PixelFormat Rgb(int32_t bits, int32_t r, int32_t g, int32_t b, int32_t rg = 0, int32_t gg = 0, int32_t bg = 0,
                uint32_t extra = 0)
{
    PixelFormat p;
    DefaultRGB(&p, bits, r, g, b, rg, gg, bg);
    // Added only after DefaultRGB, which sets Flags itself; the first test expects exactly PF_RGB
    // when extra is 0.
    p.Flags |= extra;
    return p;
}

// The array reference admits only literals of four characters and their terminator. Everything but
// the flag and the code stays zero, so BitCount is unset until FillInfo completes the format.
PixelFormat Yuv(const char (&code)[5])
{
    PixelFormat p = {};
    p.Flags = PF_FOURCC;
    p.FourCC = MakeFourCC(code);
    return p;
}

TEST(Pixels, DefaultRgbPlacesWidthsAndGaps)
{
    struct Case {
        PixelFormat Format;
        uint32_t Red, Green, Blue;
    } cases[] = {
        {Rgb(16, 5, 6, 5), 0xF800, 0x07E0, 0x001F},
        {Rgb(16, 5, 5, 5), 0x7C00, 0x03E0, 0x001F},
        {Rgb(16, 4, 4, 4), 0x0F00, 0x00F0, 0x000F},
        {Rgb(16, 4, 4, 4, 1, 2, 1), 0xF000, 0x0780, 0x001E}, // the top bits of a 5-6-5 word
        {Rgb(24, 8, 8, 8), 0xFF0000, 0x00FF00, 0x0000FF},
        {Rgb(32, 8, 8, 8), 0xFF0000, 0x00FF00, 0x0000FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Format.Flags, PF_RGB);
        EXPECT_EQ(c.Format.RedMask, c.Red);
        EXPECT_EQ(c.Format.GreenMask, c.Green);
        EXPECT_EQ(c.Format.BlueMask, c.Blue);
    }
    EXPECT_EQ(Rgb(24, 8, 8, 8).BitCount, 24u);
}

TEST(Pixels, KnownColoursInEveryRgbLayout)
{
    // The formats are named locals because the table below keeps pointers to them, which must stay
    // valid through the loop.
    const PixelFormat rgb565 = Rgb(16, 5, 6, 5), rgb555 = Rgb(16, 5, 5, 5), rgb444 = Rgb(16, 4, 4, 4),
                      gaps444 = Rgb(16, 4, 4, 4, 1, 2, 1), rgb888 = Rgb(32, 8, 8, 8),
                      inverted565 = Rgb(16, 5, 6, 5, 0, 0, 0, PF_INVERTED),
                      invertedGaps = Rgb(16, 4, 4, 4, 1, 2, 1, PF_INVERTED);
    // Channels are cut to their width, not rounded. 0x563412 is red 0x12, green 0x34, blue 0x56;
    // in 565 these become 2, 13 and 10, so 0x1000 + 0x01A0 + 0x000A = 0x11AA.
    struct Case {
        const char* Layout;
        const PixelFormat* Format;
        COLORREF Colour; // 0x00BBGGRR
        uint32_t Want;
    } cases[] = {
        {"565", &rgb565, 0x0000FF, 0xF800},         {"565", &rgb565, 0x00FF00, 0x07E0},
        {"565", &rgb565, 0xFF0000, 0x001F},         {"565", &rgb565, 0xFFFFFF, 0xFFFF},
        {"565", &rgb565, 0x808080, 0x8410},         {"565", &rgb565, 0x563412, 0x11AA},
        {"555", &rgb555, 0xFFFFFF, 0x7FFF},         {"555", &rgb555, 0x0000FF, 0x7C00},
        {"555", &rgb555, 0x563412, 0x08CA},         {"444", &rgb444, 0x0000FF, 0x0F00},
        {"444", &rgb444, 0x563412, 0x0135},         {"444 gaps", &gaps444, 0xFFFFFF, 0xF79E},
        {"444 gaps", &gaps444, 0x00FF00, 0x0780},   {"444 gaps", &gaps444, 0x563412, 0x118A},
        {"888", &rgb888, 0x563412, 0x123456},       {"inverted 565", &inverted565, 0x000000, 0xFFFF},
        {"inverted 565", &inverted565, 0x0000FF, 0x07FF},
        // Gap bits stay clear when the colour is inverted.
        {"inverted 444 gaps", &invertedGaps, 0x000000, 0xF79E},
        {"inverted 444 gaps", &invertedGaps, 0xFFFFFF, 0x0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RGBToFormat(c.Colour, c.Format), c.Want) << c.Layout << " " << std::hex << c.Colour;
}

TEST(Pixels, PaletteTakesTheNearestEntry)
{
    // Entries have the byte order of a COLORREF, red lowest. Those not listed are zero and so
    // black, which means black must resolve to index 0 although many later entries match it
    // equally well.
    static const uint32_t palette[256] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0x0000FF};
    PixelFormat p = {};
    p.Flags = PF_PALETTE;
    p.BitCount = 8;
    p.Palette = palette;
    EXPECT_EQ(RGBToFormat(0x000000, &p), 0u);
    EXPECT_EQ(RGBToFormat(0xF0F0F0, &p), 1u);
    EXPECT_EQ(RGBToFormat(0x1010E0, &p), 2u); // red: the first of the two equal entries
    EXPECT_EQ(RGBToFormat(0x707090, &p), 5u);
    p.Flags |= PF_INVERTED;
    // Inversion applies to the index, not to the colour looked up: white is entry 1, and its
    // complement within 8 bits is 0xFE.
    EXPECT_EQ(RGBToFormat(0xF0F0F0, &p), 0xFEu);
    // Assigned rather than added to, so that the inversion of the previous check is dropped.
    p.Flags = PF_PALETTE;
    p.BitCount = 4;
    EXPECT_EQ(RGBToFormat(0x00FF00, &p), 3u);
    // Without a palette there is nothing to search, and the result is index 0 even for white.
    p.Palette = nullptr;
    EXPECT_EQ(RGBToFormat(0xFFFFFF, &p), 0u);
}

TEST(Pixels, YuvColoursAsPlaneValuesAndPackedUnits)
{
    // Studio range: black is Y 16, white Y 235, grey chroma 128; red is Y 82, U 90, V 240.
    EXPECT_EQ(RGBToFormat(0x000000, std::array{Yuv("YV12")}.data()), 0x808010u);
    EXPECT_EQ(RGBToFormat(0xFFFFFF, std::array{Yuv("I420")}.data()), 0x8080EBu);
    // A planar value holds Y in its low byte, then the second plane's byte, then the third's:
    // 0x52, U 0x5A, V 0xF0. The array is a temporary that lives to the end of the full expression,
    // long enough for the call to read through its pointer.
    EXPECT_EQ(RGBToFormat(0x0000FF, std::array{Yuv("I420")}.data()), 0xF05A52u); // U first
    EXPECT_EQ(RGBToFormat(0x0000FF, std::array{Yuv("YV12")}.data()), 0x5AF052u); // V first
    EXPECT_EQ(RGBToFormat(0x000000, std::array{Yuv("YUY2")}.data()), 0x80108010u);
    EXPECT_EQ(RGBToFormat(0x000000, std::array{Yuv("UYVY")}.data()), 0x10801080u);
    // A packed value covers two pixels and is read from its low byte up as memory order: 52 5A 52
    // F0 is Y, U, Y, V.
    EXPECT_EQ(RGBToFormat(0x0000FF, std::array{Yuv("YUY2")}.data()), 0xF0525A52u);
    EXPECT_EQ(RGBToFormat(0x0000FF, std::array{Yuv("YVYU")}.data()), 0x5A52F052u);
    EXPECT_EQ(RGBToFormat(0x0000FF, std::array{Yuv("UYVY")}.data()), 0x52F0525Au);
    // A code that is neither planar nor packed yields 0 for every colour, here white.
    EXPECT_EQ(RGBToFormat(0xFFFFFF, std::array{Yuv("ABCD")}.data()), 0u);
}

TEST(Pixels, YuvCodesAndCompletedFormats)
{
    // Shifts divide the luma size to give the chroma size: at 320x240, shifts of 1 and 1 give
    // 160x120, 1 and 0 give 160x240, 2 and 2 give 80x60.
    struct Case {
        const char* Code;
        bool Planar, Packed;
        int32_t ShiftX, ShiftY, ShiftPitch;
        uint32_t BitCount;
    } cases[] = {
        {"YV12", true, false, 1, 1, 1, 8}, {"I420", true, false, 1, 1, 1, 8}, {"IYUV", true, false, 1, 1, 1, 8},
        {"YV16", true, false, 1, 0, 1, 8}, {"YVU9", true, false, 2, 2, 2, 8}, {"YUY2", false, true, 7, 7, 7, 16},
        {"UYVY", false, true, 7, 7, 7, 16}, {"YVYU", false, true, 7, 7, 7, 16}, {"Y422", false, true, 7, 7, 7, 16},
        {"RGBA", false, false, 7, 7, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        char code[5] = {c.Code[0], c.Code[1], c.Code[2], c.Code[3], 0};
        PixelFormat p = {};
        p.Flags = PF_FOURCC;
        p.FourCC = MakeFourCC(code[0], code[1], code[2], code[3]);
        // 7 is a value no planar format here returns, so finding it afterwards shows that the call
        // left the outputs alone for a code that is not planar.
        int32_t sx = 7, sy = 7, sp = 7;
        EXPECT_EQ(PlanarYUV(&p, &sx, &sy, &sp) != 0, c.Planar);
        // The shifts are optional: null outputs must give the same answer.
        EXPECT_EQ(PlanarYUV(&p, nullptr, nullptr, nullptr) != 0, c.Planar);
        EXPECT_EQ(PackedYUV(&p) != 0, c.Packed);
        EXPECT_EQ(sx, c.ShiftX);
        EXPECT_EQ(sy, c.ShiftY);
        EXPECT_EQ(sp, c.ShiftPitch);
        FillInfo(&p);
        EXPECT_EQ(p.BitCount, c.BitCount);
    }

    // FillInfo completes in either direction. A bit count of 16 without masks gets the 5-6-5
    // masks, and masks without a bit count get the count, here 8 + 8 + 8 = 24.
    PixelFormat rgb = {};
    rgb.Flags = PF_RGB;
    rgb.BitCount = 16;
    FillInfo(&rgb);
    EXPECT_EQ(rgb.RedMask, 0xF800u);
    EXPECT_EQ(rgb.BlueMask, 0x001Fu);
    rgb = {};
    rgb.Flags = PF_RGB;
    rgb.RedMask = 0xFF0000;
    rgb.GreenMask = 0xFF00;
    rgb.BlueMask = 0xFF;
    FillInfo(&rgb);
    EXPECT_EQ(rgb.BitCount, 24u);
}

TEST(Pixels, FillColorWritesExactlyTheRectangle)
{
    constexpr int32_t Pitch = 32;
    for (int32_t bits : {4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        // Eight lines of a marker byte, with room on every side of the rectangle, so that a write
        // outside it shows.
        std::vector<unsigned char> memory(Pitch * 8, 0xEE);
        const uint32_t value = bits == 4 ? 0x5 : bits == 8 ? 0x5A : bits == 16 ? 0x1234 : bits == 24 ? 0xABCDEF : 0x89ABCDEFu;
        FillColor(memory.data(), Pitch, 1, 2, 3, 4, bits, value);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t byte = 0; byte < Pitch; ++byte) {
                const bool rows = y >= 2 && y < 6;
                unsigned want = 0xEE;
                if (bits == 4) {
                    // Pixels 1..3: the low nibble of byte 0, then byte 1 whole.
                    if (rows && byte == 0)
                        want = 0xE5;
                    else if (rows && byte == 1)
                        want = 0x55;
                } else {
                    const int32_t bytes = bits / 8;
                    // Each pixel is stored low byte first. At 24 bits the rectangle covers bytes 3
                    // to 11, and byte 4 is the second of its pixel: 0xABCDEF shifted by 8 gives
                    // 0xCD.
                    if (rows && byte >= bytes && byte < 4 * bytes)
                        want = value >> (8 * ((byte - bytes) % bytes)) & 0xFF;
                }
                EXPECT_EQ(memory[size_t(y * Pitch + byte)], want) << "line " << y << " byte " << byte;
            }
    }
    // Bad arguments draw nothing.
    std::vector<unsigned char> memory(64, 0xEE);
    // In turn: a depth of 12 bits, a negative left edge and null memory, each with the other
    // arguments usable so that it alone stops the fill.
    FillColor(memory.data(), 8, 0, 0, 2, 2, 12, 0);
    FillColor(memory.data(), 8, -1, 0, 2, 2, 8, 0);
    FillColor(nullptr, 8, 0, 0, 2, 2, 8, 0);
    EXPECT_EQ(memory, std::vector<unsigned char>(64, 0xEE));
}

} // namespace
