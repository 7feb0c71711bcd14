// The display driver's escape codes through which it reports its frame memory, and the
// records it fills for them (ExtEscape on the screen context), declared by us.
#pragma once

#include "../host/types.h"

enum : int32_t {
    // Asks whether the escape code given as the 32-bit input is supported: above 0 when it is.
    ESCAPE_QUERY_SUPPORT = 8,
    // Fills a DisplayInfo whose Version the caller set to DISPLAY_INFO_VERSION.
    ESCAPE_DISPLAY_INFO = 0x20000,
    // Fills a FrameRecord.
    ESCAPE_FRAME_RECORD = 0x20001,
};

// Where the screen's pixels lie: screen pixel (x, y) is at Address + x * StrideX + y * StrideY.
struct FrameRecord {
    uint16_t Format; // pixel format code
    uint16_t Bits;   // bits per pixel
    void* Address;   // screen pixel (0, 0)
    int32_t StrideX; // bytes to the pixel on the right
    int32_t StrideY; // bytes to the pixel below
    int32_t PixelsX; // pixels per row
    int32_t PixelsY; // rows
};

constexpr int32_t DISPLAY_INFO_VERSION = 100;

// The display's description: memory whose lines run across the screen, top line first.
struct DisplayInfo {
    int32_t Version;
    void* Address;    // the frame memory
    int32_t Stride;   // bytes from one line to the next
    int32_t Width;
    int32_t Height;
    int32_t BitCount;
    uint32_t Flags;   // DISPLAY_INFO_... and the pixel format code in the low 16 bits
    uint32_t More[26];
};

enum : uint32_t {
    DISPLAY_INFO_LANDSCAPE = 0x8, // the memory is laid out for the screen turned
};

static_assert(offsetof(FrameRecord, Format) == 0);
static_assert(offsetof(FrameRecord, Bits) == 2);
static_assert(offsetof(DisplayInfo, Version) == 0);
#if OVL_POINTERS_32
static_assert(sizeof(FrameRecord) == 24);
static_assert(offsetof(FrameRecord, Address) == 4);
static_assert(offsetof(FrameRecord, StrideX) == 8);
static_assert(offsetof(FrameRecord, StrideY) == 12);
static_assert(offsetof(FrameRecord, PixelsX) == 16);
static_assert(offsetof(FrameRecord, PixelsY) == 20);
static_assert(sizeof(DisplayInfo) == 132);
static_assert(offsetof(DisplayInfo, Address) == 4);
static_assert(offsetof(DisplayInfo, Stride) == 8);
static_assert(offsetof(DisplayInfo, Width) == 12);
static_assert(offsetof(DisplayInfo, Height) == 16);
static_assert(offsetof(DisplayInfo, BitCount) == 20);
static_assert(offsetof(DisplayInfo, Flags) == 24);
#endif
