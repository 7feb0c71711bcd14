// The records the plug-in shares with the host framework. The host reads and writes them at
// fixed byte offsets with 32-bit pointers; every documented offset is checked below whenever
// pointers are 32 bits wide. Words named Host... belong to the host: drivers leave them alone.
#pragma once

#include "types.h"

// Orientation bits, used alike in formats and effects.
enum : uint32_t {
    ORIENT_SWAP_XY = 0x1,
    ORIENT_MIRROR_X = 0x2,
    ORIENT_MIRROR_Y = 0x4,
};

// Flags of a PixelFormat.
enum : uint32_t {
    PF_FOURCC = 0x01,
    PF_PALETTE = 0x02,
    PF_RGB = 0x04,
    PF_INVERTED = 0x20,
    PF_HALF_LINES = 0x100, // the Game API driver's Lock halves the top and height it passes on
    PF_ALIGNED16 = 0x400,
};

struct Rect {
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;

    bool operator==(const Rect&) const = default;
};

struct PixelFormat {
    uint32_t Flags;
    uint32_t FourCC; // video format code when PF_FOURCC is set
    uint32_t BitCount;
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    const uint32_t* Palette; // 0x00BBGGRR entries of a palettised format
};

struct VideoFormat {
    uint32_t Orientation;
    int32_t Aspect; // 16.16; drivers write 0x10000
    uint32_t Host8[5];
    int32_t Width; // along the memory's own axes when ORIENT_SWAP_XY is set
    int32_t Height;
    int32_t Pitch;
    PixelFormat Pixel;
};

// The effects record: scaling and orientation asked of a picture.
struct BlitFx {
    uint32_t Flags;
    int32_t ScaleX; // 16.16, 0x10000 = 1.0
    int32_t ScaleY;
    uint32_t Host3[3];
    uint32_t Orientation;
    uint32_t Host7[3];
};

// Four plane pointers; single-plane formats use only the first.
typedef void* Planes[4];

// One parameter row of a node's definition table.
struct ParamDef {
    int32_t Id; // -1 ends a table
    uint32_t Type;
    uint32_t Flags;
    uint32_t Zero[5];
};

enum : uint32_t {
    TYPE_BOOL = 1,
    TYPE_INT = 2,
    TYPE_STRING = 4,
};

// The Flags values in use. Bit PARAM_READONLY is set exactly on the parameters a node
// answers in Get only.
enum : uint32_t {
    PARAM_READONLY = 0x1,
    PARAM_SETTING = 0x2,         // a setting of the subtitle node
    PARAM_REPORTED = 0x7,        // a count the driver only reports
    PARAM_REPORTED_WORD = 0x807, // an address or a set of format flags the driver only reports
    PARAM_REBUILDS = 0x402,      // Set changes it; the driver then rebuilds its buffers or re-runs Update
};

// Head of a constant node definition table; the ParamDef rows follow it in memory, ended by
// a row with Id -1. Declare tables with NodeDefTable so that head and rows stay together.
struct NodeDef {
    FourCC Class;
    uint32_t Fifteen; // 15 in every table
    uint32_t Zero[6];
};

template <size_t N> struct NodeDefTable {
    NodeDef Head;
    ParamDef Rows[N + 1];
};

inline const ParamDef* NodeDefRows(const NodeDef* def)
{
    return reinterpret_cast<const ParamDef*>(def + 1);
}

constexpr NodeDef MakeNodeDef(FourCC cls) { return NodeDef{cls, 15, {}}; }
constexpr ParamDef MakeParamDef(int32_t id, uint32_t type, uint32_t flags)
{
    return ParamDef{id, type, flags, {}};
}
constexpr ParamDef PARAM_END = {-1, 0, 0, {}};

