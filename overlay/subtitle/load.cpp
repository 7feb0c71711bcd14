// Loading subtitles: the SAMI file beside the media being played, found through the host's
// 'PLAY' node and the media source node, read whole (UTF-16 files as UTF-8) and parsed into
// the cue tables.
#include "node.h"
#include "sami.h"

#include "../host/services.h"

namespace {

constexpr FourCC PLAY_CLASS = MakeFourCC("PLAY");
constexpr int32_t MEDIA_PATH_INDEX = 4; // the source node's own row after the common ones
constexpr int32_t PATH_BUFFER_BYTES = SUBT_PATH_CHARS * sizeof(tchar_t);
constexpr int32_t EXTENSION_CHARS = 3;
// The largest text whose block a 32-bit size still describes.
constexpr int32_t MAX_TEXT_SIZE = INT32_MAX - SAMI_TEXT_SLACK;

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

// Out of memory for now: the next call tries again.
void RetryLater(SubtitleNode* node)
{
    node->MediaName[0] = 0;
    node->LoadState = SUBT_UNLOADED;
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
    int32_t n = 0;
    for (; *name; ++name) {
        uint32_t c = *name;
        if (c >= 0xD800 && c < 0xDC00 && name[1] >= 0xDC00 && name[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++name - 0xDC00u);
        n += SamiEncodeUtf8(c, reinterpret_cast<uint8_t*>(out + n));
    }
    out[n] = 0;
}

void ZeroBytes(uint8_t* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        p[i] = 0;
}

} // namespace

void SubtitleLoad(SubtitleNode* node)
{
    if (!node->MemDC || (!node->DibBits && !SubtitleCreateDib(node))) {
        node->MediaName[0] = 0;
        node->LoadState = SUBT_ABSENT;
        return;
    }
    if (!node->SourceNode) {
        Node* play = NodeFind(PLAY_CLASS);
        if (!play || !play->Get)
            return;
        // A node pointer: 4 bytes on the device.
        if (play->Get(play, PLAY_SOURCE, &node->SourceNode, sizeof node->SourceNode) != ERR_NONE || !node->SourceNode) {
            node->SourceNode = nullptr;
            return;
        }
    }
    // Without cue tables there is nothing to parse into.
    if (!node->CueText || !node->CueStart) {
        NoSubtitles(node);
        return;
    }
    tchar_t path[SUBT_PATH_CHARS];
    int32_t length = ReadMediaPath(node->SourceNode, path);
    // No subtitle path can be built from a path shorter than its extension.
    if (length < EXTENSION_CHARS) {
        NoSubtitles(node);
        return;
    }
    if (node->MediaName[0] && SamePath(path, node->MediaName)) {
        node->LoadState = SUBT_READY;
        SubtitleReset(node);
        return;
    }
    if (node->Text)
        Free(node->Text);
    node->Text = nullptr;
    node->TextSize = 0;
    node->CurCue = 0;
    TcsNCpy(node->MediaName, path, SUBT_PATH_CHARS);

    // clip.avi gives clip.SMI: exactly three characters are replaced, the dot stays.
    tchar_t subtitlePath[SUBT_PATH_CHARS];
    int32_t stem = length - EXTENSION_CHARS;
    for (int32_t i = 0; i < stem; ++i)
        subtitlePath[i] = path[i];
    subtitlePath[stem] = 'S';
    subtitlePath[stem + 1] = 'M';
    subtitlePath[stem + 2] = 'I';
    subtitlePath[stem + 3] = 0;

    StreamHandle stream = StreamOpen(subtitlePath, 0);
    if (!stream) {
        NoSubtitles(node);
        return;
    }
    int32_t end = StreamSeek(stream, 0, 2);
    int32_t size = StreamSeek(stream, 0, 1);
    StreamSeek(stream, 0, 0);
    // A size the stream cannot tell (or a 32-bit count cannot hold with its slack) will not
    // fit on another try either.
    if (end < 0 || size < 0 || size > MAX_TEXT_SIZE) {
        StreamClose(stream);
        NoSubtitles(node);
        return;
    }
    uint8_t* text = static_cast<uint8_t*>(Alloc(size_t(size) + SAMI_TEXT_SLACK));
    if (!text) {
        StreamClose(stream);
        RetryLater(node);
        return;
    }
    int32_t read = StreamRead(stream, text, size);
    StreamClose(stream);
    // Only what was read is parsed; the slack after it reads as zeros.
    if (read < 0)
        read = 0;
    if (read > size)
        read = size;
    ZeroBytes(text + read, size - read + SAMI_TEXT_SLACK);

    int32_t utf8Size = SamiUtf16Size(text, read, MAX_TEXT_SIZE);
    if (utf8Size == -2) {
        Free(text);
        NoSubtitles(node);
        return;
    }
    if (utf8Size >= 0) {
        uint8_t* converted = static_cast<uint8_t*>(Alloc(size_t(utf8Size) + SAMI_TEXT_SLACK));
        if (!converted) {
            Free(text);
            RetryLater(node);
            return;
        }
        SamiUtf16ToUtf8(text, read, converted);
        ZeroBytes(converted + utf8Size, SAMI_TEXT_SLACK);
        Free(text);
        text = converted;
        read = utf8Size;
    }

    node->Text = text;
    node->TextSize = read;
    bool utf8 = SamiIsUtf8(text, read);
    node->TextCodePage = utf8 ? UINT(CP_UTF8) : 0u;
    char cls[SAMI_CLASS_CHARS * 3 + 1];
    ClassBytes(node->SamiClass, cls);
    SamiParseClass(text, node->CueText, node->CueStart, read, utf8, cls);
    node->LoadState = SUBT_READY;
    SubtitleReset(node);
}
