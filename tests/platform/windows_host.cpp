// The host framework's services that the subtitle node's sources import, for the Windows
// build of the conformance suite, which links those sources as the native tests link them:
// memory from the C library, a registry of the nodes registered, and no streams (the cases
// hand the node its cues). The emulated device provides the real ones on the native build.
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
    return nullptr;
}

int32_t NodeEnumType(int32_t*, ParamDef*, const NodeDef*, const NodeDef*, const NodeDef*, const void*)
{
    return ERR_INVALID_PARAM;
}

StreamHandle StreamOpen(const tchar_t*, int32_t) { return nullptr; }
int32_t StreamSeek(StreamHandle, int32_t, int32_t) { return -1; }
int32_t StreamRead(StreamHandle, void*, int32_t) { return -1; }
void StreamClose(StreamHandle) {}

void TcsNCpy(tchar_t* dst, const tchar_t* src, size_t count)
{
    if (!count)
        return;
    size_t i = 0;
    for (; i + 1 < count && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
}

// The node reports a file that finds no memory; nothing here reads the reports.
void NodeError(Node*, FourCC, int32_t) {}

void SwapInt(int32_t* a, int32_t* b)
{
    int32_t t = *a;
    *a = *b;
    *b = t;
}

} // extern "C"
