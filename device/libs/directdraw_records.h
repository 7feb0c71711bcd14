// The records and function tables of DDRAW.DLL, declared by the device from their documented
// byte offsets and slot numbers, independent of the programs that call the library: the
// capability record, the surface description with its pixel format, the overlay effects and
// colour key records, the result codes and flag values, and the COM-style objects whose
// first word points to their table. Fields and slots holding pointers have their documented
// places only where pointers are 32 bits wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../control/device.h"

namespace device::ddraw {

// The layouts here are a binary contract: the plug-in and the device read the same bytes, so
// fields and slots may not be reordered, resized or dropped. Members named Words or Unused with a
// number fill the gaps between those the device uses, the number being the byte offset or slot
// where the gap starts. Calls enter through the table an object points to, and the device's own
// records embed these objects as Com, whose address Find looks up. The assertions at the end stop
// the build when a place moves.
typedef int32_t HRESULT;

constexpr HRESULT DD_OK = 0;
// The error codes have the top bit set, so they are written unsigned and cast; as HRESULT they are
// negative, while success is 0.
constexpr HRESULT DDERR_SURFACELOST = int32_t(0x887601C2u);
constexpr HRESULT DDERR_NOTLOCKED = int32_t(0x88760248u);

// Surface description dwFlags.
constexpr DWORD DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                DDSD_PIXELFORMAT = 0x1000;
// Pixel format dwFlags.
constexpr DWORD DDPF_FOURCC = 0x4, DDPF_PALETTEINDEXED4 = 0x8, DDPF_PALETTEINDEXED8 = 0x20, DDPF_RGB = 0x40,
                DDPF_PALETTEINDEXED1 = 0x800, DDPF_PALETTEINDEXED2 = 0x1000;
// Surface capabilities.
constexpr DWORD DDSCAPS_OVERLAY = 0x80, DDSCAPS_PRIMARYSURFACE = 0x200, DDSCAPS_VIDEOMEMORY = 0x4000;
// These values belong to different calls. The cooperative level is compared whole, so DDSCL_NORMAL
// with any further bit is not accepted.
constexpr DWORD DDSCL_NORMAL = 0x8, DDLOCK_WAIT = 0x1, DDCKEY_DESTOVERLAY = 0x4, DDBLT_ASYNC = 0x200;
// Flags combine by OR: 0x4400 shows an overlay with destination keying. The same number means
// other things in other fields, 0x4000 also being DDSCAPS_VIDEOMEMORY and DDCAPS_OVERLAYSTRETCH,
// so a flag must be tested against its own field.
constexpr DWORD DDOVER_HIDE = 0x200, DDOVER_KEYDEST = 0x400, DDOVER_SHOW = 0x4000, DDOVER_DDFX = 0x80000,
                DDOVERFX_ARITHSTRETCHY = 0x1;
// The DDCAPS values go into dwCaps, the two DDFXCAPS values into dwFXCaps.
constexpr DWORD DDCAPS_ALIGNBOUNDARYDEST = 0x2, DDCAPS_ALIGNSIZEDEST = 0x4, DDCAPS_BLTSTRETCH = 0x200,
                DDCAPS_OVERLAYSTRETCH = 0x4000, DDCAPS_COLORKEY = 0x400000, DDFXCAPS_BLTARITHSTRETCHY = 0x20,
                DDFXCAPS_OVERLAYARITHSTRETCHY = 0x40000;

// Right and bottom lie just outside the area, so 0,0,320,240 is 320 wide and 240 high.
struct RECT {
    int32_t left, top, right, bottom;
};

// 316 bytes.
struct DDCAPS {
    DWORD dwSize;              // 0
    DWORD dwCaps;              // 4
    // Two words from byte 8 end at 16, where dwFXCaps must start.
    DWORD Words8[2];
    DWORD dwFXCaps;            // 16
    // 20 + 17 * 4 = 88, the place of the next named field.
    DWORD Words20[17];
    DWORD dwAlignBoundaryDest; // 88
    DWORD dwAlignSizeDest;     // 92
    DWORD Words96[10];
    DWORD dwMinOverlayStretch; // 136, thousandths
    // Zero where the hardware cannot stretch overlays; 1000 is the original size.
    DWORD dwMaxOverlayStretch; // 140
    // 144 + 43 * 4 = 316, which completes the record; GetCaps refuses a caller whose dwSize
    // differs.
    DWORD Words144[43];
};

// 32 bytes.
struct DDPIXELFORMAT {
    DWORD dwSize;            // 0
    // Tells which of the fields below count: dwFourCC with DDPF_FOURCC, the bit count and masks
    // with DDPF_RGB. The device's code tests DDPF_FOURCC first.
    DWORD dwFlags;           // 4
    DWORD dwFourCC;          // 8
    DWORD dwRGBBitCount;     // 12
    DWORD dwRBitMask;        // 16
    DWORD dwGBitMask;        // 20
    DWORD dwBBitMask;        // 24
    DWORD dwRGBAlphaBitMask; // 28
};

// 108 bytes where pointers are 32 bits wide.
struct DDSURFACEDESC {
    DWORD dwSize;    // 0
    // Marks the fields that hold something. CreateSurface reads ddsCaps only under DDSD_CAPS, for
    // example.
    DWORD dwFlags;   // 4
    // Height comes before width, which matters to anyone filling the record by position.
    DWORD dwHeight;  // 8
    DWORD dwWidth;   // 12
    // Signed, since rows may run upwards in memory.
    int32_t lPitch;  // 16
    DWORD Words20[4];
    // With 64-bit pointers this field moves to 40 for alignment and pushes the rest along: the
    // pixel format lands at 80, ddsCaps at 112, and the size grows to 120.
    void* lpSurface; // 36
    DWORD Words40[8];
    DDPIXELFORMAT ddpfPixelFormat; // 72
    DWORD ddsCaps;   // 104
};

// 56 bytes.
struct DDOVERLAYFX {
    DWORD dwSize; // 0
    // 4 + 11 * 4 = 48, the place of dwDDFX.
    DWORD Words4[11];
    DWORD dwDDFX; // 48
    DWORD Word52;
};

// A range of colour values from low to high; the device's surface record has room for one key
// value only.
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;  // 0
    DWORD dwColorSpaceHighValue; // 4
};