// A host node. Every node record, an Overlay too, starts with these three slots, which the
// host calls by position.
struct Node;
// Describes the index-th parameter into a 32-byte ParamDef row; 0 or an error.
typedef int32_t (*NodeEnumFn)(Node* node, int32_t index, ParamDef* info);
// Reads parameter id into data (size bytes); 0 or an error.
typedef int32_t (*NodeGetFn)(Node* node, int32_t id, void* data, int32_t size);
// Changes parameter id from data (size bytes); 0 or an error.
typedef int32_t (*NodeSetFn)(Node* node, int32_t id, const void* data, int32_t size);

struct Node {
    NodeEnumFn Enum;
    NodeGetFn Get;
    NodeSetFn Set;
};

struct Overlay;

// The driver's callback slots. All take the record first and return 0 or a negative ERR_
// code; a null slot means the host's default applies.
//  Init: binds the display, fills OutFormat (orientation, aspect 0x10000, size, pitch, pixel
//        format), sets OutputCaps/OutputHints.
//  Done: releases what Init acquired; the host ignores the result.
//  Blit: draws one picture; source and previous are Planes in InFormat (previous may be
//        null) and are passed on to BlitImage.
//  Update: recomputes SourceRect, TargetRect, PhysTargetRect and Blitter from InFormat,
//        OutFormat, ViewRect and Effects. Default: OvlUpdateAlign.
//  Show: called after Shown changed.
//  Reset: re-reads the display configuration and rebuilds the driver's state.
//  WindowChanged: the host's video window (Window) changed.
//  Lock: writes the address of pixel (0, 0) of OutFormat into planes[0] and makes the
//        memory writable. The third value is read by the Game API driver only.
//  Unlock: ends the access begun by Lock.
typedef int32_t (*OvlInitFn)(Overlay*);
typedef int32_t (*OvlDoneFn)(Overlay*);
typedef int32_t (*OvlBlitFn)(Overlay*, const Planes source, const Planes previous);
typedef int32_t (*OvlUpdateFn)(Overlay*);
typedef int32_t (*OvlShowFn)(Overlay*);
typedef int32_t (*OvlResetFn)(Overlay*);
typedef int32_t (*OvlWindowChangedFn)(Overlay*, int32_t value);
typedef int32_t (*OvlLockFn)(Overlay*, Planes planes, int32_t value);
typedef int32_t (*OvlUnlockFn)(Overlay*);
typedef void (*OvlUnusedFn)();

typedef struct Blitter* BlitHandle;

// The host part of a driver record. A driver's record is a struct whose first member is an
// Overlay, followed by the driver's own fields.
struct Overlay {
    NodeEnumFn Enum; // host: the default enumeration, set by OvlInit
    NodeGetFn Get;
    NodeSetFn Set;
    OvlInitFn Init;
    OvlDoneFn Done;
    OvlBlitFn Blit;
    OvlUpdateFn Update;
    OvlShowFn Show;
    OvlUnusedFn Unused; // always null
    OvlResetFn Reset;
    OvlWindowChangedFn WindowChanged;
    OvlLockFn Lock;
    OvlUnlockFn Unlock;
    uint32_t Host52;
    const NodeDef* ParamTable;
    uint32_t OutputCaps;
    uint32_t OutputHints;
    int32_t BlitParam;
    VideoFormat OutFormat;
    FourCC ClassCode;
    HWND Window;
    uint32_t Host148;
    int32_t HwOverlay;
    uint32_t Host156;
    int32_t Active;
    uint32_t Host164[3];
    int32_t NeedsRedraw;
    uint32_t Host180[3];
    int32_t Shown;
    uint32_t AppliedOrientation;
    uint32_t Host200;
    int32_t FrameTime; // Tick units; below 1000 marks the start of a playback
    uint32_t Host208;
    int32_t KeyColor; // 0x00BBGGRR, -1 = none
    VideoFormat InFormat;
    uint32_t Host284[17];
    BlitHandle Blitter;
    Rect ViewRect;
    Rect SourceRect;
    Rect TargetRect;
    Rect PhysTargetRect;
    BlitFx Effects;
    uint32_t Host460[15];
    HMODULE LibHandle;
};

