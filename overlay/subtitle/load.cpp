// Loading subtitles: the SAMI file beside the media being played, found through the host's
// 'PLAY' node and the media source node, read whole (UTF-16 files as UTF-8) and parsed into
// the cue tables.
#include "due.h"
#include "file.h"
#include "node.h"
#include "sami.h"

#include "../host/services.h"
#include "../platform/wince.h"

namespace {

constexpr FourCC PLAY_CLASS = MakeFourCC("PLAY");
constexpr int32_t MEDIA_PATH_INDEX = 4; // the source node's own row after the common ones
constexpr int32_t PATH_BUFFER_BYTES = SUBT_PATH_CHARS * sizeof(tchar_t);

constexpr auto FoldCase = AsciiUpper<tchar_t>;

bool SamePath(const tchar_t* a, const tchar_t* b)
{
    for (; *a && FoldCase(*a) == FoldCase(*b); ++a, ++b) {
    }
    return FoldCase(*a) == FoldCase(*b);
}

// No subtitles for this playback: nothing is tried again until the next one starts.
void NoSubtitles(SubtitleNode* node)
{
    node->MediaName[0] = 0;
    node->LoadState = SUBT_ABSENT;
    SubtitleReset(node);
}

// Out of memory for now: tried again later (SubtitleLoad's caller says when), and said once.
void RetryLater(SubtitleNode* node)
{
    node->MediaName[0] = 0;
    node->LoadState = SUBT_UNLOADED;
    if (!node->TextRefusalReported) {
        node->TextRefusalReported = 1;
        NodeError(reinterpret_cast<Node*>(node), MakeFourCC("ERR_"), ERR_OUT_OF_MEMORY);
    }
    SubtitleReset(node);
}

// The media path as the source node answers it, into path (SUBT_PATH_CHARS); its length, or
// -1 when the node answers none or one without a terminator.
int32_t ReadMediaPath(Node* source, tchar_t* path)
{
    ParamDef row = {};
    if (!source->Enum || source->Enum(source, MEDIA_PATH_INDEX, &row) != ERR_NONE)
        return -1;
    for (int32_t i = 0; i < SUBT_PATH_CHARS; ++i)
        path[i] = 0;
    if (!source->Get || source->Get(source, row.Id, path, PATH_BUFFER_BYTES) != ERR_NONE)
        return -1;
    int32_t length = 0;
    while (length < SUBT_PATH_CHARS && path[length])
        ++length;
    return length < SUBT_PATH_CHARS ? length : -1;
}

// The SAMI class setting as the bytes the file's class names are compared with (UTF-8):
// a surrogate pair is one character of four bytes there.
void ClassBytes(const tchar_t* name, char* out)
{
    int32_t length = 0;
    while (name[length])
        ++length;
    out[SubtitleWideToUtf8(name, length, reinterpret_cast<uint8_t*>(out))] = 0;
}

} // namespace

bool SubtitleLoad(SubtitleNode* node)
{
    if (!node->MemDC || (!node->DibBits && !SubtitleCreateDib(node))) {
        node->MediaName[0] = 0;
        node->LoadState = SUBT_ABSENT;
        return true;
    }
    if (!node->SourceNode) {
        Node* play = NodeFind(PLAY_CLASS);
        if (!play || !play->Get)
            return true;
        // A node pointer: 4 bytes on the device.
        if (play->Get(play, PLAY_SOURCE, &node->SourceNode, sizeof node->SourceNode) != ERR_NONE || !node->SourceNode) {
            node->SourceNode = nullptr;
            return true;
        }
    }
    // Without cue tables there is nothing to parse into.
    if (!node->CueText || !node->CueStart) {
        NoSubtitles(node);
        return true;
    }
    tchar_t path[SUBT_PATH_CHARS];
    int32_t length = ReadMediaPath(node->SourceNode, path);
    // No subtitle path can be built from a path shorter than its extension.
    if (length < SUBT_EXTENSION_CHARS) {
        NoSubtitles(node);
        return true;
    }
    if (node->MediaName[0] && SamePath(path, node->MediaName)) {
        node->LoadState = SUBT_READY;
        SubtitleReset(node);
        return true;
    }
    if (node->Text)
        Free(node->Text);
    node->Text = nullptr;
    node->TextSize = 0;
    node->CurCue = 0;
    TcsNCpy(node->MediaName, path, SUBT_PATH_CHARS);

    tchar_t subtitlePath[SUBT_PATH_CHARS];
    SubtitleFileName(path, length, subtitlePath);
    SubtitleText file;
    switch (SubtitleReadFile(subtitlePath, &file)) {
    case SUBT_READ_OK:
        break;
    case SUBT_READ_NO_MEMORY:
        RetryLater(node);
        return false;
    default:
        NoSubtitles(node);
        return true;
    }
    // A read that failed leaves the text empty: a file without cues.
    node->Text = file.Text;
    node->TextSize = file.Size;
    node->TextCodePage = file.Utf8 ? UINT(CP_UTF8) : 0u;
    // Of a file of several languages, the device's unless a class is set.
    char cls[SAMI_CLASS_CHARS * 3 + 1 > SAMI_CLASS_BYTES ? SAMI_CLASS_CHARS * 3 + 1 : SAMI_CLASS_BYTES];
    ClassBytes(node->SamiClass, cls);
    if (!cls[0])
        SamiDefaultClass(file.Text, file.Size, file.Utf8, GetOEMCP(), cls);
    int32_t end = SamiParseClass(file.Text, node->CueText, node->CueStart, file.Size, file.Utf8, cls);
    // Looked up in time order from now on; the table stays as the file has it.
    if (node->CueOrder)
        SubtitleOrderCues(node->CueStart, end < SUBT_CUES ? end + 1 : SUBT_CUES, node->CueOrder,
                          node->CueOrder + SUBT_CUES);
    node->LoadState = SUBT_READY;
    SubtitleReset(node);
    return true;
}
