// The DirectDraw subset the plug-in calls, declared by us: the library's entry point, the
// capability, surface description and overlay effect records, and the function tables of
// the DirectDraw object and its surfaces. The objects are COM-style: the first word of an
// object points to its table, and every method takes the object first. Slots the plug-in
// does not call are kept as placeholders so that the used ones sit at their fixed numbers.
#pragma once

#include "gdi.h"

typedef int32_t HRESULT;

enum : HRESULT {
    DD_OK = 0,
    DDERR_SURFACELOST = int32_t(0x887601C2u),
};

// dwFlags of a surface description: which fields are valid.
enum : DWORD {
    DDSD_CAPS = 0x1,
    DDSD_HEIGHT = 0x2,
    DDSD_WIDTH = 0x4,
    DDSD_PIXELFORMAT = 0x1000,
};

// dwFlags of a pixel format.
enum : DWORD {
    DDPF_FOURCC = 0x4,
    DDPF_PALETTEINDEXED4 = 0x8,
    DDPF_PALETTEINDEXED8 = 0x20,
    DDPF_RGB = 0x40,
    DDPF_PALETTEINDEXED1 = 0x800,
    DDPF_PALETTEINDEXED2 = 0x1000,
};

// Surface capabilities.
enum : DWORD {
    DDSCAPS_OVERLAY = 0x80,
    DDSCAPS_PRIMARYSURFACE = 0x200,
    DDSCAPS_VIDEOMEMORY = 0x4000,
};

enum : DWORD {
    DDSCL_NORMAL = 0x8,     // SetCooperativeLevel
    DDLOCK_WAIT = 0x1,      // Lock
    DDCKEY_DESTOVERLAY = 0x4, // SetColorKey: the key of the surface an overlay is shown on
    DDBLT_ASYNC = 0x200,    // Blt
};

// UpdateOverlay flags and the effect bit of its record.
enum : DWORD {
    DDOVER_HIDE = 0x200,
    DDOVER_KEYDEST = 0x400,
    DDOVER_SHOW = 0x4000,
    DDOVER_DDFX = 0x80000,
    DDOVERFX_ARITHSTRETCHY = 0x1,
};

// Capability bits of DDCAPS.dwCaps and dwFXCaps.
enum : DWORD {
    DDCAPS_ALIGNBOUNDARYDEST = 0x2,
    DDCAPS_ALIGNSIZEDEST = 0x4,
    DDCAPS_BLTSTRETCH = 0x200,
    DDCAPS_OVERLAYSTRETCH = 0x4000,
    DDCAPS_COLORKEY = 0x400000,
    DDFXCAPS_BLTARITHSTRETCHY = 0x20,
    DDFXCAPS_OVERLAYARITHSTRETCHY = 0x40000,
};

// What the display hardware can do. Stretch factors are in thousandths.
struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD Reserved8[2];
    DWORD dwFXCaps;
    DWORD Reserved20[17];
    DWORD dwAlignBoundaryDest; // destination x of an overlay: a multiple of this
    DWORD dwAlignSizeDest;     // destination width of an overlay: a multiple of this
    DWORD Reserved96[10];
    DWORD dwMinOverlayStretch;
    DWORD dwMaxOverlayStretch;
    DWORD Reserved144[43];
};

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};

struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    int32_t lPitch;
    DWORD Reserved20[4];
    void* lpSurface; // set by Lock
    DWORD Reserved40[8];
    DDPIXELFORMAT ddpfPixelFormat;
    DWORD ddsCaps;
};

struct DDOVERLAYFX {
    DWORD dwSize;
    DWORD Reserved4[11];
    DWORD dwDDFX;
    DWORD Reserved52;
};

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct IDirectDraw;
struct IDirectDrawSurface;

// A slot the plug-in never calls.
typedef HRESULT (*DDUnusedSlot)(void* self);

struct IDirectDrawVtbl {
    HRESULT (*QueryInterface)(IDirectDraw* self, const void* iid, void** object);
    DWORD (*AddRef)(IDirectDraw* self);
    DWORD (*Release)(IDirectDraw* self);
    DDUnusedSlot Unused3[3];
    HRESULT (*CreateSurface)(IDirectDraw* self, DDSURFACEDESC* desc, IDirectDrawSurface** surface, void* outer);
    DDUnusedSlot Unused7[4];
    HRESULT (*GetCaps)(IDirectDraw* self, DDCAPS* driverCaps, DDCAPS* emulationCaps);
    HRESULT (*GetDisplayMode)(IDirectDraw* self, DDSURFACEDESC* desc);
    DDUnusedSlot Unused13[7];
    HRESULT (*SetCooperativeLevel)(IDirectDraw* self, HWND window, DWORD flags);
    DDUnusedSlot Unused21[2];
};