// Declared ahead because the tables take these types as arguments while the types themselves point
// to the tables.
struct IDirectDraw;
struct IDirectDrawSurface;
// One signature serves all filler slots, whatever arguments the real call has; NotImplemented
// reads none of them.
typedef HRESULT (*DDUnusedSlot)(void* self);

// The slots by number: QueryInterface 0, AddRef 1, Release 2, CreateSurface 6, GetCaps 11,
// GetDisplayMode 12, SetCooperativeLevel 20, of 23.
struct IDirectDrawVtbl {
    HRESULT (*QueryInterface)(IDirectDraw* self, const void* iid, void** object);
    DWORD (*AddRef)(IDirectDraw* self);
    DWORD (*Release)(IDirectDraw* self);
    // Slots 3 to 5. The array length sets the slot number of everything after it, so giving a slot
    // its own function means splitting the array without changing the total.
    DDUnusedSlot Unused3[3];
    HRESULT (*CreateSurface)(IDirectDraw* self, DDSURFACEDESC* desc, IDirectDrawSurface** surface, void* outer);
    DDUnusedSlot Unused7[4];
    HRESULT (*GetCaps)(IDirectDraw* self, DDCAPS* driverCaps, DDCAPS* emulationCaps);
    HRESULT (*GetDisplayMode)(IDirectDraw* self, DDSURFACEDESC* desc);
    DDUnusedSlot Unused13[7];
    HRESULT (*SetCooperativeLevel)(IDirectDraw* self, HWND window, DWORD flags);
    DDUnusedSlot Unused21[2];
};

