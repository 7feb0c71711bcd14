// The host framework's services as the plug-in calls them. Each declaration carries its
// contract; the emulated handheld (device/host) implements them.
#pragma once

#include "records.h"

// Platform query ids and the answers the plug-in compares against.
enum : int32_t {
    QP_MODEL = 18,   // 35: the one model whose Game API output ranks lower
    QP_CAPS = 19,    // bits 0x20, 0x40, 0x80, 0x1000 (XScale LCD controller)
    QP_VERSION = 25, // compared against 420
    QP_TYPE = 26,    // 2: the Game API is tried before the raw frame buffer
};

enum : uint32_t {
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

// Registers a driver record under cls: sets ClassCode and the host's Enum. flag 1 marks a
// record that keeps a loaded library in LibHandle. 0 or an error.
int32_t OvlInit(Overlay* overlay, FourCC cls, int32_t flag, int32_t priority);
// Ends the host's use of the record, registered or not; frees the module in LibHandle and
// clears it.
void OvlDone(Overlay* overlay);
// The default Get and Set: NODE_CLASS, OVL_ACTIVE and the host's own ids.
int32_t OvlGet(Overlay* overlay, int32_t id, void* data, int32_t size);
int32_t OvlSet(Overlay* overlay, int32_t id, const void* data, int32_t size);
// The default Update: fits the source into ViewRect, keeping its aspect.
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
// VirtToPhy / PhyToVirt: rect in virtual screen coordinates (as the user sees it) to the
// memory axes of format through its Orientation and back; a null rect stands for the
// whole format.
void VirtToPhy(const Rect* virt, Rect* phy, const VideoFormat* format);
void PhyToVirt(const Rect* phy, Rect* virt, const VideoFormat* format);
// Fits source into target under the scales and orientation of fx: target is shrunk to the
// aligned, aspect-kept size, source to the part shown. alignX/alignY: multiples the sizes
// keep; minScale/maxScale: the least and greatest 16.16 scale.
void AnyAlign(Rect* target, Rect* source, const BlitFx* fx, int32_t alignX, int32_t alignY,
              int32_t minScale, int32_t maxScale);
BOOL EqRect(const Rect* a, const Rect* b);
void SwapInt(int32_t* a, int32_t* b);

// ---- Pixel formats ----

// Completes a PixelFormat (masks from the bit count and the like).
void FillInfo(PixelFormat* pixel);
// RGB format of bits per pixel with the given mask widths and the gaps above each.
void DefaultRGB(PixelFormat* pixel, int32_t bits, int32_t redBits, int32_t greenBits,
                int32_t blueBits, int32_t redGap, int32_t greenGap, int32_t blueGap);
// A colour 0x00BBGGRR as a pixel value of the format.
uint32_t RGBToFormat(COLORREF rgb, const PixelFormat* pixel);
// Non-zero for planar YUV; shifts (may be null) get the chroma shifts x, y and the pitch
// shift.
BOOL PlanarYUV(const PixelFormat* pixel, int32_t* shiftX, int32_t* shiftY, int32_t* shiftPitch);
BOOL PackedYUV(const PixelFormat* pixel);
void FillColor(void* memory, int32_t pitch, int32_t x, int32_t y, int32_t width, int32_t height,
               int32_t bits, uint32_t value);

// ---- Blitter ----

// A blitter converting pictures of in into out under fx, or null. param: the record's
// BlitParam.
BlitHandle BlitCreate(const VideoFormat* out, const VideoFormat* in, const BlitFx* fx,
                      int32_t* param);
void BlitRelease(BlitHandle blitter); // null is allowed
// Adjusts target (in out's coordinates) and source to what the blitter can do.
void BlitAlign(BlitHandle blitter, Rect* target, Rect* source);
// Converts source into target; previous (may be null) is the picture drawn before, which
// lets the blitter skip unchanged work. Pitches of -1 mean the formats' own.
void BlitImage(BlitHandle blitter, const Planes target, const Planes source,
               const Planes previous, int32_t targetPitch, int32_t sourcePitch);

} // extern "C"
