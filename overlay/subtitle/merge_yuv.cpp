// Compositing into YUV frames: every text pixel sets its luma to white and every shadow
// pixel to black, and both set the chroma samples they share with their neighbours to grey
// (the text would otherwise take the picture's colour). The scan, its clipping and the
// shadow positions are those of SubtitleMerge, so a later text pixel overwrites a shadow
// written before it. A plain reference loop stands beside the fast one.
#include "merge_yuv.h"

#include <cstring>

namespace {

// The YUV codes merged into, as DirectDraw surfaces hold them. Packed: the byte of the first
// luma sample in each four (YUY2 0, UYVY 1; chroma takes the other two). Planar: how far the
// chroma planes' width, height and pitch are shifted down from the luma plane's.
constexpr struct YuvLayout {
    FourCC Code;
    int32_t Kind;
    int32_t LumaByte;
    int32_t ShiftX, ShiftY, ShiftPitch;
} YUV_LAYOUTS[] = {
    {MakeFourCC("YUY2"), SUBT_LAYOUT_PACKED, 0, 0, 0, 0}, {MakeFourCC("YUNV"), SUBT_LAYOUT_PACKED, 0, 0, 0, 0},
    {MakeFourCC("V422"), SUBT_LAYOUT_PACKED, 0, 0, 0, 0}, {MakeFourCC("YUYV"), SUBT_LAYOUT_PACKED, 0, 0, 0, 0},
    {MakeFourCC("YVYU"), SUBT_LAYOUT_PACKED, 0, 0, 0, 0}, {MakeFourCC("UYVY"), SUBT_LAYOUT_PACKED, 1, 0, 0, 0},
    {MakeFourCC("Y422"), SUBT_LAYOUT_PACKED, 1, 0, 0, 0}, {MakeFourCC("UYNV"), SUBT_LAYOUT_PACKED, 1, 0, 0, 0},
    {MakeFourCC("HDYC"), SUBT_LAYOUT_PACKED, 1, 0, 0, 0}, {MakeFourCC("YV12"), SUBT_LAYOUT_PLANAR, 0, 1, 1, 1},
    {MakeFourCC("I420"), SUBT_LAYOUT_PLANAR, 0, 1, 1, 1}, {MakeFourCC("IYUV"), SUBT_LAYOUT_PLANAR, 0, 1, 1, 1},
    {MakeFourCC("YV16"), SUBT_LAYOUT_PLANAR, 0, 1, 0, 1}, {MakeFourCC("YVU9"), SUBT_LAYOUT_PLANAR, 0, 2, 2, 2},
};

const YuvLayout* FindLayout(FourCC code)
{
    for (const YuvLayout& l : YUV_LAYOUTS)
        if (l.Code == code)
            return &l;
    return nullptr;
}

// A frame position along the frame's own axes.
struct Point {
    int32_t X, Y;
};

// Writes one text or shadow pixel at (x, y) of a YUV frame, inside it.
template <int32_t Kind> inline void PutYuv(const SubtitleLayout& f, Point at, uint8_t luma)
{
    if constexpr (Kind == SUBT_LAYOUT_PACKED) {
        uint8_t* pair = f.Base + ptrdiff_t(at.Y) * f.Pitch + 4 * ptrdiff_t(at.X >> 1);
        pair[2 * (at.X & 1) + f.LumaByte] = luma;
        pair[1 - f.LumaByte] = SUBT_NEUTRAL_CHROMA;
        pair[3 - f.LumaByte] = SUBT_NEUTRAL_CHROMA;
    } else {
        f.Base[ptrdiff_t(at.Y) * f.Pitch + at.X] = luma;
        // The chroma rows of a frame of odd height hold no sample for its last line.
        int32_t cy = at.Y >> f.ShiftY;
        if (cy < f.Height >> f.ShiftY) {
            ptrdiff_t c = ptrdiff_t(cy) * f.ChromaPitch + (at.X >> f.ShiftX);
            f.Chroma[0][c] = SUBT_NEUTRAL_CHROMA;
            f.Chroma[1][c] = SUBT_NEUTRAL_CHROMA;
        }
    }
}

// The clipped scan of SubtitleMerge: rows k0 .. k1 and columns j0 .. j1 of the text block,
// each lit pixel writing its text where its row and column are inside and its two shadows
// where theirs are.
struct Scan {
    int32_t RowFirst, RowLast, ColFirst, ColLast;
    int32_t K0, K1, J0, J1;
    ptrdiff_t SourceLine;
};

bool ScanOf(const SubtitleNode& n, Scan* s)
{
    s->RowFirst = n.ClipRowFirst;
    s->RowLast = n.ClipRowLast;
    s->ColFirst = n.ClipColFirst;
    s->ColLast = n.ClipColLast;
    s->K0 = s->RowFirst > 0 ? s->RowFirst - 1 : 0;
    s->K1 = s->RowLast < n.TextHeight - 1 ? s->RowLast : n.TextHeight - 1;
    s->J0 = s->ColFirst > 0 ? s->ColFirst - 1 : 0;
    s->J1 = s->ColLast < n.TextWidth - 1 ? s->ColLast : n.TextWidth - 1;
    s->SourceLine = ptrdiff_t(n.TextWidth) + n.SrcSkip;
    return s->K0 <= s->K1 && s->J0 <= s->J1;
}

bool Mergeable(const SubtitleNode* node, const SubtitleLayout& layout)
{
    return node && node->LoadState == SUBT_READY && node->TextHeight > 0 && node->DibBits && layout.Base &&
           layout.PixelPitch != 0;
}

// Frame pixel index d as a position: the placement counts PixelPitch pixels per line.
Point PointOf(const SubtitleLayout& f, ptrdiff_t d) { return {int32_t(d % f.PixelPitch), int32_t(d / f.PixelPitch)}; }

template <typename Pixel> void PutRgb(const SubtitleLayout& f, ptrdiff_t d, Pixel value)
{
    std::memcpy(f.Base + d * ptrdiff_t(sizeof(Pixel)), &value, sizeof value);
}

// One write of the reference loop at frame pixel d: the text value or the shadow.
void PutReference(const SubtitleLayout& f, ptrdiff_t d, bool text, uint16_t v)
{
    switch (f.Kind) {
    case SUBT_LAYOUT_RGB16:
        PutRgb<uint16_t>(f, d, text ? v : uint16_t(0));
        break;
    case SUBT_LAYOUT_RGB8:
        PutRgb<uint8_t>(f, d, text ? uint8_t(255) : uint8_t(0));
        break;
    case SUBT_LAYOUT_PACKED:
        PutYuv<SUBT_LAYOUT_PACKED>(f, PointOf(f, d), text ? SUBT_TEXT_LUMA : SUBT_SHADOW_LUMA);
        break;
    case SUBT_LAYOUT_PLANAR:
        PutYuv<SUBT_LAYOUT_PLANAR>(f, PointOf(f, d), text ? SUBT_TEXT_LUMA : SUBT_SHADOW_LUMA);
        break;
    default:
        break;
    }
}

// The steps of the placement as moves along the frame's axes: exactly one of a move's two
// parts is non-zero (a pitch of one pixel keeps its moves along the lines).
Point MoveOf(const SubtitleLayout& f, ptrdiff_t step)
{
    if (f.PixelPitch > 1 && (step == f.PixelPitch || step == -f.PixelPitch))
        return {0, step > 0 ? 1 : -1};
    return {int32_t(step), 0};
}

// The pixels of one frame line of a YUV layout, found once per line: writes along it cost
// no multiplication.
template <int32_t Kind> struct LineWriter {
    uint8_t* Luma;       // the line's first byte
    uint8_t* Chroma[2];  // the chroma line it shares (planar); null when it has none
    int32_t LumaByte;
    int32_t ShiftX;

    LineWriter(const SubtitleLayout& f, int32_t y) : LumaByte(f.LumaByte), ShiftX(f.ShiftX)
    {
        Luma = f.Base + ptrdiff_t(y) * f.Pitch;
        Chroma[0] = Chroma[1] = nullptr;
        if constexpr (Kind == SUBT_LAYOUT_PLANAR) {
            int32_t cy = y >> f.ShiftY;
            if (cy < f.Height >> f.ShiftY) {
                Chroma[0] = f.Chroma[0] + ptrdiff_t(cy) * f.ChromaPitch;
                Chroma[1] = f.Chroma[1] + ptrdiff_t(cy) * f.ChromaPitch;
            }
        }
    }
    void Put(int32_t x, uint8_t luma) const
    {
        if constexpr (Kind == SUBT_LAYOUT_PACKED) {
            uint8_t* pair = Luma + 4 * ptrdiff_t(x >> 1);
            pair[2 * (x & 1) + LumaByte] = luma;
            pair[1 - LumaByte] = SUBT_NEUTRAL_CHROMA;
            pair[3 - LumaByte] = SUBT_NEUTRAL_CHROMA;
        } else {
            Luma[x] = luma;
            if (Chroma[0]) {
                Chroma[0][x >> ShiftX] = SUBT_NEUTRAL_CHROMA;
                Chroma[1][x >> ShiftX] = SUBT_NEUTRAL_CHROMA;
            }
        }
    }
};

// The first source pixel from j to last (inclusive) that is text, or last + 1; four at a
// time while none of them is.
inline int32_t NextLit(const uint16_t* source, int32_t j, int32_t last)
{
    for (; j + 4 <= last + 1; j += 4) {
        uint64_t word;
        std::memcpy(&word, source + j, sizeof word);
        if (word)
            break;
    }
    while (j <= last && !source[j])
        ++j;
    return j;
}

// The fast loop of one YUV layout: positions are carried along the row instead of taken
// apart from pixel indices, and four source pixels without text are passed over at once.
template <int32_t Kind> void MergeYuv(const SubtitleNode& n, const SubtitleLayout& f)
{
    Scan s;
    if (!ScanOf(n, &s) || s.RowFirst > s.RowLast || s.ColFirst > s.ColLast)
        return; // nothing inside
    const Point col = MoveOf(f, n.DstColStep), line = MoveOf(f, n.DstLineStep);
    // The first pixel of the block may lie one past a line's end, where its index reads as
    // the next line's start: the position is taken apart at a pixel inside the frame.
    const ptrdiff_t inside =
        n.DstStart + ptrdiff_t(s.RowFirst) * n.DstLineStep + ptrdiff_t(s.ColFirst) * n.DstColStep;
    const Point in = PointOf(f, inside);
    const Point origin = {in.X - s.RowFirst * line.X - s.ColFirst * col.X,
                          in.Y - s.RowFirst * line.Y - s.ColFirst * col.Y};
    // Text rows along the frame's lines (unturned, mirrored): each row writes into two lines.
    if (col.Y == 0 && line.X == 0) {
        for (int32_t k = s.K0; k <= s.K1; ++k) {
            const bool rowIn = k >= s.RowFirst;
            const bool nextRowIn = k + 1 <= s.RowLast;
            const uint16_t* source = n.DibBits + n.SrcStart + k * s.SourceLine;
            const int32_t y = origin.Y + k * line.Y, x0 = origin.X;
            const LineWriter<Kind> here(f, rowIn ? y : 0), next(f, nextRowIn ? y + line.Y : 0);
            for (int32_t j = NextLit(source, s.J0, s.J1); j <= s.J1; j = NextLit(source, j + 1, s.J1)) {
                const int32_t x = x0 + j * col.X;
                if (rowIn && j >= s.ColFirst)
                    here.Put(x, SUBT_TEXT_LUMA);
                if (j + 1 <= s.ColLast) {
                    if (rowIn)
                        here.Put(x + col.X, SUBT_SHADOW_LUMA);
                    if (nextRowIn)
                        next.Put(x + col.X, SUBT_SHADOW_LUMA);
                }
            }
        }
        return;
    }
    for (int32_t k = s.K0; k <= s.K1; ++k) {
        const bool rowIn = k >= s.RowFirst;
        const bool nextRowIn = k + 1 <= s.RowLast;
        const uint16_t* source = n.DibBits + n.SrcStart + k * s.SourceLine;
        const Point rowStart = {origin.X + k * line.X, origin.Y + k * line.Y};
        for (int32_t j = NextLit(source, s.J0, s.J1); j <= s.J1; j = NextLit(source, j + 1, s.J1)) {
            const Point at = {rowStart.X + j * col.X, rowStart.Y + j * col.Y};
            if (rowIn && j >= s.ColFirst)
                PutYuv<Kind>(f, at, SUBT_TEXT_LUMA);
            if (j + 1 <= s.ColLast) {
                const Point beside = {at.X + col.X, at.Y + col.Y};
                if (rowIn)
                    PutYuv<Kind>(f, beside, SUBT_SHADOW_LUMA);
                if (nextRowIn)
                    PutYuv<Kind>(f, {beside.X + line.X, beside.Y + line.Y}, SUBT_SHADOW_LUMA);
            }
        }
    }
}

} // namespace