// QueryInterface 0, AddRef 1, Release 2, Blt 5, GetSurfaceDesc 22, Lock 25, Restore 27,
// SetColorKey 29, Unlock 32, UpdateOverlay 33, of 36.
struct IDirectDrawSurfaceVtbl {
    HRESULT (*QueryInterface)(IDirectDrawSurface* self, const void* iid, void** object);
    DWORD (*AddRef)(IDirectDrawSurface* self);
    DWORD (*Release)(IDirectDrawSurface* self);
    DDUnusedSlot Unused3[2];
    HRESULT (*Blt)(IDirectDrawSurface* self, RECT* dst, IDirectDrawSurface* source, RECT* src, DWORD flags, void* fx);
    // Slots 6 to 21, which puts GetSurfaceDesc at 22.
    DDUnusedSlot Unused6[16];
    HRESULT (*GetSurfaceDesc)(IDirectDrawSurface* self, DDSURFACEDESC* desc);
    DDUnusedSlot Unused23[2];
    HRESULT (*Lock)(IDirectDrawSurface* self, RECT* area, DDSURFACEDESC* desc, DWORD flags, void* event);
    // A single slot rather than an array, so the table's initialiser gives it one function.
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

// The object is nothing but its table pointer. The caller fetches a function from the table and
// passes the object back as self, and that address is all the device has to find its record.
struct IDirectDraw {
    const IDirectDrawVtbl* Vtbl;
};
struct IDirectDrawSurface {
    const IDirectDrawSurfaceVtbl* Vtbl;
};

// These records hold no pointers, apart from DDSURFACEDESC, of which only the fields before
// lpSurface are checked here, so the numbers hold at any pointer width.
static_assert(sizeof(RECT) == 16);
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
static_assert(offsetof(DDSURFACEDESC, dwSize) == 0);
static_assert(offsetof(DDSURFACEDESC, dwFlags) == 4);
static_assert(offsetof(DDSURFACEDESC, dwHeight) == 8);
static_assert(offsetof(DDSURFACEDESC, dwWidth) == 12);
static_assert(offsetof(DDSURFACEDESC, lPitch) == 16);
static_assert(sizeof(DDOVERLAYFX) == 56);
static_assert(offsetof(DDOVERLAYFX, dwSize) == 0);
static_assert(offsetof(DDOVERLAYFX, dwDDFX) == 48);
static_assert(sizeof(DDCOLORKEY) == 8);
static_assert(offsetof(DDCOLORKEY, dwColorSpaceHighValue) == 4);

// Counting in pointer sizes makes the slot checks independent of the build: CreateSurface is at
// byte 24 with 32-bit pointers and at 48 with 64-bit ones.
constexpr size_t SLOT = sizeof(void*);
static_assert(offsetof(IDirectDrawVtbl, Release) == 2 * SLOT);
static_assert(offsetof(IDirectDrawVtbl, CreateSurface) == 6 * SLOT);
static_assert(offsetof(IDirectDrawVtbl, GetCaps) == 11 * SLOT);
static_assert(offsetof(IDirectDrawVtbl, GetDisplayMode) == 12 * SLOT);
static_assert(offsetof(IDirectDrawVtbl, SetCooperativeLevel) == 20 * SLOT);
static_assert(sizeof(IDirectDrawVtbl) == 23 * SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, Blt) == 5 * SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, GetSurfaceDesc) == 22 * SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, Lock) == 25 * SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, Restore) == 27 * SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, SetColorKey) == 29 * SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, Unlock) == 32 * SLOT);
static_assert(offsetof(IDirectDrawSurfaceVtbl, UpdateOverlay) == 33 * SLOT);
static_assert(sizeof(IDirectDrawSurfaceVtbl) == 36 * SLOT);
#if UINTPTR_MAX == 0xFFFFFFFFu
// From lpSurface on, the places depend on the pointer width, so they are checked in 32-bit builds
// alone. The nested ones add up from the format's start: 72 + 8 = 80 for the FourCC, 72 + 24 = 96
// for the blue mask.
static_assert(offsetof(DDSURFACEDESC, lpSurface) == 36);
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat) == 72);
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat.dwFourCC) == 80);
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat.dwBBitMask) == 96);
static_assert(offsetof(DDSURFACEDESC, ddsCaps) == 104);
static_assert(sizeof(DDSURFACEDESC) == 108);
#endif

} // namespace device::ddraw