// OutputCaps and OutputHints bits the drivers store.
enum : uint32_t {
    CAPS_DIRECT = 0x04,
    CAPS_ROTATED = 0x10,
    HINTS_SYSTEM_BUFFER = 0x20,
};

// A record may be cloned by copying the host part and three private words.
constexpr size_t OVERLAY_CLONE_SIZE = sizeof(Overlay) + 3 * sizeof(uint32_t);

static_assert(sizeof(Rect) == 16);
static_assert(sizeof(BlitFx) == 40);
static_assert(offsetof(BlitFx, Orientation) == 24);
static_assert(sizeof(ParamDef) == 32);
static_assert(sizeof(NodeDef) == 32);
static_assert(sizeof(NodeDefTable<2>) == 32 + 3 * 32);
static_assert(offsetof(PixelFormat, Palette) == 24);
static_assert(offsetof(VideoFormat, Width) == 28);
static_assert(offsetof(VideoFormat, Pitch) == 36);
static_assert(offsetof(VideoFormat, Pixel) == 40);

#if OVL_POINTERS_32
static_assert(sizeof(Planes) == 16);
static_assert(sizeof(PixelFormat) == 28);
static_assert(sizeof(VideoFormat) == 68);
static_assert(sizeof(Node) == 12);
static_assert(offsetof(Overlay, Get) == 4);
static_assert(offsetof(Overlay, Set) == 8);
static_assert(offsetof(Overlay, Init) == 12);
static_assert(offsetof(Overlay, Done) == 16);
static_assert(offsetof(Overlay, Blit) == 20);
static_assert(offsetof(Overlay, Update) == 24);
static_assert(offsetof(Overlay, Show) == 28);
static_assert(offsetof(Overlay, Unused) == 32);
static_assert(offsetof(Overlay, Reset) == 36);
static_assert(offsetof(Overlay, WindowChanged) == 40);
static_assert(offsetof(Overlay, Lock) == 44);
static_assert(offsetof(Overlay, Unlock) == 48);
static_assert(offsetof(Overlay, ParamTable) == 56);
static_assert(offsetof(Overlay, OutputCaps) == 60);
static_assert(offsetof(Overlay, OutputHints) == 64);
static_assert(offsetof(Overlay, BlitParam) == 68);
static_assert(offsetof(Overlay, OutFormat) == 72);
static_assert(offsetof(Overlay, ClassCode) == 140);
static_assert(offsetof(Overlay, Window) == 144);
static_assert(offsetof(Overlay, Host148) == 148);
static_assert(offsetof(Overlay, HwOverlay) == 152);
static_assert(offsetof(Overlay, Active) == 160);
static_assert(offsetof(Overlay, NeedsRedraw) == 176);
static_assert(offsetof(Overlay, Shown) == 192);
static_assert(offsetof(Overlay, AppliedOrientation) == 196);
static_assert(offsetof(Overlay, FrameTime) == 204);
static_assert(offsetof(Overlay, KeyColor) == 212);
static_assert(offsetof(Overlay, InFormat) == 216);
static_assert(offsetof(Overlay, Host284) == 284);
static_assert(offsetof(Overlay, Blitter) == 352);
static_assert(offsetof(Overlay, ViewRect) == 356);
static_assert(offsetof(Overlay, SourceRect) == 372);
static_assert(offsetof(Overlay, TargetRect) == 388);
static_assert(offsetof(Overlay, PhysTargetRect) == 404);
static_assert(offsetof(Overlay, Effects) == 420);
static_assert(offsetof(Overlay, Host460) == 460);
static_assert(offsetof(Overlay, LibHandle) == 520);
static_assert(sizeof(Overlay) == 524);
static_assert(OVERLAY_CLONE_SIZE == 536);
#endif
