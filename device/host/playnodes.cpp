// The player's two host nodes: 'PLAY', which names the node of the media being played, and
// that media source node, which answers the media's path. The subtitle node finds its SAMI
// file through them.
#include "../../overlay/host/services.h"
#include "../internal.h"

#include <cstring>

namespace device {
namespace {

constexpr NodeDefTable<1> PlayParams = {
    MakeNodeDef(PLAY_CLASS),
    {MakeParamDef(PLAY_SOURCE, TYPE_INT, PARAM_READONLY), PARAM_END},
};
// A flow node's own rows follow the common node and flow rows, so MEDIA_PATH is the
// fifth row of the enumeration.
constexpr NodeDefTable<1> SourceParams = {
    MakeNodeDef(MEDIA_SOURCE_CLASS),
    {MakeParamDef(MEDIA_PATH, TYPE_STRING, PARAM_READONLY), PARAM_END},
};

Node PlayNode;
Node SourceNode;
bool NodesRegistered = false;
std::u16string MediaPath;

int32_t PlayEnum(Node*, int32_t index, ParamDef* info)
{
    return NodeEnumType(&index, info, NodeParams, nullptr, &PlayParams.Head, nullptr);
}

int32_t PlayGet(Node*, int32_t id, void* data, int32_t size)
{
    if (!data)
        return ERR_INVALID_PARAM;
    if (id == NODE_CLASS && size == 4) {
        std::memcpy(data, &PLAY_CLASS, 4);
        return ERR_NONE;
    }
    // A node pointer: 4 bytes on the device, whatever a pointer takes elsewhere.
    if (id == PLAY_SOURCE && size == int32_t(sizeof(Node*))) {
        Node* source = &SourceNode;
        std::memcpy(data, &source, sizeof source);
        return ERR_NONE;
    }
    return ERR_INVALID_PARAM;
}

int32_t SourceEnum(Node*, int32_t index, ParamDef* info)
{
    return NodeEnumType(&index, info, NodeParams, FlowParams, &SourceParams.Head, nullptr);
}

int32_t SourceGet(Node*, int32_t id, void* data, int32_t size)
{
    if (!data)
        return ERR_INVALID_PARAM;
    if (id == NODE_CLASS && size == 4) {
        std::memcpy(data, &MEDIA_SOURCE_CLASS, 4);
        return ERR_NONE;
    }
    if (id != MEDIA_PATH || size < int32_t(sizeof(char16_t)))
        return ERR_INVALID_PARAM;
    // A path that does not fit is answered as an empty one: a cut path could name another
    // file.
    size_t room = size_t(size) / sizeof(char16_t);
    char16_t* out = static_cast<char16_t*>(data);
    if (MediaPath.size() + 1 > room) {
        out[0] = 0;
        return ERR_INVALID_PARAM;
    }
    std::memcpy(out, MediaPath.c_str(), (MediaPath.size() + 1) * sizeof(char16_t));
    return ERR_NONE;
}

} // namespace

void SetMediaPath(std::u16string path)
{
    MediaPath = std::move(path);
    if (NodesRegistered)
        return;
    NodeFill(&PlayNode, sizeof PlayNode, PlayEnum, PlayGet, nullptr);
    NodeFill(&SourceNode, sizeof SourceNode, SourceEnum, SourceGet, nullptr);
    NodeRegister(&PlayNode, 0);
    NodeRegister(&SourceNode, 0);
    NodesRegistered = true;
}

void ClearMediaPath()
{
    MediaPath.clear();
    if (!NodesRegistered)
        return;
    NodeUnRegister(&PlayNode);
    NodeUnRegister(&SourceNode);
    NodesRegistered = false;
}

// The registry has already dropped both nodes.
void ResetPlayNodes(const Profile&)
{
    NodesRegistered = false;
    MediaPath.clear();
}

} // namespace device
