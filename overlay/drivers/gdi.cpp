// GDI driver "GDI_": works on every device. The host's blitter converts each picture into a
// bitmap of the driver's own, subtitles are merged into it, and BitBlt copies it to the screen.
#include "../host/services.h"
#include "../platform/gdi.h"
#include "../subtitle/subtitle.h"
#include "drivers.h"

namespace {

struct GdiOverlay {
    Overlay Host;
    int32_t UseDib;          // 1: a DIB section owns the pixels; 0: own memory and a bitmap per picture
    HBITMAP GdiBitmap;       // null when there is none
    HGDIOBJ GdiPrevBitmap;   // selected into GdiDC before GdiBitmap
    HDC GdiDC;               // memory context compatible with the screen
    VideoFormat GdiFormat;   // the bitmap: orientation 0, the screen's pixel format
    Rect GdiRect;            // the part of the bitmap holding the picture
    Planes GdiPixels;        // first entry: the bitmap's pixel memory, null when there is none
    SubtitleNode* Subtitle;  // found at Init, or null
};

int32_t Init(Overlay* p);
int32_t Done(Overlay* p);
int32_t Blit(Overlay* p, const Planes source, const Planes previous);
int32_t Update(Overlay* p);
int32_t Reset(Overlay* p);

constinit GdiOverlay Record = {
    {.Init = Init, .Done = Done, .Blit = Blit, .Update = Update, .Reset = Reset},
    0,
    nullptr,
    nullptr,
    nullptr,
    {},
    {},
    {},
    nullptr,
};

constexpr int32_t MAX_SCALE = 0x4000000;

static_assert(offsetof(GdiOverlay, UseDib) == sizeof(Overlay));

// The private fields at their documented offsets where pointers are 32 bits wide.
#if OVL_POINTERS_32
static_assert(offsetof(GdiOverlay, UseDib) == 524);
static_assert(offsetof(GdiOverlay, GdiBitmap) == 528);
static_assert(offsetof(GdiOverlay, GdiPrevBitmap) == 532);
static_assert(offsetof(GdiOverlay, GdiDC) == 536);
static_assert(offsetof(GdiOverlay, GdiFormat) == 540);
static_assert(offsetof(GdiOverlay, GdiRect) == 608);
static_assert(offsetof(GdiOverlay, GdiPixels) == 624);
static_assert(offsetof(GdiOverlay, Subtitle) == 640);
#endif

GdiOverlay* Self(Overlay* p) { return reinterpret_cast<GdiOverlay*>(p); }

// Takes the bitmap out of the memory context and deletes it; the pixel memory stays.
void DeleteBitmap(GdiOverlay* g)
{
    if (!g->GdiBitmap)
        return;
    SelectObject(g->GdiDC, g->GdiPrevBitmap);
    DeleteObject(g->GdiBitmap);
    g->GdiBitmap = nullptr;
}

void ReleaseBitmap(GdiOverlay* g)
{
    DeleteBitmap(g);
    if (g->GdiPixels[0]) {
        // A DIB section owns its pixel memory and went with it.
        if (!g->UseDib)
            Free16(g->GdiPixels[0]);
        g->GdiPixels[0] = nullptr;
    }
}

void CreateBlitter(GdiOverlay* g)
{
    Overlay* p = &g->Host;
    BlitRelease(p->Blitter);
    p->Blitter = BlitCreate(&g->GdiFormat, &p->InFormat, &p->Effects, &p->BlitParam);
    BlitAlign(p->Blitter, &g->GdiRect, &p->SourceRect);
}

bool MakeBitmap(GdiOverlay* g)
{
    Overlay* p = &g->Host;
    VideoFormat& f = g->GdiFormat;
    uint32_t oldFlags = f.Pixel.Flags;
    p->NeedsRedraw = 1;
    // Init (and so Reset) forgets the size, while the blitter of the last Update stays:
    // until the next Update there is no bitmap that blitter could draw into.
    if (f.Width <= 0 || f.Height <= 0 || f.Pitch <= 0)
        return false;

    if (g->UseDib) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = f.Width;
        info.bmiHeader.biHeight = -f.Height; // rows run top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = uint16_t(f.Pixel.BitCount);
        info.bmiHeader.biCompression = BI_BITFIELDS;
        info.bmiHeader.biSizeImage = uint32_t(f.Width) * uint32_t(f.Height) * f.Pixel.BitCount / 8;
        info.bmiColors[0] = f.Pixel.RedMask;
        info.bmiColors[1] = f.Pixel.GreenMask;
        info.bmiColors[2] = f.Pixel.BlueMask;
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ReleaseDC(nullptr, screen);
        if (dib && bits) {
            g->GdiBitmap = dib;
            g->GdiPixels[0] = bits;
            g->GdiPrevBitmap = SelectObject(g->GdiDC, dib);
        } else if (dib) {
            DeleteObject(dib);
        }
    } else {
        g->GdiPixels[0] = Alloc16(size_t(f.Pitch) * size_t(f.Height));
    }

