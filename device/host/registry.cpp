// The host's node and overlay registry: plain nodes, driver records, parameter enumeration
// over the host's common tables, the default Get/Set of overlays, error reports, the nodes
// drivers look up and the repaint requests of drivers.
#include "../../overlay/host/services.h"
#include "../../overlay/platform/wince.h"
#include "../internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Rows every node answers, then rows every flow node answers. A node's own rows come after
// both, so the media source node's path is at enumeration index 4.
constexpr NodeDefTable<2> NodeParamsTable = {
    MakeNodeDef(MakeFourCC("NODE")),
    {MakeParamDef(NODE_CLASS, TYPE_INT, PARAM_READONLY), MakeParamDef(2, TYPE_INT, PARAM_READONLY), PARAM_END},
};
constexpr NodeDefTable<2> FlowParamsTable = {
    MakeNodeDef(MakeFourCC("FLOW")),
    {MakeParamDef(4, TYPE_BOOL, 0), MakeParamDef(OVL_ACTIVE, TYPE_BOOL, 0), PARAM_END},
};

} // namespace

extern "C" const NodeDef* const NodeParams = &NodeParamsTable.Head;
extern "C" const NodeDef* const FlowParams = &FlowParamsTable.Head;

namespace device {
// The low byte comes first, so 0x45444F4E gives "NODE". A zero byte ends the text early, because
// the array is returned as a C string.
std::string ClassText(FourCC code)
{
    const char s[5] = {char(code), char(code >> 8), char(code >> 16), char(code >> 24), 0};
    return s;
}

namespace {

// Kept in order of registration and holding bare pointers: a record must stay alive until it is
// unregistered or the registry is reset.
std::vector<RegisteredNode> Nodes;
std::vector<ErrorReport> Errors;
std::vector<RepaintRecord> RepaintLog;
// The nodes drivers found during their Init, and the driver whose Init runs.
struct Lookup {
    // Compared by address only, never dereferenced here.
    const Overlay* Driver;
    FourCC Class;
};
std::vector<Lookup> Lookups;
// While this is null, NodeFind still answers but records no lookup.
const Overlay* CallingDriver = nullptr;

// Rows before the end row, whose Id is -1. A null table counts as 0, which lets NodeEnumType pass
// over a table that is not there.
int32_t CountRows(const NodeDef* def)
{
    int32_t n = 0;
    if (def)
        for (const ParamDef* row = NodeDefRows(def); row->Id != -1; ++row)
            ++n;
    return n;
}

// Matches by address. The iterator is good only until Nodes next grows or shrinks.
auto FindRecord(Node* node) { return std::find_if(Nodes.begin(), Nodes.end(), [&](auto& n) { return n.Record == node; }); }

// The index arrives by value, so what NodeEnumType subtracts from it stays in here.
int32_t OverlayEnum(Node* node, int32_t index, ParamDef* info)
{
    return NodeEnumType(&index, info, NodeParams, FlowParams, reinterpret_cast<Overlay*>(node)->ParamTable, nullptr);
}

std::string RectText(const Rect* r)
{
    if (!r)
        return "null";
    // Four numbers of at most 11 characters, three commas and the terminator need 48 bytes, so the
    // text is never cut.
    char s[64];
    std::snprintf(s, sizeof s, "%d,%d,%d,%d", r->X, r->Y, r->Width, r->Height);
    return s;
}

} // namespace

// A copy, which later registrations leave alone; ErrorReports and Repaints hand out the live lists
// instead.
std::vector<RegisteredNode> Registered() { return Nodes; }

std::vector<int32_t> OwnParams(Node* node)
{
    std::vector<int32_t> ids;
    if (!node || !node->Enum)
        return ids;
    // Starts past the shared rows, at 2 + 2 = 4, and relies on the node's Enum failing after its
    // last row to end the loop.
    for (int32_t i = CountRows(NodeParams) + CountRows(FlowParams);; ++i) {
        ParamDef row = {};
        if (node->Enum(node, i, &row) != ERR_NONE)
            break;
        ids.push_back(row.Id);
    }
    return ids;
}

bool LookedUp(const Overlay* driver, FourCC cls)
{
    return std::any_of(Lookups.begin(), Lookups.end(), [&](const Lookup& l) { return l.Driver == driver && l.Class == cls; });
}

void SetCallingDriver(const Overlay* driver) { CallingDriver = driver; }

const std::vector<ErrorReport>& ErrorReports() { return Errors; }
const std::vector<RepaintRecord>& Repaints() { return RepaintLog; }

// Empties the lists only; the records they pointed to are not touched.
void ResetRegistry(const Profile&)
{
    Nodes.clear();
    Errors.clear();
    RepaintLog.clear();
    Lookups.clear();
    CallingDriver = nullptr;
}

} // namespace device

