// The host framework's services as the plug-in calls them. Each declaration carries its
// contract; the emulated handheld (device/host) implements them.
#pragma once

#include "records.h"

// The interface version the host passes to DLLRegister.
constexpr int32_t HOST_VERSION = 272;

// Platform query ids and the answers the plug-in compares against.
enum : int32_t {
    QP_MODEL = 18,   // 35: the one model whose Game API output ranks lower
    QP_CAPS = 19,    // the QP_CAPS_ bits below
    QP_VERSION = 25, // compared against 420
    QP_TYPE = 26,    // 2: the Game API is tried before the raw frame buffer
};

enum : uint32_t {
    QP_CAPS_RGB565_AS_444 = 0x20, // a display reported as 5-6-5 shows 4-4-4 colour
    QP_CAPS_LANDSCAPE_ROTATE = 0x80,
    QP_CAPS_PORTRAIT_ROTATE = 0x40,
    QP_CAPS_XSCALE = 0x1000,
};

// An entry of a block list describing DMA-readable memory.
struct PhysBlock {
    uint32_t Address; // physical address
    uint32_t Length;  // bytes
    uint32_t Host;    // the host's own word
};
static_assert(sizeof(PhysBlock) == 12);

typedef struct Stream* StreamHandle;

// The host's blitter record keeps these 32-bit words at fixed byte offsets, in every build.
enum : size_t {
    BLITTER_OUT_PITCH = 76,      // bytes from one output line to the next
    BLITTER_OUT_BIT_COUNT = 328, // bits per output pixel
    BLITTER_SWAP_XY = 352,       // non-zero when the blit exchanges x and y
};
inline int32_t BlitterWord(BlitHandle blitter, size_t offset)
{
    int32_t v;
    __builtin_memcpy(&v, reinterpret_cast<const unsigned char*>(blitter) + offset, sizeof v);
    return v;
}