    uintptr_t address = reinterpret_cast<uintptr_t>(g->GdiPixels[0]);
    if (address % 16 == 0 && f.Pitch % 16 == 0)
        f.Pixel.Flags |= PF_ALIGNED16;
    else
        f.Pixel.Flags &= ~PF_ALIGNED16;
    if (f.Pixel.Flags != oldFlags)
        CreateBlitter(g);
    return g->GdiPixels[0] != nullptr;
}

int32_t Init(Overlay* p)
{
    GdiOverlay* g = Self(p);
    // Init again without Done in between would lose what the first one made.
    Done(p);

    QueryDesktop(&p->OutFormat);
    g->GdiFormat = {};
    g->GdiFormat.Aspect = 0x10000;
    g->GdiPrevBitmap = nullptr;
    g->GdiFormat.Pixel = p->OutFormat.Pixel;
    g->GdiFormat.Pixel.Flags |= PF_ALIGNED16;
    g->UseDib = (g->GdiFormat.Pixel.Flags & PF_RGB) ? 1 : 0;

    HDC screen = GetDC(nullptr);
    g->GdiDC = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    // Without a memory context nothing could ever reach the screen.
    if (!g->GdiDC)
        return ERR_OUT_OF_MEMORY;

    p->OutputHints = HINTS_SYSTEM_BUFFER;
    g->Subtitle = reinterpret_cast<SubtitleNode*>(NodeFind(SUBTITLE_CLASS));
    return ERR_NONE;
}

int32_t Done(Overlay* p)
{
    GdiOverlay* g = Self(p);
    ReleaseBitmap(g);
    if (g->GdiDC) {
        DeleteDC(g->GdiDC);
        g->GdiDC = nullptr;
    }
    return ERR_NONE;
}

int32_t Reset(Overlay* p)
{
    Done(p);
    return Init(p);
}