using namespace device;

extern "C" void NodeFill(Node* node, int32_t size, NodeEnumFn enumFn, NodeGetFn getFn, NodeSetFn setFn)
{
    if (!node || size < int32_t(sizeof(Node)))
        return;
    // The clear covers the caller's whole record, which may be larger than Node, and has to come
    // before the three pointers are stored.
    std::memset(node, 0, size_t(size));
    node->Enum = enumFn;
    node->Get = getFn;
    node->Set = setFn;
}

extern "C" int32_t NodeRegister(Node* node, int32_t priority)
{
    if (!node || !node->Get || FindRecord(node) != Nodes.end())
        return ERR_INVALID_PARAM;
    FourCC cls = 0;
    // The class comes from the node itself, so its Get must already work at this point. A class of
    // 0 is refused.
    if (node->Get(node, NODE_CLASS, &cls, sizeof cls) != ERR_NONE || !cls)
        return ERR_INVALID_PARAM;
    Nodes.push_back({node, cls, priority, false, 0});
    Log("NodeRegister " + ClassText(cls));
    return ERR_NONE;
}

extern "C" int32_t NodeUnRegister(Node* node)
{
    auto it = FindRecord(node);
    if (it == Nodes.end())
        return ERR_INVALID_PARAM;
    // Logged before the erase, which invalidates the iterator the class is read from.
    Log("NodeUnRegister " + ClassText(it->Class));
    Nodes.erase(it);
    return ERR_NONE;
}

// The earliest registered node of a class wins; priority plays no part. Failed lookups are not
// recorded.
extern "C" Node* NodeFind(FourCC cls)
{
    for (const RegisteredNode& n : Nodes)
        if (n.Class == cls) {
            if (CallingDriver)
                Lookups.push_back({CallingDriver, cls});
            return n.Record;
        }
    return nullptr;
}

extern "C" void NodeError(Node* node, FourCC cls, int32_t number)
{
    Errors.push_back({node, cls, number});
    Log("NodeError " + ClassText(cls) + " " + std::to_string(number));
}

extern "C" int32_t NodeEnumType(int32_t* index, ParamDef* info, const NodeDef* nodeParams, const NodeDef* flowParams,
                                const NodeDef* def, const void*)
{
    if (!index || !info)
        return ERR_INVALID_PARAM;
    // The index is reduced by each table it passes. With tables of 2, 2 and 3 rows, index 5
    // becomes 3, then 1, and picks the second row of the last table. On failure the caller is left
    // with the remainder, so 8 comes back as 1.
    for (const NodeDef* table : {nodeParams, flowParams, def}) {
        int32_t rows = CountRows(table);
        if (*index >= 0 && *index < rows) {
            *info = NodeDefRows(table)[*index];
            return ERR_NONE;
        }
        *index -= rows;
    }
    return ERR_INVALID_PARAM;
}

