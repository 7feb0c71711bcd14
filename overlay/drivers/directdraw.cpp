// DirectDraw driver "DRAW": the host's blitter converts each picture into a hardware overlay
// surface at the picture's own size, and the display hardware scales it and keys it in where
// the primary surface shows the colour key. Without a usable overlay it falls back to an
// off-screen surface stretched onto the screen by Blt, and without that to the primary itself.
#include "../host/services.h"
#include "../platform/directdraw.h"
#include "../subtitle/paths.h"
#include "drivers.h"

namespace {

enum : int32_t {
    MODE_OVERLAY = 0,   // the hardware scales and keys an overlay surface
    MODE_OFFSCREEN = 1, // an off-screen surface, stretched onto the primary by Blt
    MODE_PRIMARY = 2,   // no surface of its own: the picture goes straight into the primary
};

struct DirectDrawOverlay {
    Overlay Host;
    VideoFormat OverlayFormat; // the driver's own surface, as DirectDraw reported it
    Rect SurfaceRect;          // the part of that surface the picture occupies
    BlitFx BlitEffects;        // Effects for the blitter, which converts at 1:1
    BlitFx OverlayEffects;     // Effects for AnyAlign and the overlay's flags
    RECT OverlaySrc;           // SurfaceRect as a DirectDraw rectangle
    RECT OverlayDst;           // PhysTargetRect as a DirectDraw rectangle
    int32_t Mode;
    int32_t AlignSize;
    int32_t AlignBoundary;
    int32_t MinStretch; // 16.16
    int32_t MaxStretch;
    int32_t SurfaceWithFormat; // the last MakeSurface argument, reused when Update recreates it
    DirectDrawCreateProc DirectDrawCreateFn;
    IDirectDraw* DirectDraw; // from registration to unregistration
    IDirectDrawSurface* Primary;
    IDirectDrawSurface* Surface; // overlay or off-screen surface
    DDCAPS Caps;
};

int32_t Init(Overlay* p);
int32_t Done(Overlay* p);
int32_t Blit(Overlay* p, const Planes source, const Planes previous);
int32_t Update(Overlay* p);
int32_t Show(Overlay* p);

constinit DirectDrawOverlay Record = {
    {.Init = Init, .Done = Done, .Blit = Blit, .Update = Update, .Show = Show},
};

static_assert(offsetof(DirectDrawOverlay, OverlayFormat) == sizeof(Overlay));

// The private fields at their documented offsets where pointers are 32 bits wide.
#if OVL_POINTERS_32
static_assert(offsetof(DirectDrawOverlay, OverlayFormat) == 524);
static_assert(offsetof(DirectDrawOverlay, SurfaceRect) == 592);
static_assert(offsetof(DirectDrawOverlay, BlitEffects) == 608);
static_assert(offsetof(DirectDrawOverlay, OverlayEffects) == 648);
static_assert(offsetof(DirectDrawOverlay, OverlaySrc) == 688);
static_assert(offsetof(DirectDrawOverlay, OverlayDst) == 704);
static_assert(offsetof(DirectDrawOverlay, Mode) == 720);
static_assert(offsetof(DirectDrawOverlay, AlignSize) == 724);
static_assert(offsetof(DirectDrawOverlay, AlignBoundary) == 728);
static_assert(offsetof(DirectDrawOverlay, MinStretch) == 732);
static_assert(offsetof(DirectDrawOverlay, MaxStretch) == 736);
static_assert(offsetof(DirectDrawOverlay, SurfaceWithFormat) == 740);
static_assert(offsetof(DirectDrawOverlay, DirectDrawCreateFn) == 744);
static_assert(offsetof(DirectDrawOverlay, DirectDraw) == 748);
static_assert(offsetof(DirectDrawOverlay, Primary) == 752);
static_assert(offsetof(DirectDrawOverlay, Surface) == 756);
static_assert(offsetof(DirectDrawOverlay, Caps) == 760);
static_assert(offsetof(DirectDrawOverlay, Caps.dwCaps) == 764);
#endif

constexpr int32_t DEFAULT_KEY_COLOR = 0x200020;
constexpr int32_t NO_KEY_COLOR = -1;
constexpr uint32_t SMOOTH_STRETCH = 0x101; // Effects flags asking for a smoothed stretch
constexpr int32_t LOST_SURFACE_RESTORES = 3; // per picture, before Blit gives up on it

constinit SubtitleNode* Subtitles = nullptr; // merged into the surface after each blit

// Tried in this order when the hardware does not take a planar source's own format.
constexpr FourCC FourCCFallback[] = {
    MakeFourCC("YV12"), MakeFourCC("IYUV"), MakeFourCC("I420"), MakeFourCC("YV16"),
    MakeFourCC("YUY2"), MakeFourCC("YUNV"), MakeFourCC("V422"), MakeFourCC("YUYV"),
    MakeFourCC("YVYU"), MakeFourCC("UYVY"), MakeFourCC("Y422"), MakeFourCC("UYNV"),
    0,
};

DirectDrawOverlay* Self(Overlay* p) { return reinterpret_cast<DirectDrawOverlay*>(p); }

void ReleaseSurface(IDirectDrawSurface** surface)
{
    if (*surface) {
        (*surface)->Vtbl->Release(*surface);
        *surface = nullptr;
    }
}

// The palettised pixel formats of both records, in the order a description's flags are tested.
constexpr struct {
    DWORD Flag;
    uint32_t Bits;
} PALETTES[] = {{DDPF_PALETTEINDEXED1, 1}, {DDPF_PALETTEINDEXED2, 2}, {DDPF_PALETTEINDEXED4, 4},
                {DDPF_PALETTEINDEXED8, 8}};

// The pixels a description's pixel format names, without a palette's colours.
PixelFormat PixelsOfDesc(const DDPIXELFORMAT& pf)
{
    PixelFormat pixel = {};
    if (pf.dwFlags & DDPF_FOURCC) {
        pixel.Flags = PF_FOURCC;
        pixel.FourCC = pf.dwFourCC;
    } else if (pf.dwFlags & DDPF_RGB) {
        pixel.Flags = PF_RGB;
        pixel.BitCount = pf.dwRGBBitCount;
        pixel.RedMask = pf.dwRBitMask;
        pixel.GreenMask = pf.dwGBitMask;
        pixel.BlueMask = pf.dwBBitMask;
    } else {
        for (auto [flag, bits] : PALETTES)
            if (pf.dwFlags & flag) {
                pixel.Flags = PF_PALETTE;
                pixel.BitCount = bits;
                break;
            }
    }
    return pixel;
}

void FormatFromDesc(const DDSURFACEDESC* desc, VideoFormat* format)
{
    *format = {};
    format->Aspect = 0x10000;
    format->Width = int32_t(desc->dwWidth);
    format->Height = int32_t(desc->dwHeight);
    // Pitch stays 0: every Lock gives the pitch.
    format->Pixel = PixelsOfDesc(desc->ddpfPixelFormat);
    if (format->Pixel.Flags == PF_PALETTE) {
        // The surface shows the display's colours: without them the blitter cannot
        // convert into it, and nothing would be drawn.
        VideoFormat desktop = {};
        QueryDesktop(&desktop);
        format->Pixel.Palette = desktop.Pixel.Palette;
    }
}

// Without withFormat the description leaves the pixel format to DirectDraw, which then
// takes the display's. False when the format is of none of the three kinds.
bool DescFromFormat(const VideoFormat* format, DDSURFACEDESC* desc, bool withFormat)
{
    *desc = {};
    desc->dwSize = sizeof(DDSURFACEDESC);
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    desc->dwWidth = DWORD(format->Width);
    desc->dwHeight = DWORD(format->Height);
    if (!withFormat)
        return true;
    desc->dwFlags |= DDSD_PIXELFORMAT;
    DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
    const PixelFormat& pixel = format->Pixel;
    pf.dwSize = sizeof(DDPIXELFORMAT);
    if (pixel.Flags & PF_FOURCC) {
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = pixel.FourCC;
    } else if (pixel.Flags & PF_RGB) {
        pf.dwFlags = DDPF_RGB;
        pf.dwRGBBitCount = pixel.BitCount;
        pf.dwRBitMask = pixel.RedMask;
        pf.dwGBitMask = pixel.GreenMask;
        pf.dwBBitMask = pixel.BlueMask;
    } else if (pixel.Flags & PF_PALETTE) {
        // Any other count leaves the pixel flags 0.
        for (auto [flag, bits] : PALETTES)
            if (pixel.BitCount == bits)
                pf.dwFlags = flag;
    } else {
        return false;
    }
    return true;
}

// A planar YUV surface locked with a negative pitch: its lines run upward from the pointer,
// and where its chroma planes lie then is nowhere said (the blitter would put them below the
// luma, before the memory the lock gave): such a lock cannot take a picture or a clear.
bool UpwardPlanes(const VideoFormat& format, const DDSURFACEDESC& locked)
{
    return locked.lPitch < 0 && PlanarYUV(&format.Pixel, nullptr, nullptr, nullptr);
}

// Whether a lock's memory is laid out in format's pixels: the lock hands out what its own
// description spans (a one-plane format has no chroma planes after its lines), so a lock
// describing other pixels than the surface was made with cannot take a picture or a clear.
bool LockedInFormat(const VideoFormat& format, const DDSURFACEDESC& locked)
{
    PixelFormat a = format.Pixel, b = PixelsOfDesc(locked.ddpfPixelFormat);
    FillInfo(&a);
    FillInfo(&b);
    return a.Flags == b.Flags && a.FourCC == b.FourCC && a.BitCount == b.BitCount && a.RedMask == b.RedMask &&
           a.GreenMask == b.GreenMask && a.BlueMask == b.BlueMask;
}

// The chroma planes of a planar YUV lock, in memory order: after all the lines the lock
// describes (which may be more than the format's), each of (pitch >> shiftX) bytes a line
// and (lines >> shiftY) lines.
void ChromaPlanes(const DDSURFACEDESC& locked, int32_t sx, int32_t sy, uint8_t** first, uint8_t** second)
{
    int64_t lines = locked.dwHeight;
    *first = static_cast<uint8_t*>(locked.lpSurface) + ptrdiff_t(lines * locked.lPitch);
    *second = *first + ptrdiff_t((locked.lPitch >> sx) * (lines >> sy));
}

// Clears a freshly locked surface to black, plane by plane for planar YUV and two pixels
// per 32-bit unit for packed YUV, within what the lock described: no more lines than its
// height, no more pixels a line than its width and its pitch hold.
void FillBlack(const VideoFormat& format, const DDSURFACEDESC& locked)
{
    const PixelFormat& pixel = format.Pixel;
    uint8_t* memory = static_cast<uint8_t*>(locked.lpSurface);
    int32_t pitch = locked.lPitch;
    uint32_t black = RGBToFormat(0, &pixel);
    int64_t w = format.Width, h = format.Height;
    int64_t bits = pixel.BitCount ? pixel.BitCount : 1, span = pitch < 0 ? -int64_t(pitch) : pitch;
    if (w > int64_t(locked.dwWidth))
        w = locked.dwWidth;
    if (w > span * 8 / bits)
        w = span * 8 / bits;
    if (h > int64_t(locked.dwHeight))
        h = locked.dwHeight;
    if (w <= 0 || h <= 0 || UpwardPlanes(format, locked) || !LockedInFormat(format, locked))
        return;
    int32_t sx = 0, sy = 0, sp = 0;
    if (PlanarYUV(&pixel, &sx, &sy, &sp) && pixel.BitCount == 8) {
        FillColor(memory, pitch, 0, 0, int32_t(w), int32_t(h), 8, black & 0xFF);
        uint8_t *first, *second;
        ChromaPlanes(locked, sx, sy, &first, &second);
        FillColor(first, pitch >> sp, 0, 0, int32_t(w >> sx), int32_t(h >> sy), 8, black >> 8 & 0xFF);
        FillColor(second, pitch >> sp, 0, 0, int32_t(w >> sx), int32_t(h >> sy), 8, black >> 16 & 0xFF);
    } else if (PackedYUV(&pixel) && pixel.BitCount == 16) {
        FillColor(memory, pitch, 0, 0, int32_t(w / 2), int32_t(h), 32, black);
    } else {
        FillColor(memory, pitch, 0, 0, int32_t(w), int32_t(h), int32_t(pixel.BitCount), black);
    }
}

// A surface of OverlayFormat's size: an overlay in MODE_OVERLAY, off-screen otherwise; in
// OverlayFormat's pixel format with withFormat, else in the display's. On success
// OverlayFormat describes the surface as made, cleared to black when it could be locked.
bool MakeSurface(Overlay* p, bool withFormat)
{
    DirectDrawOverlay* d = Self(p);
    d->SurfaceWithFormat = withFormat;
    ReleaseSurface(&d->Surface);

    DDSURFACEDESC desc;
    if (!DescFromFormat(&d->OverlayFormat, &desc, withFormat))
        return false;
    desc.dwFlags |= DDSD_CAPS;
    desc.ddsCaps = d->Mode == MODE_OVERLAY ? DDSCAPS_VIDEOMEMORY | DDSCAPS_OVERLAY : DDSCAPS_VIDEOMEMORY;
    if (d->DirectDraw->Vtbl->CreateSurface(d->DirectDraw, &desc, &d->Surface, nullptr) != DD_OK) {
        d->Surface = nullptr;
        return false;
    }
    if (d->Surface->Vtbl->GetSurfaceDesc(d->Surface, &desc) == DD_OK)
        FormatFromDesc(&desc, &d->OverlayFormat);

    desc = {};
    desc.dwSize = sizeof(DDSURFACEDESC);
    // A surface that cannot be locked now is kept as it is; Blit locks it again.
    if (d->Surface->Vtbl->Lock(d->Surface, nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK)
        return true;
    FillInfo(&d->OverlayFormat.Pixel);
    // A lock that gives no memory is as good as one refused.
    if (desc.lpSurface)
        FillBlack(d->OverlayFormat, desc);
    d->Surface->Vtbl->Unlock(d->Surface, nullptr);
    return true;
}

int32_t Init(Overlay* p)
{
    DirectDrawOverlay* d = Self(p);
    IDirectDraw* dd = d->DirectDraw;
    // Init again without Done in between would keep the first primary, and DirectDraw gives
    // only one.
    Done(p);
    Subtitles = SubtitleForDriver();

    const DDCAPS& caps = d->Caps;
    // The record starts zeroed, and 0 would be black as a key: hardware without a colour
    // key shows the overlay over its whole destination.
    p->KeyColor = (caps.dwCaps & DDCAPS_COLORKEY) ? DEFAULT_KEY_COLOR : NO_KEY_COLOR;
    if (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) {
        d->MinStretch = int32_t(caps.dwMinOverlayStretch * 65536u / 1000u);
        d->MaxStretch = int32_t(caps.dwMaxOverlayStretch * 65536u / 1000u);
    } else {
        d->MinStretch = d->MaxStretch = 0x10000;
    }
    d->AlignBoundary = (caps.dwCaps & DDCAPS_ALIGNBOUNDARYDEST) ? int32_t(caps.dwAlignBoundaryDest) : 1;
    d->AlignSize = (caps.dwCaps & DDCAPS_ALIGNSIZEDEST) ? int32_t(caps.dwAlignSizeDest) : 1;

    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(DDSURFACEDESC);
    dd->Vtbl->GetDisplayMode(dd, &desc);
    FormatFromDesc(&desc, &p->OutFormat);
    FillInfo(&p->OutFormat.Pixel);

    if (dd->Vtbl->SetCooperativeLevel(dd, p->Window, DDSCL_NORMAL) != DD_OK)
        return ERR_NOT_SUPPORTED;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps = DDSCAPS_PRIMARYSURFACE;
    if (dd->Vtbl->CreateSurface(dd, &desc, &d->Primary, nullptr) != DD_OK) {
        d->Primary = nullptr;
        return ERR_NOT_SUPPORTED;
    }

    p->HwOverlay = 1;
    p->Show = Show;
    d->OverlayFormat = p->InFormat;
    d->Mode = MODE_OVERLAY;
    if (!MakeSurface(p, true) && PlanarYUV(&d->OverlayFormat.Pixel, nullptr, nullptr, nullptr))
        for (const FourCC* code = FourCCFallback; *code && !d->Surface; ++code) {
            d->OverlayFormat.Pixel.Flags = PF_FOURCC;
            d->OverlayFormat.Pixel.FourCC = *code;
            MakeSurface(p, true);
        }
    if (!d->Surface)
        MakeSurface(p, false);

    if (!d->Surface) {
        p->HwOverlay = 0;
        p->KeyColor = NO_KEY_COLOR;
        p->Show = nullptr;
        d->AlignSize = d->AlignBoundary = 1;
        d->MinStretch = 0x100;
        d->MaxStretch = 0x1000000;
        if (caps.dwCaps & DDCAPS_BLTSTRETCH) {
            d->Mode = MODE_OFFSCREEN;
            MakeSurface(p, false);
        }
        if (!d->Surface)
            d->Mode = MODE_PRIMARY;
    }
    // An earlier Init in another mode may have set the bit: the off-screen surface is no
    // direct output, and Update must not tell the host the hardware turns its picture.
    if (d->Mode != MODE_OFFSCREEN)
        p->OutputCaps = CAPS_DIRECT;
    else
        p->OutputCaps &= ~uint32_t(CAPS_DIRECT);
    return ERR_NONE;
}

int32_t Done(Overlay* p)
{
    DirectDrawOverlay* d = Self(p);
    ReleaseSurface(&d->Surface);
    ReleaseSurface(&d->Primary);
    return ERR_NONE;
}

RECT ToRECT(const Rect& r) { return {r.X, r.Y, r.X + r.Width, r.Y + r.Height}; }

// A picture the view shows smaller than the hardware's least stretch allows: the surface
// is made that much smaller along each such axis and the blitter shrinks the picture into
// it, so that the hardware stretches it by no less than MinStretch and the whole picture
// shows. *w and *h are the picture's size along the screen's axes.
void ShrinkBelowLeastStretch(Overlay* p, int32_t* w, int32_t* h)
{
    DirectDrawOverlay* d = Self(p);
    const BlitFx& ofx = d->OverlayEffects;
    d->BlitEffects.ScaleX = d->BlitEffects.ScaleY = 0x10000;
    if (d->MinStretch <= 0x100 || *w <= 0 || *h <= 0)
        return;
    Rect view = {};
    VirtToPhy(&p->ViewRect, &view, &p->OutFormat);
    if (view.Width <= 0 || view.Height <= 0)
        return;
    int64_t kx = ofx.ScaleX, ky = ofx.ScaleY;
    if (kx <= 0 || ky <= 0) {
        kx = (int64_t(view.Width) << 16) / *w;
        ky = (int64_t(view.Height) << 16) / *h;
        kx = ky = kx < ky ? kx : ky;
    }
    const int64_t least = d->MinStretch;
    if (kx >= least && ky >= least)
        return;
    // The extent the picture is to take on the screen, in whole steps of the destination's
    // alignment, at the least stretch from the surface: widths of whole 4:2:2 units, never
    // less than one.
    const int64_t step = d->AlignSize > 1 ? d->AlignSize : 1;
    if (kx < least) {
        int64_t shown = (int64_t(*w) * kx >> 16) / step * step;
        int64_t shrunk = ((shown << 16) / least) & ~int64_t(1);
        *w = int32_t(shrunk > 2 ? shrunk : 2);
    }
    if (ky < least) {
        int64_t shown = (int64_t(*h) * ky >> 16) / step * step;
        int64_t shrunk = (shown << 16) / least;
        *h = int32_t(shrunk > 1 ? shrunk : 1);
    }
    // The blitter fits the picture onto the whole of the smaller surface.
    d->BlitEffects.ScaleX = d->BlitEffects.ScaleY = 0;
}

int32_t Update(Overlay* p)
{
    DirectDrawOverlay* d = Self(p);
    int32_t w = p->InFormat.Width, h = p->InFormat.Height;
    if (d->Mode == MODE_PRIMARY)
        return OvlUpdateAlign(p);

    d->OverlayEffects = p->Effects;
    d->BlitEffects = p->Effects;
    BlitFx& ofx = d->OverlayEffects;
    ofx.Host3[0] = ofx.Host3[1] = ofx.Host3[2] = 0;
    ofx.Host7[0] = ofx.Host7[1] = ofx.Host7[2] = 0;
    ofx.Orientation &= ~uint32_t(ORIENT_SWAP_XY | ORIENT_MIRROR_X | ORIENT_MIRROR_Y);
    // The blitter only converts; the hardware scales.
    d->BlitEffects.ScaleX = d->BlitEffects.ScaleY = 0x10000;

    DWORD fxCaps = d->Caps.dwFXCaps;
    if ((d->Mode == MODE_OFFSCREEN && !(fxCaps & DDFXCAPS_BLTARITHSTRETCHY)) ||
        (d->Mode == MODE_OVERLAY && !(fxCaps & DDFXCAPS_OVERLAYARITHSTRETCHY)))
        ofx.Flags &= ~SMOOTH_STRETCH;
    // The surface already stands in display orientation: its scales go along the screen.
    if (p->Effects.Orientation & ORIENT_SWAP_XY)
        SwapInt(&ofx.ScaleX, &ofx.ScaleY);

    if ((p->Effects.Orientation ^ p->InFormat.Orientation) & ORIENT_SWAP_XY)
        SwapInt(&w, &h);
    ShrinkBelowLeastStretch(p, &w, &h);
    if (w != d->OverlayFormat.Width || h != d->OverlayFormat.Height) {
        d->OverlayFormat.Width = w;
        d->OverlayFormat.Height = h;
        MakeSurface(p, d->SurfaceWithFormat);
    }

    VirtToPhy(&p->ViewRect, &p->PhysTargetRect, &p->OutFormat);
    VirtToPhy(nullptr, &d->SurfaceRect, &d->OverlayFormat);
    AnyAlign(&p->PhysTargetRect, &d->SurfaceRect, &ofx, d->AlignSize, d->AlignBoundary, d->MinStretch,
             d->MaxStretch);
    PhyToVirt(&p->PhysTargetRect, &p->TargetRect, &p->OutFormat);
    VirtToPhy(nullptr, &p->SourceRect, &p->InFormat);

    BlitRelease(p->Blitter);
    p->Blitter = BlitCreate(&d->OverlayFormat, &p->InFormat, &d->BlitEffects, &p->BlitParam);
    // Without a blitter nothing would reach the surface while every Blit succeeded.
    if (!p->Blitter)
        return ERR_NOT_SUPPORTED;
    if (p->OutputCaps & CAPS_DIRECT)
        p->AppliedOrientation = p->Effects.Orientation ^ p->InFormat.Orientation;
    BlitAlign(p->Blitter, &d->SurfaceRect, &p->SourceRect);

    if (p->KeyColor != NO_KEY_COLOR && d->Primary) {
        DDCOLORKEY key = {RGBToFormat(COLORREF(p->KeyColor), &p->OutFormat.Pixel), 0};
        OvlInvalidate(p, &p->ViewRect, 1);
        if (d->Primary->Vtbl->SetColorKey(d->Primary, DDCKEY_DESTOVERLAY, &key) != DD_OK)
            return ERR_DEVICE_ERROR;
    }
    return Show(p);
}

int32_t Show(Overlay* p)
{
    DirectDrawOverlay* d = Self(p);
    // Blit stretches between these in MODE_OFFSCREEN.
    d->OverlaySrc = ToRECT(d->SurfaceRect);
    d->OverlayDst = ToRECT(p->PhysTargetRect);
    // An overlay that could not be recreated has nothing to show.
    if (d->Mode != MODE_OVERLAY || !d->Surface)
        return ERR_NONE;

    DDOVERLAYFX fx = {};
    fx.dwSize = sizeof(DDOVERLAYFX);
    DWORD flags = p->Shown ? DDOVER_SHOW : DDOVER_HIDE;
    if (d->OverlayEffects.Flags & SMOOTH_STRETCH) {
        fx.dwDDFX = DDOVERFX_ARITHSTRETCHY;
        flags |= DDOVER_DDFX;
    }
    if (p->KeyColor != NO_KEY_COLOR)
        flags |= DDOVER_KEYDEST;
    // A refused overlay shows nothing (or the old placement): the host must hear of it.
    if (d->Surface->Vtbl->UpdateOverlay(d->Surface, &d->OverlaySrc, d->Primary, &d->OverlayDst, flags, &fx) != DD_OK)
        return ERR_DEVICE_ERROR;
    return ERR_NONE;
}

int32_t Blit(Overlay* p, const Planes source, const Planes previous)
{
    DirectDrawOverlay* d = Self(p);
    IDirectDrawSurface* target = d->Mode == MODE_PRIMARY ? d->Primary : d->Surface;
    if (!target || !p->Blitter)
        return ERR_DEVICE_ERROR;

    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(DDSURFACEDESC);
    // A lost surface (its memory was taken, e.g. by a mode change) is restored and locked
    // again, but only a few times: a display that loses it again at once would otherwise
    // keep the host in this picture for good.
    int32_t restores = 0;
    for (;; ++restores) {
        HRESULT locked = target->Vtbl->Lock(target, nullptr, &desc, DDLOCK_WAIT, nullptr);
        if (locked == DD_OK)
            break;
        if (locked != DDERR_SURFACELOST || restores == LOST_SURFACE_RESTORES ||
            target->Vtbl->Restore(target) != DD_OK)
            return ERR_DEVICE_ERROR;
    }
    // The blitter draws the whole of the surface's format: a lock that gives no memory, or
    // describes less than that, cannot take the picture.
    const VideoFormat& drawn = d->Mode == MODE_PRIMARY ? p->OutFormat : d->OverlayFormat;
    int64_t span = desc.lPitch < 0 ? -int64_t(desc.lPitch) : desc.lPitch;
    if (!desc.lpSurface || int64_t(desc.dwHeight) < drawn.Height ||
        span * 8 < int64_t(drawn.Width) * drawn.Pixel.BitCount || UpwardPlanes(drawn, desc) ||
        !LockedInFormat(drawn, desc)) {
        target->Vtbl->Unlock(target, nullptr);
        return ERR_DEVICE_ERROR;
    }
    Planes planes = {desc.lpSurface, nullptr, nullptr, nullptr};
    // The chroma planes follow the lines the lock describes, not the format's.
    if (int32_t sx = 0, sy = 0; PlanarYUV(&drawn.Pixel, &sx, &sy, nullptr)) {
        uint8_t *first, *second;
        ChromaPlanes(desc, sx, sy, &first, &second);
        planes[1] = first;
        planes[2] = second;
    }
    BlitImage(p->Blitter, planes, source, previous, desc.lPitch, -1);
    // Into the surface, whose picture the hardware scales: the text scales with it.
    if (d->Mode == MODE_PRIMARY)
        SubtitleOverFrame(Subtitles, p, {desc.lpSurface, &p->OutFormat, desc.lPitch, p->PhysTargetRect});
    else
        SubtitleOverFrame(Subtitles, p, {desc.lpSurface, &d->OverlayFormat, desc.lPitch, d->SurfaceRect});
    target->Vtbl->Unlock(target, nullptr);

    // A restored overlay stays hidden until it is placed again, on the primary that was lost
    // with it.
    if (restores > 0 && d->Mode == MODE_OVERLAY) {
        if (d->Primary->Vtbl->Restore(d->Primary) != DD_OK)
            return ERR_DEVICE_ERROR;
        Show(p);
    }

    if (d->Mode == MODE_OFFSCREEN) {
        IDirectDrawSurface* primary = d->Primary;
        // What loses the surface loses the primary too: it is restored and the stretch tried
        // once more. A stretch that fails leaves the screen without the picture.
        HRESULT stretched = primary->Vtbl->Blt(primary, &d->OverlayDst, d->Surface, &d->OverlaySrc, DDBLT_ASYNC, nullptr);
        if (stretched == DDERR_SURFACELOST) {
            if (primary->Vtbl->Restore(primary) != DD_OK)
                return ERR_DEVICE_ERROR;
            stretched = primary->Vtbl->Blt(primary, &d->OverlayDst, d->Surface, &d->OverlaySrc, DDBLT_ASYNC, nullptr);
        }
        if (stretched != DD_OK)
            return ERR_DEVICE_ERROR;
    }
    return ERR_NONE;
}

} // namespace

void DirectDrawRegister()
{
    DirectDrawOverlay* d = &Record;
    Overlay* p = &d->Host;
    d->DirectDraw = nullptr;
    // A run that fell back to drawing without an overlay took the Show slot away.
    p->Show = Show;
    p->LibHandle = LoadLibraryW(u"DDRAW.DLL");
    GetProc(&p->LibHandle, &d->DirectDrawCreateFn, u"DirectDrawCreate", 0);
    d->Caps.dwSize = sizeof(DDCAPS);

    if (p->LibHandle && d->DirectDrawCreateFn(nullptr, &d->DirectDraw, nullptr) == DD_OK && d->DirectDraw &&
        d->DirectDraw->Vtbl->GetCaps(d->DirectDraw, &d->Caps, nullptr) == DD_OK) {
        OvlInit(p, DRIVER_DIRECTDRAW.Class, OVL_KEEPS_LIBRARY, DRIVER_DIRECTDRAW.Priority);
        return;
    }
    if (d->DirectDraw) {
        d->DirectDraw->Vtbl->Release(d->DirectDraw);
        d->DirectDraw = nullptr;
    }
    if (p->LibHandle) {
        FreeLibrary(p->LibHandle);
        p->LibHandle = nullptr;
    }
}

void DirectDrawUnRegister()
{
    DirectDrawOverlay* d = &Record;
    // Surfaces a host left behind without Done go before the object that made them.
    Done(&d->Host);
    if (d->DirectDraw) {
        d->DirectDraw->Vtbl->Release(d->DirectDraw);
        // Unregistration may run again; the object must not be released twice.
        d->DirectDraw = nullptr;
    }
    OvlDone(&d->Host);
}
