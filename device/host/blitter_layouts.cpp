// Which pixel layouts a blitter serves and how: the RGB layouts libswscale reads and writes
// itself, and for the others (masks with gaps, inverted colours, palettes, masks it does not
// know) the layout it writes instead and the pass that finishes the target.
#include "blitter_layouts.h"
#include "blitter_kernels.h"
#include "../control/device.h"
#include "../masks.h"

namespace device::picture {
namespace {

// RGB layouts libswscale reads and writes, in little-endian pixel values.
struct NativeRgb {
    uint32_t Bits, Red, Green, Blue;
    AVPixelFormat Av;
    bool Written; // libswscale writes it well (its 4-4-4 pixels come out with stray bits)
};
constexpr NativeRgb NativeRgbs[] = {
    {16, 0xF800, 0x07E0, 0x001F, AV_PIX_FMT_RGB565LE, true},
    {16, 0x7C00, 0x03E0, 0x001F, AV_PIX_FMT_RGB555LE, true},
    {16, 0x001F, 0x07E0, 0xF800, AV_PIX_FMT_BGR565LE, true},
    {16, 0x001F, 0x03E0, 0x7C00, AV_PIX_FMT_BGR555LE, true},
    {16, 0x0F00, 0x00F0, 0x000F, AV_PIX_FMT_RGB444LE, false},
    {16, 0x000F, 0x00F0, 0x0F00, AV_PIX_FMT_BGR444LE, false},
    {24, 0xFF0000, 0x00FF00, 0x0000FF, AV_PIX_FMT_BGR24, true},
    {24, 0x0000FF, 0x00FF00, 0xFF0000, AV_PIX_FMT_RGB24, true},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, AV_PIX_FMT_BGR0, true},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, AV_PIX_FMT_RGB0, true},
    {32, 0xFF000000, 0x00FF0000, 0x0000FF00, AV_PIX_FMT_0BGR, true},
    {32, 0x0000FF00, 0x00FF0000, 0xFF000000, AV_PIX_FMT_0RGB, true},
};

const NativeRgb* ExactRgb(const PixelFormat& p, bool written)
{
    for (const NativeRgb& n : NativeRgbs)
        if (n.Bits == p.BitCount && n.Red == p.RedMask && n.Green == p.GreenMask && n.Blue == p.BlueMask &&
            (n.Written || !written))
            return &n;
    return nullptr;
}

// mask takes the top bits of field: a component written into field and cut to mask is the
// component written into mask.
bool TopOf(uint32_t mask, uint32_t field)
{
    return mask && (mask & ~field) == 0 && 31 - __builtin_clz(mask) == 31 - __builtin_clz(field) &&
           __builtin_popcount(mask) == (31 - __builtin_clz(mask)) - __builtin_ctz(mask) + 1;
}

// A native layout whose fields hold the output's masks in their top bits (4-4-4 with gaps
// in a 5-6-5 word, for one).
const NativeRgb* ContainingRgb(const PixelFormat& p)
{
    for (const NativeRgb& n : NativeRgbs)
        if (n.Written && n.Bits == p.BitCount && TopOf(p.RedMask, n.Red) && TopOf(p.GreenMask, n.Green) &&
            TopOf(p.BlueMask, n.Blue))
            return &n;
    return nullptr;
}

using device::masks::LowBits;
using device::masks::Place;

} // namespace

int32_t BytesPerPixel(AVPixelFormat av)
{
    switch (av) {
    case AV_PIX_FMT_BGR24:
    case AV_PIX_FMT_RGB24: return 3;
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_RGB0:
    case AV_PIX_FMT_0BGR:
    case AV_PIX_FMT_0RGB: return 4;
    default: return 2;
    }
}

int32_t NaturalPitch(const VideoFormat& f, const YuvCode* yuv)
{
    if (yuv)
        return yuv->Kind == YuvKind::Planar ? f.Width : f.Width * 2;
    return int32_t((int64_t(f.Width) * f.Pixel.BitCount + 7) / 8);
}

