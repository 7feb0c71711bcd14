// The host framework's services that the subtitle node's and the "GDI_" driver's sources
// import, for the Windows build of the conformance suite, which links those sources as the
// native tests link them: memory from the C library, a registry of the nodes and driver
// records registered, no streams (the cases hand the node its cues) and no repaints (nothing
// else is on the screen). The geometry is the device's own (device/host/geometry.cpp), the
// blitter a stand-in (windows_blitter.cpp), the desktop the stand-in screen
// (windows_screen.cpp). The emulated device provides the real ones on the native build.
#include "overlay/host/services.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
struct Registered {
    Node* Record;
    int32_t Priority;
};
std::vector<Registered> Nodes;
std::vector<Overlay*> Overlays;

FourCC ClassOf(Node* node)
{
    FourCC cls = 0;
    if (!node->Get || node->Get(node, NODE_CLASS, &cls, sizeof cls) != ERR_NONE)
        return 0;
    return cls;
}
} // namespace

extern "C" {

const NodeDef* const NodeParams = nullptr;
const NodeDef* const FlowParams = nullptr;

void* Alloc(size_t size) { return std::malloc(size ? size : 1); }
void Free(void* p) { std::free(p); }

// 16-byte aligned: the block's own address is kept in the word before the aligned one.
void* Alloc16(size_t size)
{
    void* block = std::malloc(size + 16 + sizeof(void*));
    if (!block)
        return nullptr;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + 15) & ~uintptr_t(15);
    reinterpret_cast<void**>(aligned)[-1] = block;
    return reinterpret_cast<void*>(aligned);
}
void Free16(void* p)
{
    if (p)
        std::free(static_cast<void**>(p)[-1]);
}

// The node reports a file that finds no memory; nothing here reads the reports.
void NodeError(Node*, FourCC, int32_t) {}

void NodeFill(Node* node, int32_t size, NodeEnumFn enumFn, NodeGetFn getFn, NodeSetFn setFn)
{
    std::memset(node, 0, size_t(size));
    node->Enum = enumFn;
    node->Get = getFn;
    node->Set = setFn;
}

int32_t NodeRegister(Node* node, int32_t priority)
{
    if (!node || !ClassOf(node))
        return ERR_INVALID_PARAM;
    Nodes.push_back({node, priority});
    return ERR_NONE;
}

int32_t NodeUnRegister(Node* node)
{
    for (auto it = Nodes.begin(); it != Nodes.end(); ++it)
        if (it->Record == node) {
            Nodes.erase(it);
            return ERR_NONE;
        }
    return ERR_INVALID_PARAM;
}

Node* NodeFind(FourCC cls)
{
    for (const Registered& r : Nodes)
        if (ClassOf(r.Record) == cls)
            return r.Record;
    for (Overlay* o : Overlays)
        if (o->ClassCode == cls)
            return reinterpret_cast<Node*>(o);
    return nullptr;
}

int32_t OvlInit(Overlay* overlay, FourCC cls, int32_t, int32_t)
{
    if (!overlay || !cls)
        return ERR_INVALID_PARAM;
    overlay->ClassCode = cls;
    Overlays.push_back(overlay);
    return ERR_NONE;
}

void OvlDone(Overlay* overlay)
{
    for (auto it = Overlays.begin(); it != Overlays.end(); ++it)
        if (*it == overlay) {
            Overlays.erase(it);
            break;
        }
    // The record's blitter is the host's: it goes with the record.
    if (overlay && overlay->Blitter) {
        BlitRelease(overlay->Blitter);
        overlay->Blitter = nullptr;
    }
}

void OvlInvalidate(Overlay*, const Rect*, int32_t) {}
void OvlValidate(Overlay*, const Rect*) {}

int32_t NodeEnumType(int32_t*, ParamDef*, const NodeDef*, const NodeDef*, const NodeDef*, const void*)
{
    return ERR_INVALID_PARAM;
}

StreamHandle StreamOpen(const tchar_t*, int32_t) { return nullptr; }
int32_t StreamSeek(StreamHandle, int32_t, int32_t) { return -1; }
int32_t StreamRead(StreamHandle, void*, int32_t) { return -1; }
void StreamClose(StreamHandle) {}

// Exported by the host library (host.def); the cases' pictures are RGB and the stand-in
// blitter serves no YUV, so no format is YUV here.
BOOL PlanarYUV(const PixelFormat*, int32_t*, int32_t*, int32_t*) { return 0; }
BOOL PackedYUV(const PixelFormat*) { return 0; }

void TcsNCpy(tchar_t* dst, const tchar_t* src, size_t count)
{
    if (!count)
        return;
    size_t i = 0;
    for (; i + 1 < count && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
}

} // extern "C"
