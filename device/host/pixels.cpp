// The host's pixel format services: completing and building formats, colours as pixel
// values (RGB, palette, YUV), the YUV FourCC codes and filling rectangles with a value.
#include "../control/device.h"
#include "../masks.h"
#include "yuv.h"

#include <cstring>

namespace device::picture {
namespace {

// Codes that name the same layout repeat the same values, as YUY2, YUNV, V422 and YUYV do. The
// last four numbers are the byte offsets of Y0, U, Y1 and V within a packed pair of pixels: UYVY's
// 1, 0, 3, 2 puts U in byte 0 and the first Y in byte 1. Planar rows leave them 0. I420 and YV12
// share one AV_PIX_FMT value, so only the V-first flag tells their chroma planes apart.
constexpr YuvCode YuvCodes[] = {
    {MakeFourCC("I420"), YuvKind::Planar, 1, 1, 1, false, AV_PIX_FMT_YUV420P, 0, 0, 0, 0},
    {MakeFourCC("IYUV"), YuvKind::Planar, 1, 1, 1, false, AV_PIX_FMT_YUV420P, 0, 0, 0, 0},
    {MakeFourCC("YV12"), YuvKind::Planar, 1, 1, 1, true, AV_PIX_FMT_YUV420P, 0, 0, 0, 0},
    {MakeFourCC("YV16"), YuvKind::Planar, 1, 0, 1, true, AV_PIX_FMT_YUV422P, 0, 0, 0, 0},
    {MakeFourCC("YVU9"), YuvKind::Planar, 2, 2, 2, true, AV_PIX_FMT_YUV410P, 0, 0, 0, 0},
    {MakeFourCC("YUY2"), YuvKind::Packed, 1, 0, 0, false, AV_PIX_FMT_YUYV422, 0, 1, 2, 3},
    {MakeFourCC("YUNV"), YuvKind::Packed, 1, 0, 0, false, AV_PIX_FMT_YUYV422, 0, 1, 2, 3},
    {MakeFourCC("V422"), YuvKind::Packed, 1, 0, 0, false, AV_PIX_FMT_YUYV422, 0, 1, 2, 3},
    {MakeFourCC("YUYV"), YuvKind::Packed, 1, 0, 0, false, AV_PIX_FMT_YUYV422, 0, 1, 2, 3},
    {MakeFourCC("YVYU"), YuvKind::Packed, 1, 0, 0, false, AV_PIX_FMT_YVYU422, 0, 3, 2, 1},
    {MakeFourCC("UYVY"), YuvKind::Packed, 1, 0, 0, false, AV_PIX_FMT_UYVY422, 1, 0, 3, 2},
    {MakeFourCC("Y422"), YuvKind::Packed, 1, 0, 0, false, AV_PIX_FMT_UYVY422, 1, 0, 3, 2},
    {MakeFourCC("UYNV"), YuvKind::Packed, 1, 0, 0, false, AV_PIX_FMT_UYVY422, 1, 0, 3, 2},
};

int32_t Clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The zero test is needed because __builtin_clz is undefined for 0.
int32_t HighestBit(uint32_t v) { return v ? 31 - __builtin_clz(v) : -1; }

} // namespace

// The result points into the static table, so callers never free it. Null stands for a null
// format, one without PF_FOURCC and an unlisted code alike.
const YuvCode* FindYuv(const PixelFormat* pixel)
{
    if (!pixel || !(pixel->Flags & PF_FOURCC))
        return nullptr;
    for (const YuvCode& c : YuvCodes)
        if (c.Code == pixel->FourCC)
            return &c;
    return nullptr;
}

// Fixed point with weights scaled by 256; adding 128 rounds before the shift. Pure red (255, 0, 0)
// gives Y = (16830 + 128 >> 8) + 16 = 82, U = -38 + 128 = 90 and V = 112 + 128 = 240. Greys give U
// = V = 128, as the chroma weights sum to 0.
Yuv ToYuv(COLORREF rgb)
{
    int32_t r = int32_t(rgb & 0xFF), g = int32_t(rgb >> 8 & 0xFF), b = int32_t(rgb >> 16 & 0xFF);
    return {Clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            Clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
            Clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

} // namespace device::picture

using namespace device::picture;

// Completes the format in place. PF_FOURCC is tested before PF_PALETTE, and that before PF_RGB, so
// the first one set decides.
extern "C" void FillInfo(PixelFormat* pixel)
{
    if (!pixel)
        return;
    if (pixel->Flags & PF_FOURCC) {
        // A planar format gets the depth of its Y plane, replacing even a count already given; an
        // unlisted code keeps its own.
        if (const YuvCode* c = FindYuv(pixel))
            pixel->BitCount = c->Kind == YuvKind::Planar ? 8 : 16;
        return;
    }
    if (pixel->Flags & PF_PALETTE) {
        if (pixel->BitCount == 0)
            pixel->BitCount = 8;
        return;
    }
    if (!(pixel->Flags & PF_RGB))
        return;
    uint32_t masks = pixel->RedMask | pixel->GreenMask | pixel->BlueMask;
    // Without masks the depth picks the usual layout, and 12 and 15 become 16 bits of storage.
    // Other depths stay without masks.
    if (masks == 0) {
        switch (pixel->BitCount) {
        case 12: DefaultRGB(pixel, 16, 4, 4, 4, 0, 0, 0); break;
        case 15: DefaultRGB(pixel, 16, 5, 5, 5, 0, 0, 0); break;
        case 16: DefaultRGB(pixel, 16, 5, 6, 5, 0, 0, 0); break;
        case 24: DefaultRGB(pixel, 24, 8, 8, 8, 0, 0, 0); break;
        case 32: DefaultRGB(pixel, 32, 8, 8, 8, 0, 0, 0); break;
        }
    } else if (pixel->BitCount == 0) {
        // Rounds up to whole bytes from the highest mask bit: 0x7FFF has bit 14, and (14 + 8) / 8
        // * 8 = 16. Masks that end at bit 23 give 24, so a 32-bit format must state its count.
        pixel->BitCount = uint32_t((HighestBit(masks) + 8) / 8 * 8);
    }
}

// Lays the fields from bit 0 up as blue, green, red, each above its own gap. Widths 5, 6, 5
// without gaps give blue 0x1F, green 0x7E0 and red 0xF800. The whole format is cleared first, so
// earlier flags and palette are lost.
extern "C" void DefaultRGB(PixelFormat* pixel, int32_t bits, int32_t redBits, int32_t greenBits,
                           int32_t blueBits, int32_t redGap, int32_t greenGap, int32_t blueGap)
{
    if (!pixel)
        return;
    auto field = [](int32_t width, int32_t shift) -> uint32_t {
        // A shift of 32 or more is undefined, so a field starting there gets an empty mask.
        if (width <= 0 || shift < 0 || shift >= 32)
            return 0;
        return device::masks::LowBits(uint32_t(width)) << shift;
    };
    *pixel = {};
    pixel->Flags = PF_RGB;
    pixel->BitCount = bits > 0 ? uint32_t(bits) : 0;
    int32_t at = blueGap > 0 ? blueGap : 0;
    pixel->BlueMask = field(blueBits, at);
    at += (blueBits > 0 ? blueBits : 0) + (greenGap > 0 ? greenGap : 0);
    pixel->GreenMask = field(greenBits, at);
    at += (greenBits > 0 ? greenBits : 0) + (redGap > 0 ? redGap : 0);
    pixel->RedMask = field(redBits, at);
}

// Returns 0 for a format it cannot serve, which is also a valid pixel value.
extern "C" uint32_t RGBToFormat(COLORREF rgb, const PixelFormat* pixel)
{
    if (!pixel)
        return 0;
    uint32_t r = rgb & 0xFF, g = rgb >> 8 & 0xFF, b = rgb >> 16 & 0xFF;
    if (pixel->Flags & PF_FOURCC) {
        const YuvCode* c = FindYuv(pixel);
        if (!c)
            return 0;
        Yuv yuv = ToYuv(rgb);
        if (c->Kind == YuvKind::Planar) {
            // Y takes the low byte, then the chroma planes follow in memory order: red is 0xF05A52
            // for I420 and 0x5AF052 for YV12.
            uint32_t first = uint32_t(c->VFirst ? yuv.V : yuv.U), second = uint32_t(c->VFirst ? yuv.U : yuv.V);
            return uint32_t(yuv.Y) | first << 8 | second << 16;
        }
        // One value covers two pixels, so Y appears twice: red in YUY2 is 0xF0525A52.
        return uint32_t(yuv.Y) << (8 * c->Y0) | uint32_t(yuv.U) << (8 * c->U) |
               uint32_t(yuv.Y) << (8 * c->Y1) | uint32_t(yuv.V) << (8 * c->V);
    }
    if (pixel->Flags & PF_PALETTE) {
        // The palette must hold 1 << bits entries, 256 when the count is out of range.
        uint32_t bits = pixel->BitCount >= 1 && pixel->BitCount <= 8 ? pixel->BitCount : 8;
        uint32_t count = 1u << bits, best = 0;
        if (pixel->Palette) {
            int64_t bestDistance = INT64_MAX;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t e = pixel->Palette[i];
                int32_t dr = int32_t(e & 0xFF) - int32_t(r), dg = int32_t(e >> 8 & 0xFF) - int32_t(g),
                        db = int32_t(e >> 16 & 0xFF) - int32_t(b);
                int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
                // The strict comparison keeps the lowest index among equally near entries.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
        }
        // Flips only the index's own bits: at 4 bits, index 3 becomes 12.
        return pixel->Flags & PF_INVERTED ? best ^ (count - 1) : best;
    }
    if (pixel->Flags & PF_RGB) {
        uint32_t v = device::masks::Place(r, pixel->RedMask) | device::masks::Place(g, pixel->GreenMask) | device::masks::Place(b, pixel->BlueMask);
        // Bits outside the three masks stay 0.
        if (pixel->Flags & PF_INVERTED)
            v ^= pixel->RedMask | pixel->GreenMask | pixel->BlueMask;
        return v;
    }
    return 0;
}

// Each output may be null, and none is written when the answer is 0. The shifts divide luma sizes:
// 320 x 240 in YVU9 has chroma planes of 80 x 60.
extern "C" BOOL PlanarYUV(const PixelFormat* pixel, int32_t* shiftX, int32_t* shiftY, int32_t* shiftPitch)
{
    const YuvCode* c = FindYuv(pixel);
    if (!c || c->Kind != YuvKind::Planar)
        return 0;
    if (shiftX)
        *shiftX = c->ShiftX;
    if (shiftY)
        *shiftY = c->ShiftY;
    if (shiftPitch)
        *shiftPitch = c->ShiftPitch;
    return 1;
}

extern "C" BOOL PackedYUV(const PixelFormat* pixel)
{
    const YuvCode* c = FindYuv(pixel);
    return c && c->Kind == YuvKind::Packed;
}

// The pitch is in bytes and may be negative. Only the origin is checked, so the caller must clip
// the right and bottom edges to the memory.
extern "C" void FillColor(void* memory, int32_t pitch, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t bits, uint32_t value)
{
    if (!memory || width <= 0 || height <= 0 || x < 0 || y < 0)
        return;
    uint8_t* row = static_cast<uint8_t*>(memory) + ptrdiff_t(y) * pitch;
    for (int32_t j = 0; j < height; ++j, row += pitch) {
        switch (bits) {
        case 1:
        case 2:
        case 4: {
            // The leftmost pixel of a byte sits in its high bits.
            uint32_t mask = device::masks::LowBits(uint32_t(bits)), perByte = 8u / uint32_t(bits);
            for (int32_t i = x; i < x + width; ++i) {
                uint8_t& byte = row[uint32_t(i) / perByte];
                // With 4 bits and i = 3, the byte is 1 and the shift 8 - 4 * 2 = 0, the low half.
                // The mask keeps the neighbouring pixels in that byte.
                uint32_t shift = 8 - uint32_t(bits) * (uint32_t(i) % perByte + 1);
                byte = uint8_t((byte & ~(mask << shift)) | (value & mask) << shift);
            }
            break;
        }
        case 8:
            std::memset(row + x, int(value & 0xFF), size_t(width));
            break;
        case 16: {
            uint16_t v = uint16_t(value);
            uint8_t* p = row + ptrdiff_t(x) * 2;
            // memcpy allows rows that are not aligned for the pixel's type.
            for (int32_t i = 0; i < width; ++i)
                std::memcpy(p + 2 * i, &v, 2);
            break;
        }
        case 24: {
            uint8_t* p = row + ptrdiff_t(x) * 3;
            for (int32_t i = 0; i < width; ++i, p += 3) {
                // The low byte goes first, and the value's top byte is ignored.
                p[0] = uint8_t(value);
                p[1] = uint8_t(value >> 8);
                p[2] = uint8_t(value >> 16);
            }
            break;
        }
        case 32: {
            uint8_t* p = row + ptrdiff_t(x) * 4;
            for (int32_t i = 0; i < width; ++i)
                std::memcpy(p + 4 * i, &value, 4);
            break;
        }
        default:
            return;
        }
    }
}

namespace device {

// A pitch of 0 means rows without padding. The aspect is 1.0 in 16.16, square pixels. The 12 bits
// are the average per pixel, 8 of Y plus 2 each of U and V, whereas FillInfo would set 8.
VideoFormat I420Format(int32_t width, int32_t height, int32_t pitch)
{
    VideoFormat f = {};
    f.Aspect = 0x10000;
    f.Width = width;
    f.Height = height;
    f.Pitch = pitch ? pitch : width;
    f.Pixel.Flags = PF_FOURCC;
    f.Pixel.FourCC = MakeFourCC("I420");
    f.Pixel.BitCount = 12;
    return f;
}

} // namespace device