struct IDirectDrawSurfaceVtbl {
    HRESULT (*QueryInterface)(IDirectDrawSurface* self, const void* iid, void** object);
    DWORD (*AddRef)(IDirectDrawSurface* self);
    DWORD (*Release)(IDirectDrawSurface* self);
    DDUnusedSlot Unused3[2];
    HRESULT (*Blt)(IDirectDrawSurface* self, RECT* dst, IDirectDrawSurface* source, RECT* src, DWORD flags,
                   void* fx);
    DDUnusedSlot Unused6[16];
    HRESULT (*GetSurfaceDesc)(IDirectDrawSurface* self, DDSURFACEDESC* desc);
    DDUnusedSlot Unused23[2];
    HRESULT (*Lock)(IDirectDrawSurface* self, RECT* area, DDSURFACEDESC* desc, DWORD flags, HANDLE event);
    DDUnusedSlot Unused26;
    HRESULT (*Restore)(IDirectDrawSurface* self);
    DDUnusedSlot Unused28;
    HRESULT (*SetColorKey)(IDirectDrawSurface* self, DWORD flags, DDCOLORKEY* key);
    DDUnusedSlot Unused30[2];
    HRESULT (*Unlock)(IDirectDrawSurface* self, void* area);
    HRESULT (*UpdateOverlay)(IDirectDrawSurface* self, RECT* src, IDirectDrawSurface* dstSurface, RECT* dst,
                             DWORD flags, DDOVERLAYFX* fx);
    DDUnusedSlot Unused34[2];
};

struct IDirectDraw {
    const IDirectDrawVtbl* Vtbl;
};
struct IDirectDrawSurface {
    const IDirectDrawSurfaceVtbl* Vtbl;
};

// DDRAW.DLL's entry point: guid null for the display's own driver; outer must be null.
typedef HRESULT (*DirectDrawCreateProc)(void* guid, IDirectDraw** object, void* outer);

constexpr size_t DD_SLOT = sizeof(void*);
static_assert(offsetof(IDirectDrawVtbl, Release) == 2 * DD_SLOT);
static_assert(offsetof(IDirectDrawVtbl, CreateSurface) == 6 * DD_SLOT);
static_assert(offsetof(IDirectDrawVtbl, GetCaps) == 11 * DD_SLOT);
static_assert(offsetof(IDirectDrawVtbl, GetDisplayMode) == 12 * DD_SLOT);
static_assert(offsetof(IDirectDrawVtbl, SetCooperativeLevel) == 20 * DD_SLOT);
static_assert(sizeof(IDirectDrawVtbl) == 23 * DD_SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, Release) == 2 * DD_SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, Blt) == 5 * DD_SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, GetSurfaceDesc) == 22 * DD_SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, Lock) == 25 * DD_SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, Restore) == 27 * DD_SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, SetColorKey) == 29 * DD_SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, Unlock) == 32 * DD_SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, UpdateOverlay) == 33 * DD_SLOT);
static_assert(sizeof(IDirectDrawSurfaceVtbl) == 36 * DD_SLOT);

static_assert(sizeof(DDCAPS) == 316);
static_assert(offsetof(DDCAPS, dwSize) == 0);
static_assert(offsetof(DDCAPS, dwCaps) == 4);
static_assert(offsetof(DDCAPS, dwFXCaps) == 16);
static_assert(offsetof(DDCAPS, dwAlignBoundaryDest) == 88);
static_assert(offsetof(DDCAPS, dwAlignSizeDest) == 92);
static_assert(offsetof(DDCAPS, dwMinOverlayStretch) == 136);
static_assert(offsetof(DDCAPS, dwMaxOverlayStretch) == 140);
static_assert(sizeof(DDPIXELFORMAT) == 32);
static_assert(offsetof(DDPIXELFORMAT, dwSize) == 0);
static_assert(offsetof(DDPIXELFORMAT, dwFlags) == 4);
static_assert(offsetof(DDPIXELFORMAT, dwFourCC) == 8);
static_assert(offsetof(DDPIXELFORMAT, dwRGBBitCount) == 12);
static_assert(offsetof(DDPIXELFORMAT, dwRBitMask) == 16);
static_assert(offsetof(DDPIXELFORMAT, dwGBitMask) == 20);
static_assert(offsetof(DDPIXELFORMAT, dwBBitMask) == 24);
static_assert(sizeof(DDOVERLAYFX) == 56);
static_assert(offsetof(DDOVERLAYFX, dwDDFX) == 48);
static_assert(sizeof(DDCOLORKEY) == 8);
static_assert(offsetof(DDSURFACEDESC, dwSize) == 0);
static_assert(offsetof(DDSURFACEDESC, dwFlags) == 4);
static_assert(offsetof(DDSURFACEDESC, dwHeight) == 8);
static_assert(offsetof(DDSURFACEDESC, dwWidth) == 12);
static_assert(offsetof(DDSURFACEDESC, lPitch) == 16);
static_assert(offsetof(DDOVERLAYFX, dwSize) == 0);
static_assert(offsetof(DDCOLORKEY, dwColorSpaceHighValue) == 4);

#if OVL_POINTERS_32
static_assert(offsetof(DDSURFACEDESC, lpSurface) == 36);
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat) == 72);
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat.dwFourCC) == 80);
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat.dwBBitMask) == 96);
static_assert(offsetof(DDSURFACEDESC, ddsCaps) == 104);
static_assert(sizeof(DDSURFACEDESC) == 108);
static_assert(offsetof(IDirectDrawSurfaceVtbl, UpdateOverlay) == 132);
#endif