OVL_EXTERN_C {

// ---- Nodes ----

// Zeroes the first size bytes of node and fills its three slots.
void NodeFill(Node* node, int32_t size, NodeEnumFn enumFn, NodeGetFn getFn, NodeSetFn setFn);
// Registers a plain node under the class it answers for parameter 1; 0 or an error.
int32_t NodeRegister(Node* node, int32_t priority);
// Withdraws a node; 0, or ERR_INVALID_PARAM when it was not registered.
int32_t NodeUnRegister(Node* node);
// The registered node (plain node or overlay) of a class, or null.
Node* NodeFind(FourCC cls);
// Tells the user: number is a message number or an error code of class cls.
void NodeError(Node* node, FourCC cls, int32_t number);
// Describes the *index-th parameter over nodeParams, flowParams and def (each may be null),
// in that order, into info; *index is lowered by the rows passed over. 0, or
// ERR_INVALID_PARAM past the last row.
int32_t NodeEnumType(int32_t* index, ParamDef* info, const NodeDef* nodeParams,
                     const NodeDef* flowParams, const NodeDef* def, const void* reserved);
// The host's parameter tables common to every node and to every flow node.
extern const NodeDef* const NodeParams;
extern const NodeDef* const FlowParams;

// Parameter ids answered by every node.
enum : int32_t {
    NODE_CLASS = 1, // FourCC, size 4
    OVL_ACTIVE = 5, // stored in Active by OvlSet
    PLAY_SOURCE = 42, // 'PLAY' node: the node of the media being played, size of a pointer
};

// ---- Overlays ----

// The flag of OvlInit.
enum : int32_t {
    OVL_NO_LIBRARY = 0,
    OVL_KEEPS_LIBRARY = 1, // the record keeps a loaded library in LibHandle
};
// Registers a driver record under cls: sets ClassCode and the host's Enum. 0 or an error.
int32_t OvlInit(Overlay* overlay, FourCC cls, int32_t flag, int32_t priority);
// Ends the host's use of the record, registered or not; frees the module in LibHandle and
// clears it.
void OvlDone(Overlay* overlay);
// The default Get and Set: NODE_CLASS, OVL_ACTIVE and the host's own ids.
int32_t OvlGet(Overlay* overlay, int32_t id, void* data, int32_t size);
int32_t OvlSet(Overlay* overlay, int32_t id, const void* data, int32_t size);
// The default Update: PhysTargetRect = ViewRect in OutFormat's memory (VirtToPhy),
// SourceRect = the whole InFormat picture; AnyAlign fits the source into it (axes as the
// whole blit turns them, no alignment, scales 1/65536 to 1024); Blitter = a new blitter
// from InFormat to OutFormat under Effects (the old one released), BlitAlign'ed to both
// rectangles; TargetRect = PhysTargetRect on the screen (PhyToVirt). While Shown, a target
// that moved invalidates the old TargetRect (kind 0) and ViewRect (kind 1) and validates the
// new one. 0, or ERR_NOT_SUPPORTED when no blitter serves the formats (Blitter null).
int32_t OvlUpdateAlign(Overlay* overlay);
// Makes OutFormat follow the screen's current orientation (mode 0 or 1).
void OvlAdjustOrientation(Overlay* overlay, int32_t mode);
// Marks rect (virtual screen coordinates) to be repainted; the last argument selects
// the host's repaint kind (0 or 1).
void OvlInvalidate(Overlay* overlay, const Rect* rect, int32_t kind);
// Marks rect as covered by the picture.
void OvlValidate(Overlay* overlay, const Rect* rect);

// ---- Platform ----

int32_t QueryPlatform(int32_t id);
// Fills format with the screen's format as the desktop sees it.
void QueryDesktop(VideoFormat* format);
// Non-zero once after the screen's orientation changed.
BOOL IsOrientationChanged();
// The device's system folder, ending in a path separator.
const tchar_t* GetSystemPath();
// Fetches export name of *module into *entry (a function pointer's address). A missing
// required entry (optional 0) frees *module and clears it. Non-zero when *entry is set.
BOOL GetProc(HMODULE* module, void* entry, const tchar_t* name, BOOL optional);
// Switches the processor's access mode; the previous mode.
int32_t KernelMode(int32_t on);

// ---- Memory ----

void* Alloc(size_t size);
void Free(void* p);
void* Alloc16(size_t size); // 16-byte aligned
void Free16(void* p);
// DMA-readable memory of size bytes; its physical blocks go to blocks (room for count).
void* PhyMemAlloc(size_t size, PhysBlock* blocks, int32_t* count);
void PhyMemFree(void* p, PhysBlock* blocks, int32_t count);
// Maps physical memory into the address space; null when it is not memory.
void* PhyMemBegin(uint32_t address, uint32_t size, int32_t cached);
void* PhyMemBeginEx(PhysBlock* blocks, int32_t count, int32_t cached);
void PhyMemEnd(void* virt);

// ---- Frame buffer ----

// Fills format with the display frame buffer's and returns its address, or null when the
// host cannot locate it.
void* LockFrameBuffer(VideoFormat* format);
int32_t UnlockFrameBuffer(); // 0, or ERR_INVALID_PARAM when nothing was locked

// ---- Streams ----

// Opens an existing file for reading (mode 0); null when it cannot be opened. Names are
// resolved without regard to case.
StreamHandle StreamOpen(const tchar_t* path, int32_t mode);
// Moves by offset from the start (0), the current position (1) or the end (2); the new
// position, or -1.
int32_t StreamSeek(StreamHandle stream, int32_t offset, int32_t origin);
// Reads up to size bytes; the count read, or -1.
int32_t StreamRead(StreamHandle stream, void* data, int32_t size);
void StreamClose(StreamHandle stream);

// ---- Strings ----

// Copies at most count wide characters of src, always ending dst with a 0 within count.
void TcsNCpy(tchar_t* dst, const tchar_t* src, size_t count);

// ---- Geometry ----
// A format's memory holds Width x Height pixels along its own axes, x along a line and y
// from line to line: its physical coordinates. The screen as the user sees it has virtual
// coordinates. A format's Orientation maps virtual to physical: ORIENT_SWAP_XY first
// exchanges x and y (the screen is then Height wide and Width high), then ORIENT_MIRROR_X
// counts x from the line's far end (x' = Width - 1 - x) and ORIENT_MIRROR_Y y from the last
// line, both along the memory's axes.
// An effect's Orientation (BlitFx) turns a picture the same way, the picture as its source
// shows it standing for the virtual side and the picture as shown for the physical side: a
// quarter turn clockwise is ORIENT_SWAP_XY | ORIENT_MIRROR_X, counter-clockwise
// ORIENT_SWAP_XY | ORIENT_MIRROR_Y, a half turn ORIENT_MIRROR_X | ORIENT_MIRROR_Y. A blit
// turns by all three in a row: from its source's memory back to the picture (the inverse of
// the source format's Orientation), by the effect, into the output's memory (the output
// format's Orientation). ScaleX and ScaleY of an effect are 16.16 factors along the
// source's own x and y; 0 or less asks for the picture as large as fits.

// VirtToPhy: *phy = the virtual rectangle *virt in format's memory: with ORIENT_SWAP_XY x
// and y, and width and height, are exchanged; then a mirrored axis is counted from the
// other end (x = Width - x - width, y = Height - y - height). A null virt is the whole
// memory, (0, 0, Width, Height). Nothing is clipped. A null format copies the rectangle.
void VirtToPhy(const Rect* virt, Rect* phy, const VideoFormat* format);
// PhyToVirt: the exact inverse of VirtToPhy; a null phy gives the whole screen as seen,
// (0, 0, Height, Width) for a format with ORIENT_SWAP_XY.
void PhyToVirt(const Rect* phy, Rect* virt, const VideoFormat* format);
// AnyAlign fits a picture into an area. *target (in) is the area the picture may cover, in
// the output's physical coordinates; *source (in) the part of the picture available, in the
// source's physical coordinates. fx (null: fit, axes not exchanged): with ORIENT_SWAP_XY in
// its Orientation the source's x runs along the target's y (the mirror bits do not matter
// here); ScaleX and ScaleY as above, the picture fitted into the area at one factor for
// both axes (its aspect kept) when either is 0 or less. Each factor is then held within
// minScale .. maxScale (16.16; a bound of 0 or less is none).
// On return *target is where the picture lands: centred in the area, its width and height
// rounded down to multiples of sizeAlign, its x and y moved to multiples of posAlign
// (alignments of 1 or less are none), never beyond the area. Where the scaled picture would
// overflow the area, *source is cut to its middle part that fills it. An empty target or
// source gives a target of width and height 0.
void AnyAlign(Rect* target, Rect* source, const BlitFx* fx, int32_t sizeAlign, int32_t posAlign,
              int32_t minScale, int32_t maxScale);
// Non-zero when both rectangles are equal (or both null).
BOOL EqRect(const Rect* a, const Rect* b);
// Exchanges *a and *b.
void SwapInt(int32_t* a, int32_t* b);

// ---- Pixel formats ----
// YUV FourCC codes: planar "I420" and "IYUV" (Y, U, V planes, 4:2:0), "YV12" (Y, V, U,
// 4:2:0), "YV16" (Y, V, U, 4:2:2), "YVU9" (Y, V, U, 4:1:0); packed 4:2:2 "YUY2", "YUNV",
// "V422", "YUYV" (bytes Y0 U Y1 V), "YVYU" (Y0 V Y1 U), "UYVY", "Y422", "UYNV" (U Y0 V Y1).
// YUV values are studio-range BT.601.

// FillInfo completes a PixelFormat: a known YUV FourCC gets BitCount 8 (planar: bits per
// sample) or 16 (packed); PF_RGB without masks gets the usual masks of its BitCount (12:
// 4-4-4, 15: 5-5-5, both then 16 bits; 16: 5-6-5; 24 and 32: 8-8-8), PF_RGB with masks and
// BitCount 0 the smallest whole bytes that hold them; PF_PALETTE with BitCount 0 gets 8.
void FillInfo(PixelFormat* pixel);
// DefaultRGB: *pixel = PF_RGB of bits per pixel (everything else zero), blue in the lowest
// bits above blueGap unused bits, then greenGap unused bits and green, then redGap unused
// bits and red. (16, 5, 6, 5, 0, 0, 0) is 0xF800/0x07E0/0x001F; (16, 4, 4, 4, 1, 2, 1)
// puts 4-4-4 into the top bits of the 5-6-5 fields: 0xF000/0x0780/0x001E.
void DefaultRGB(PixelFormat* pixel, int32_t bits, int32_t redBits, int32_t greenBits,
                int32_t blueBits, int32_t redGap, int32_t greenGap, int32_t blueGap);
// RGBToFormat: the colour 0x00BBGGRR as a value of the format. PF_RGB: each component's top
// bits in its mask; with PF_INVERTED the mask bits flipped. PF_PALETTE: the index of the
// nearest Palette entry (least squared distance, the first of equals; 0 without a palette),
// flipped in its BitCount bits with PF_INVERTED. Planar YUV: Y in bits 0-7 and the samples of
// the first and second chroma plane in memory order in bits 8-15 and 16-23. Packed YUV: the
// 32-bit unit of two such pixels as it lies in memory (YUY2: Y | U << 8 | Y << 16 | V << 24).
// Any other format: 0.
uint32_t RGBToFormat(COLORREF rgb, const PixelFormat* pixel);
// Non-zero for the planar YUV codes; then *shiftX, *shiftY (each may be null) get how far
// the chroma planes' width and height are shifted down from the luma's, and *shiftPitch
// the same for their pitch (YV12: 1, 1, 1; YV16: 1, 0, 1). Otherwise they are left alone.
BOOL PlanarYUV(const PixelFormat* pixel, int32_t* shiftX, int32_t* shiftY, int32_t* shiftPitch);
// Non-zero for the packed YUV codes.
BOOL PackedYUV(const PixelFormat* pixel);
// FillColor: sets the width x height pixels at (x, y) of the memory at memory, lines pitch
// bytes apart (negative pitches run upwards), to value at bits per pixel: 1, 2 or 4 (the
// leftmost pixel in a byte's high bits), 8, 16, 24 (three bytes, low first) or 32. Other bit
// counts, a null memory, negative x or y and empty sizes do nothing.
void FillColor(void* memory, int32_t pitch, int32_t x, int32_t y, int32_t width, int32_t height,
               int32_t bits, uint32_t value);

// ---- Blitter ----
// A blitter draws pictures of one format into memory of another, turned and scaled as an
// effect asks (see Geometry). Sources: planar YUV 4:2:0 ("I420", "IYUV", "YV12"; also
// "YVU9"; "YV16" unless the axes are exchanged), RGB of 16, 24 or 32 bits in the common
// layouts (5-6-5, 5-5-5, 4-4-4, 8-8-8, either colour order), and packed YUV when the blit
// neither exchanges the axes nor mirrors x. Outputs: PF_RGB of 16, 24 or 32 bits with any
// masks (gaps too), 8-bit PF_PALETTE (nearest Palette entry), PF_INVERTED on either,
// packed and planar YUV of the codes above.

// BlitCreate: a blitter for pictures of in drawn into out under fx (null: no turn, fit);
// null when the formats or the turn are not served or memory runs out. param (the record's
// BlitParam) is not used by this host and may be null. The record keeps, as 32-bit words:
// at BLITTER_OUT_PITCH out's Pitch (once BlitImage ran, the output pitch it last used), at
// BLITTER_OUT_BIT_COUNT out's BitCount as FillInfo completes it, at BLITTER_SWAP_XY 1 when
// the whole blit exchanges the axes (the source's x runs along the output's y), else 0.
// It draws nothing until BlitAlign gave it its rectangles.
BlitHandle BlitCreate(const VideoFormat* out, const VideoFormat* in, const BlitFx* fx,
                      int32_t* param);
// Frees a blitter; null is allowed.
void BlitRelease(BlitHandle blitter);
// BlitAlign sets what the blitter draws: the part *source (source's physical coordinates)
// into *target (out's physical coordinates), and writes both back as they will be drawn.
// With ScaleX and ScaleY of its effect both above 0, it first fits source into target as
// AnyAlign does (no alignment, no limits); otherwise the source part is stretched onto the
// target as given. Then the source is cut to the source picture's Width x Height and the
// target to out's, each cut taking the matching part of the other with it; last both are
// rounded inwards to what the formats need (for 4:2:0, even x, y, width and height; for
// packed YUV, even x and width). An empty result, a side longer than 16384 pixels, a null
// blitter or memory that runs out draw nothing.
void BlitAlign(BlitHandle blitter, Rect* target, Rect* source);
// BlitImage draws the source rectangle of picture source into the target rectangle of
// memory target, as the last BlitAlign set them. planes[0] is pixel (0, 0) of the format's
// memory; for planar YUV planes[1] and planes[2] are the chroma planes in the format's
// memory order (YV12: V, then U), a null entry meaning the plane follows the one before it
// (luma Height lines, chroma Height >> shiftY lines), chroma pitches being the luma pitch
// >> shiftPitch. targetPitch and sourcePitch are luma pitches in bytes; -1 takes the
// format's Pitch (or, when that is 0, a line of its Width). previous (may be null), the
// picture drawn before, is not used: drivers merge text into the target after the blit or
// draw into several buffers in turn, so the target need not hold that picture and every
// blit draws the whole rectangle. Allocates nothing.
void BlitImage(BlitHandle blitter, const Planes target, const Planes source,
               const Planes previous, int32_t targetPitch, int32_t sourcePitch);

} // extern "C"