bool ChooseOutput(Blitter& b)
{
    const PixelFormat& p = b.Out.Pixel;
    if (b.OutYuv) {
        b.ScaledAv = b.OutYuv->Av;
        b.Post = POST_COPY;
        return true;
    }
    if (p.Flags & PF_PALETTE) {
        if (p.BitCount != 8 || !p.Palette)
            return false;
        b.PaletteLut = AcquirePaletteLut(p.Palette);
        if (!b.PaletteLut)
            return false;
        b.ScaledAv = b.InYuv ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_BGR0;
        b.Post = POST_PALETTE;
        b.InvertMask = p.Flags & PF_INVERTED ? 0xFF : 0;
        return true;
    }
    if (!(p.Flags & PF_RGB) || (p.BitCount != 16 && p.BitCount != 24 && p.BitCount != 32))
        return false;
    const uint32_t masks = p.RedMask | p.GreenMask | p.BlueMask;
    if (!p.RedMask || !p.GreenMask || !p.BlueMask || (masks & ~LowBits(p.BitCount)))
        return false;
    b.InvertMask = p.Flags & PF_INVERTED ? masks : 0;
    for (uint32_t v = 0; v < 256; ++v) {
        b.PackRed[v] = Place(v, p.RedMask);
        b.PackGreen[v] = Place(v, p.GreenMask);
        b.PackBlue[v] = Place(v, p.BlueMask);
    }
    if (!b.InYuv) {
        // From RGB, libswscale scales colours at full resolution only into 8-8-8.
        b.ScaledAv = AV_PIX_FMT_BGR0;
        b.Post = POST_PACK;
    } else if (const NativeRgb* n = ExactRgb(p, true)) {
        b.ScaledAv = n->Av;
        b.KeepMask = LowBits(p.BitCount);
        b.Post = b.InvertMask ? POST_MASK : POST_COPY;
    } else if (const NativeRgb* c = ContainingRgb(p)) {
        b.ScaledAv = c->Av;
        b.KeepMask = masks;
        b.Post = POST_MASK;
    } else {
        b.ScaledAv = AV_PIX_FMT_BGR0;
        b.Post = POST_PACK;
    }
    return true;
}

bool ChooseInput(Blitter& b)
{
    const PixelFormat& p = b.In.Pixel;
    const bool swap = b.Orientation & ORIENT_SWAP_XY, mirrorX = b.Orientation & ORIENT_MIRROR_X;
    if (b.InYuv) {
        if (b.InYuv->Kind == YuvKind::Packed && (swap || mirrorX))
            return false; // pixel pairs share their chroma: they cannot be taken apart here
        if (b.InYuv->Kind == YuvKind::Planar && swap && b.InYuv->ShiftX != b.InYuv->ShiftY)
            return false;
        b.InAv = b.InYuv->Av;
        return true;
    }
    if (!(p.Flags & PF_RGB))
        return false;
    const NativeRgb* n = ExactRgb(p, false);
    if (!n)
        return false;
    b.InAv = n->Av;
    return true;
}

std::string FormatText(const VideoFormat& f)
{
    const PixelFormat& p = f.Pixel;
    std::string size = std::to_string(f.Width) + "x" + std::to_string(f.Height) + " ";
    if (p.Flags & PF_FOURCC)
        return size + device::ClassText(p.FourCC);
    const char* kind = p.Flags & PF_PALETTE ? "-bit palettised" : p.Flags & PF_RGB ? "-bit RGB" : "-bit unknown";
    return size + std::to_string(p.BitCount) + kind;
}

PlaneSet PlanesOf(const VideoFormat& f, const YuvCode* yuv, const Planes planes, int32_t pitch, int32_t x, int32_t y,
                  int32_t rgbBytes)
{
    PlaneSet set = {};
    uint8_t* base = static_cast<uint8_t*>(planes[0]);
    if (!yuv || yuv->Kind == YuvKind::Packed) {
        int32_t bytes = yuv ? 2 : rgbBytes;
        set.Count = 1;
        set.Data[0] = base + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bytes;
        set.Pitch[0] = pitch;
        return set;
    }
    const ptrdiff_t chromaPitch = pitch >> yuv->ShiftPitch;
    uint8_t* first = planes[1] ? static_cast<uint8_t*>(planes[1]) : base + ptrdiff_t(f.Height) * pitch;
    uint8_t* second = planes[2] ? static_cast<uint8_t*>(planes[2])
                                : first + ptrdiff_t(f.Height >> yuv->ShiftY) * chromaPitch;
    uint8_t* u = yuv->VFirst ? second : first;
    uint8_t* v = yuv->VFirst ? first : second;
    const ptrdiff_t chromaAt = ptrdiff_t(y >> yuv->ShiftY) * chromaPitch + (x >> yuv->ShiftX);
    set.Count = 3;
    set.Data[0] = base + ptrdiff_t(y) * pitch + x;
    set.Data[1] = u + chromaAt;
    set.Data[2] = v + chromaAt;
    set.Pitch[0] = pitch;
    set.Pitch[1] = set.Pitch[2] = chromaPitch;
    return set;
}

} // namespace device::picture
