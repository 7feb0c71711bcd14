// The records the display hardware and its driver hand out, declared by the device from
// their documented byte offsets and independent of any program that reads them: the
// display driver's two escape replies and the LCD controller's frame descriptor. Fields
// holding addresses have their documented place only where pointers are 32 bits wide.
#pragma once

#include <cstddef>
#include <cstdint>

namespace device::hw {

// The escape codes of the display driver.
constexpr int32_t ESCAPE_QUERY_SUPPORT = 8;          // is the 32-bit escape code given supported?
constexpr int32_t ESCAPE_DISPLAY_INFO = 0x20000;     // fills a DisplayInfoRecord of version 100
constexpr int32_t ESCAPE_FRAME_RECORD = 0x20001;     // fills a RawFrameRecord
constexpr int32_t DISPLAY_INFO_VERSION = 100;

// Escape 0x20001: where screen pixel (x, y) lies, Address + x * StrideX + y * StrideY.
struct RawFrameRecord {
    uint16_t Format;  // 0: the pixel format code
    uint16_t Bits;    // 2: bits per pixel
    void* Address;    // 4: screen pixel (0, 0)
    int32_t StrideX;  // 8
    int32_t StrideY;  // 12
    int32_t PixelsX;  // 16: pixels per row
    int32_t PixelsY;  // 20: rows
};

// Escape 0x20000: the caller sets Version; the driver fills the next six words.
struct DisplayInfoRecord {
    int32_t Version;  // 0
    void* Address;    // 4: the frame memory
    int32_t Stride;   // 8: bytes from line to line
    int32_t Width;    // 12
    int32_t Height;   // 16
    int32_t BitCount; // 20
    uint32_t Flags;   // 24: 0x8 landscape, the pixel format code in the low 16 bits
    uint32_t Further[26];
};

// One frame descriptor of the LCD controller, 16 bytes in physical memory, aligned to 16.
struct LcdFrameDescriptor {
    uint32_t Next;    // 0: FDADR, the physical address of the next descriptor
    uint32_t Source;  // 4: FSADR, the physical address of the data
    uint32_t Id;      // 8: FIDR
    uint32_t Command; // 12: LDCMD, the length in bytes in its low 21 bits and the flag bits above
};

static_assert(offsetof(RawFrameRecord, Format) == 0);
static_assert(offsetof(RawFrameRecord, Bits) == 2);
static_assert(offsetof(DisplayInfoRecord, Version) == 0);
static_assert(sizeof(LcdFrameDescriptor) == 16);
static_assert(offsetof(LcdFrameDescriptor, Next) == 0);
static_assert(offsetof(LcdFrameDescriptor, Source) == 4);
static_assert(offsetof(LcdFrameDescriptor, Id) == 8);
static_assert(offsetof(LcdFrameDescriptor, Command) == 12);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(RawFrameRecord, Address) == 4);
static_assert(offsetof(RawFrameRecord, StrideX) == 8);
static_assert(offsetof(RawFrameRecord, StrideY) == 12);
static_assert(offsetof(RawFrameRecord, PixelsX) == 16);
static_assert(offsetof(RawFrameRecord, PixelsY) == 20);
static_assert(sizeof(RawFrameRecord) == 24);
static_assert(offsetof(DisplayInfoRecord, Address) == 4);
static_assert(offsetof(DisplayInfoRecord, Stride) == 8);
static_assert(offsetof(DisplayInfoRecord, Width) == 12);
static_assert(offsetof(DisplayInfoRecord, Height) == 16);
static_assert(offsetof(DisplayInfoRecord, BitCount) == 20);
static_assert(offsetof(DisplayInfoRecord, Flags) == 24);
static_assert(sizeof(DisplayInfoRecord) == 132);
#endif

} // namespace device::hw