extern "C" int32_t OvlInit(Overlay* overlay, FourCC cls, int32_t flag, int32_t priority)
{
    if (!overlay || FindRecord(&reinterpret_cast<Node&>(*overlay)) != Nodes.end())
        return ERR_INVALID_PARAM;
    overlay->ClassCode = cls;
    // Only Enum is installed. Get and Set stay as the driver left them, and where they are null
    // GetParam and SetParam fall back on OvlGet and OvlSet.
    overlay->Enum = OverlayEnum;
    Nodes.push_back({reinterpret_cast<Node*>(overlay), cls, priority, true, flag});
    Log("OvlInit " + ClassText(cls) + " " + std::to_string(flag) + " " + std::to_string(priority));
    return ERR_NONE;
}

extern "C" void OvlDone(Overlay* overlay)
{
    if (!overlay)
        return;
    auto it = FindRecord(reinterpret_cast<Node*>(overlay));
    Log("OvlDone " + (it != Nodes.end() ? ClassText(it->Class) : std::string("unregistered")));
    // An unregistered overlay still has its library and blitter released below. Both fields are
    // then nulled, so a second call releases nothing twice.
    if (it != Nodes.end())
        Nodes.erase(it);
    if (overlay->LibHandle) {
        FreeLibrary(overlay->LibHandle);
        overlay->LibHandle = nullptr;
    }
    // The record's blitter is the host's: it goes with the record.
    if (overlay->Blitter) {
        BlitRelease(overlay->Blitter);
        overlay->Blitter = nullptr;
    }
}

extern "C" int32_t OvlGet(Overlay* overlay, int32_t id, void* data, int32_t size)
{
    if (!overlay || !data || size != 4)
        return ERR_INVALID_PARAM;
    switch (id) {
    case NODE_CLASS:
        std::memcpy(data, &overlay->ClassCode, 4);
        return ERR_NONE;
    case OVL_ACTIVE:
        std::memcpy(data, &overlay->Active, 4);
        return ERR_NONE;
    }
    return ERR_INVALID_PARAM;
}

// The class can be read through OvlGet but not set here, in line with its read-only row.
extern "C" int32_t OvlSet(Overlay* overlay, int32_t id, const void* data, int32_t size)
{
    if (!overlay || !data || size != 4)
        return ERR_INVALID_PARAM;
    if (id == OVL_ACTIVE) {
        // The four bytes are stored as given, without reducing them to 0 or 1.
        std::memcpy(&overlay->Active, data, 4);
        return ERR_NONE;
    }
    return ERR_INVALID_PARAM;
}

extern "C" void OvlInvalidate(Overlay* overlay, const Rect* rect, int32_t kind)
{
    // A null rectangle is recorded as all zeros; only the log text tells it from an empty one.
    // RepaintVideoArea then paints nothing for it.
    RepaintLog.push_back({overlay, false, rect ? *rect : Rect{}, kind});
    Log("OvlInvalidate " + RectText(rect) + " " + std::to_string(kind));
    RepaintVideoArea(overlay, rect, kind);
}

// Paints nothing: it only records the request, with kind 0.
extern "C" void OvlValidate(Overlay* overlay, const Rect* rect)
{
    RepaintLog.push_back({overlay, true, rect ? *rect : Rect{}, 0});
    Log("OvlValidate " + RectText(rect));
}

namespace device {

int32_t GetParam(Node* node, int32_t id, void* data, int32_t size)
{
    // A node's own Get has the last word: its error is returned as it is, without trying OvlGet.
    if (node && node->Get)
        return node->Get(node, id, data, size);
    auto it = FindRecord(node);
    if (it != Nodes.end() && it->IsOverlay)
        return OvlGet(reinterpret_cast<Overlay*>(node), id, data, size);
    return ERR_NOT_SUPPORTED;
}

int32_t SetParam(Node* node, int32_t id, const void* data, int32_t size)
{
    if (node && node->Set)
        return node->Set(node, id, data, size);
    // Null is never registered, so a null node ends in ERR_NOT_SUPPORTED, as does a plain node
    // without a Set.
    auto it = FindRecord(node);
    if (it != Nodes.end() && it->IsOverlay)
        return OvlSet(reinterpret_cast<Overlay*>(node), id, data, size);
    return ERR_NOT_SUPPORTED;
}

} // namespace device