bool SubtitleLayoutOf(const PixelFormat* pixel, void* base, int32_t pitch, int32_t width, int32_t height,
                      SubtitleLayout* layout)
{
    *layout = {};
    if (!pixel || !base || pitch == 0 || width <= 0 || height <= 0)
        return false;
    // Lines running upwards (a negative pitch, the frame scanned bottom line first) are
    // merged into in RGB frames, whose placement takes the pitch as it is.
    if (pitch < 0 && (pixel->Flags & PF_FOURCC))
        return false;
    SubtitleLayout f = {};
    f.Base = static_cast<uint8_t*>(base);
    f.Pitch = pitch;
    f.Width = width;
    f.Height = height;
    if (pixel->Flags & PF_FOURCC) {
        const YuvLayout* yuv = FindLayout(pixel->FourCC);
        if (!yuv)
            return false;
        if (yuv->Kind == SUBT_LAYOUT_PACKED) {
            if (pitch < 4 * ((width + 1) / 2))
                return false;
            f.Kind = SUBT_LAYOUT_PACKED;
            f.PixelPitch = pitch / 2;
            f.LumaByte = yuv->LumaByte;
        } else {
            // Every pixel's chroma sample must lie within its chroma line.
            if (pitch < width || ((width - 1) >> yuv->ShiftX) >= (pitch >> yuv->ShiftPitch))
                return false;
            f.Kind = SUBT_LAYOUT_PLANAR;
            f.PixelPitch = pitch;
            f.ShiftX = yuv->ShiftX;
            f.ShiftY = yuv->ShiftY;
            f.ChromaPitch = pitch >> yuv->ShiftPitch;
            uint8_t* first = f.Base + ptrdiff_t(height) * pitch;
            uint8_t* second = first + ptrdiff_t(height >> yuv->ShiftY) * f.ChromaPitch;
            // YV12 and YV16 hold V first, I420 and IYUV U first; both chroma planes are
            // written alike, so the order only says where each lies.
            f.Chroma[0] = first;
            f.Chroma[1] = second;
        }
    } else if (pixel->BitCount == 16 || pixel->BitCount == 8) {
        const int32_t bytes = int32_t(pixel->BitCount / 8);
        // -1 pixels would read as the blitter's own pitch.
        if ((pitch < 0 ? -pitch : pitch) < width * bytes || pitch % bytes != 0 || pitch == -bytes)
            return false;
        f.Kind = pixel->BitCount == 16 ? SUBT_LAYOUT_RGB16 : SUBT_LAYOUT_RGB8;
        f.PixelPitch = pitch / bytes;
    } else {
        return false;
    }
    *layout = f;
    return true;
}