int32_t Update(Overlay* p)
{
    GdiOverlay* g = Self(p);
    Rect oldTarget = p->TargetRect;
    Rect oldPhysTarget = p->PhysTargetRect;
    int32_t oldWidth = g->GdiFormat.Width;
    int32_t oldHeight = g->GdiFormat.Height;

    if (g->Subtitle)
        SubtitleReset(g->Subtitle);

    VirtToPhy(&p->ViewRect, &p->PhysTargetRect, &p->OutFormat);
    VirtToPhy(nullptr, &p->SourceRect, &p->InFormat);
    // The fit is made in the screen memory's axes, which a turned desktop exchanges; the
    // bitmap and its blitter keep the desktop's.
    BlitFx fit = p->Effects;
    fit.Orientation ^= p->OutFormat.Orientation & ORIENT_SWAP_XY;
    AnyAlign(&p->PhysTargetRect, &p->SourceRect, &fit, 2, 2, 1, MAX_SCALE);
    PhyToVirt(&p->PhysTargetRect, &p->TargetRect, &p->OutFormat);

    // Lines of the bitmap span a multiple of 16 pixels; the picture takes their left part.
    g->GdiRect.Width = p->TargetRect.Width;
    g->GdiFormat.Width = (p->TargetRect.Width + 15) & ~15;
    g->GdiFormat.Height = p->TargetRect.Height;
    g->GdiRect.Height = p->TargetRect.Height;
    int32_t bits = int32_t(g->GdiFormat.Pixel.BitCount);
    g->GdiFormat.Pitch = (((g->GdiFormat.Width * bits) >> 3) + 1) & ~1;
    g->GdiRect.X = 0;
    g->GdiRect.Y = 0;

    CreateBlitter(g);

    p->TargetRect.X += g->GdiRect.X;
    p->TargetRect.Y += g->GdiRect.Y;
    p->TargetRect.Width = g->GdiRect.Width;
    p->TargetRect.Height = g->GdiRect.Height;
    VirtToPhy(&p->TargetRect, &p->PhysTargetRect, &p->OutFormat);

    if (g->GdiFormat.Width != oldWidth || g->GdiFormat.Height != oldHeight)
        ReleaseBitmap(g);

    if (p->Shown && !EqRect(&p->PhysTargetRect, &oldPhysTarget)) {
        OvlInvalidate(p, &oldTarget, 0);
        OvlInvalidate(p, &p->ViewRect, 1);
        OvlValidate(p, &p->TargetRect);
    }
    // No blitter converts this source into the screen's format.
    return p->Blitter ? ERR_NONE : ERR_NOT_SUPPORTED;
}

int32_t Blit(Overlay* p, const Planes source, const Planes previous)
{
    GdiOverlay* g = Self(p);
    // Before a successful Update there is nothing to convert with (and nothing for the
    // subtitle node to place text by).
    if (!p->Blitter)
        return ERR_NOT_SUPPORTED;
    // A view too small for any of the picture shows nothing, which is no failure.
    if (g->GdiRect.Width <= 0 || g->GdiRect.Height <= 0)
        return ERR_NONE;
    if (!g->GdiPixels[0] && !MakeBitmap(g))
        return ERR_OUT_OF_MEMORY;

    if (g->Subtitle) {
        SubtitleFindCue(g->Subtitle, uint32_t(p->FrameTime));
        SubtitleRender(g->Subtitle, p, SUBT_MODE_FRAME, -1);
    }
    BlitImage(p->Blitter, g->GdiPixels, source, previous, -1, -1);
    if (g->Subtitle)
        SubtitleMerge(g->Subtitle, g->GdiPixels[0]);

    if (!g->UseDib) {
        DeleteBitmap(g);
        g->GdiBitmap = CreateBitmap(g->GdiFormat.Width, g->GdiFormat.Height, 1,
                                    g->GdiFormat.Pixel.BitCount, g->GdiPixels[0]);
        if (!g->GdiBitmap)
            return ERR_OUT_OF_MEMORY;
        g->GdiPrevBitmap = SelectObject(g->GdiDC, g->GdiBitmap);
    }

    HDC screen = GetDC(nullptr);
    BOOL copied = BitBlt(screen, p->TargetRect.X, p->TargetRect.Y, g->GdiRect.Width,
                         g->GdiRect.Height, g->GdiDC, g->GdiRect.X, g->GdiRect.Y, SRCCOPY);
    ReleaseDC(nullptr, screen);
    return copied ? ERR_NONE : ERR_DEVICE_ERROR;
}

} // namespace

void GDIRegister()
{
    Record.Subtitle = nullptr;
    OvlInit(&Record.Host, DRIVER_GDI.Class, OVL_NO_LIBRARY, DRIVER_GDI.Priority);
}

void GDIUnRegister()
{
    // A host that never ran Done would otherwise leave the bitmap and context behind.
    Done(&Record.Host);
    OvlDone(&Record.Host);
}