void SubtitleMergeLayout(const SubtitleNode* node, const SubtitleLayout& layout)
{
    if (!Mergeable(node, layout))
        return;
    switch (layout.Kind) {
    case SUBT_LAYOUT_RGB8:
    case SUBT_LAYOUT_RGB16:
        SubtitleMerge(const_cast<SubtitleNode*>(node), layout.Base);
        break;
    case SUBT_LAYOUT_PACKED:
        MergeYuv<SUBT_LAYOUT_PACKED>(*node, layout);
        break;
    case SUBT_LAYOUT_PLANAR:
        MergeYuv<SUBT_LAYOUT_PLANAR>(*node, layout);
        break;
    default:
        break;
    }
}

void SubtitleMergeReference(const SubtitleNode* node, const SubtitleLayout& layout)
{
    if (!Mergeable(node, layout))
        return;
    // SubtitleMerge leaves frames of other bit counts alone.
    if ((layout.Kind == SUBT_LAYOUT_RGB16 && node->DstBpp != 16) || (layout.Kind == SUBT_LAYOUT_RGB8 && node->DstBpp != 8))
        return;
    const SubtitleNode& n = *node;
    Scan s;
    if (!ScanOf(n, &s))
        return;
    for (int32_t k = s.K0; k <= s.K1; ++k)
        for (int32_t j = s.J0; j <= s.J1; ++j) {
            uint16_t v = n.DibBits[n.SrcStart + k * s.SourceLine + j];
            if (!v)
                continue;
            ptrdiff_t d = n.DstStart + ptrdiff_t(k) * n.DstLineStep + ptrdiff_t(j) * n.DstColStep;
            if (k >= s.RowFirst && j >= s.ColFirst)
                PutReference(layout, d, true, v);
            if (j + 1 <= s.ColLast) {
                if (k >= s.RowFirst)
                    PutReference(layout, d + n.DstColStep, false, v);
                if (k + 1 <= s.RowLast)
                    PutReference(layout, d + n.DstColStep + n.DstLineStep, false, v);
            }
        }
}
