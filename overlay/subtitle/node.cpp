// The subtitle node "SUBT": its record, registration and unregistration, the settings of the
// font face and heights, the two fonts and the bitmap that cue text is drawn into.
#include "node.h"

#include "../host/services.h"

namespace {

constexpr NodeDefTable<6> SubtitleParams = {
    MakeNodeDef(SUBTITLE_CLASS),
    {
        MakeParamDef(SUBTITLE_FONT, TYPE_STRING, PARAM_SETTING),
        MakeParamDef(SUBTITLE_LARGE_HEIGHT, TYPE_INT, PARAM_SETTING),
        MakeParamDef(SUBTITLE_SMALL_HEIGHT, TYPE_INT, PARAM_SETTING),
        MakeParamDef(SUBTITLE_LARGE_MIN_WIDTH, TYPE_INT, PARAM_SETTING),
        MakeParamDef(SUBTITLE_SAMI_CLASS, TYPE_STRING, PARAM_SETTING),
        MakeParamDef(SUBTITLE_EVERY_DRIVER, TYPE_BOOL, PARAM_SETTING),
        PARAM_END,
    },
};

constinit SubtitleNode Subtitle = {};

constexpr tchar_t DEFAULT_FACE[] = u"GULIM";
constexpr int32_t DEFAULT_LARGE_HEIGHT = 28;
constexpr int32_t DEFAULT_SMALL_HEIGHT = 16;
constexpr int32_t DEFAULT_LARGE_MIN_WIDTH = 400;
constexpr int32_t LOGFONT_FACE_BYTES = sizeof(LOGFONTW::lfFaceName);
constexpr int32_t CUE_TABLE_BYTES = SUBT_CUES * sizeof(uint32_t);
constexpr int32_t CUE_ORDER_BYTES = 2 * SUBT_CUES * sizeof(uint16_t); // the order and the sort's scratch

// White drawn into the bitmap becomes 0xFFFF, black 0.
constexpr uint32_t DIB_RED_MASK = 0x000000FF;
constexpr uint32_t DIB_GREEN_MASK = 0x0000FF00;
constexpr uint32_t DIB_BLUE_MASK = 0x00FF0000;

void CopyFace(tchar_t* dst, const tchar_t* src, int32_t count)
{
    int32_t i = 0;
    for (; i + 1 < count && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
}

constexpr auto FoldCase = AsciiUpper<tchar_t>;

// Sets the SAMI class from the caller's count characters (a terminator ends it earlier).
// A name longer than SAMI_CLASS_CHARS is refused. A class other than the one in use
// (compared without regard to case) makes the next frame load the file again.
int32_t SetSamiClass(SubtitleNode* node, const tchar_t* name, int32_t count)
{
    int32_t length = 0;
    while (length < count && name[length])
        ++length;
    if (length > SAMI_CLASS_CHARS)
        return ERR_INVALID_PARAM;
    bool same = node->SamiClass[length] == 0;
    for (int32_t i = 0; same && i < length; ++i)
        same = FoldCase(node->SamiClass[i]) == FoldCase(name[i]);
    for (int32_t i = 0; i < length; ++i)
        node->SamiClass[i] = name[i];
    node->SamiClass[length] = 0;
    if (!same) {
        SubtitleEndQuiet(node);
        node->MediaName[0] = 0;
        node->LoadState = SUBT_UNLOADED;
        node->TextHeight = 0;
    }
    return ERR_NONE;
}

void ZeroTable(uint32_t* table)
{
    if (table)
        for (int32_t i = 0; i < SUBT_CUES; ++i)
            table[i] = 0;
}

// An integer setting read through the registered node's Get; a value outside lo .. hi (or a
// failed Get) is replaced by its default, written back through Set.
void ApplyLimit(Node* self, int32_t id, int32_t* field, int32_t lo, int32_t hi, int32_t fallback)
{
    int32_t value = 0;
    if (self->Get && self->Get(self, id, &value, sizeof value) == ERR_NONE && value >= lo && value <= hi) {
        *field = value;
        return;
    }
    *field = fallback;
    if (self->Set)
        self->Set(self, id, &fallback, sizeof fallback);
}

// Rebuilds one font when its height changed (or it is missing).
void BuildFont(HFONT* font, int32_t* built, int32_t height, LOGFONTW* description)
{
    if (*font && *built == height)
        return;
    if (*font)
        DeleteObject(*font);
    description->lfHeight = height;
    *built = height;
    *font = CreateFontIndirectW(description);
}

} // namespace

int32_t SubtitleEnum(Node*, int32_t index, ParamDef* info)
{
    return NodeEnumType(&index, info, NodeParams, FlowParams, &SubtitleParams.Head, nullptr);
}

int32_t SubtitleGet(Node*, int32_t id, void* data, int32_t size)
{
    SubtitleNode* node = &Subtitle;
    if (!data)
        return ERR_INVALID_PARAM;
    if (id == SUBTITLE_FONT || id == SUBTITLE_SAMI_CLASS) {
        // The copy is bounded by the caller's buffer and ends within it.
        if (size < int32_t(sizeof(tchar_t)))
            return ERR_INVALID_PARAM;
        const tchar_t* value = id == SUBTITLE_FONT ? node->FontFace : node->SamiClass;
        TcsNCpy(static_cast<tchar_t*>(data), value, size_t(size) / sizeof(tchar_t));
        return ERR_NONE;
    }
    if (size != 4)
        return ERR_INVALID_PARAM;
    int32_t value;
    switch (id) {
    case NODE_CLASS:
        value = int32_t(SUBTITLE_CLASS);
        break;
    case SUBTITLE_LARGE_HEIGHT:
        value = node->LargeFontHeight;
        break;
    case SUBTITLE_SMALL_HEIGHT:
        value = node->SmallFontHeight;
        break;
    case SUBTITLE_LARGE_MIN_WIDTH:
        value = node->LargeFontMinWidth;
        break;
    case SUBTITLE_EVERY_DRIVER:
        value = node->EveryDriver;
        break;
    default:
        return ERR_INVALID_PARAM;
    }
    __builtin_memcpy(data, &value, sizeof value);
    return ERR_NONE;
}

int32_t SubtitleSet(Node*, int32_t id, const void* data, int32_t size)
{
    SubtitleNode* node = &Subtitle;
    if (!data)
        return ERR_INVALID_PARAM;
    if (id == SUBTITLE_FONT) {
        // Read no further than the caller's buffer, keep within FontFace. A size that leaves
        // out the terminator still gives every character of the face.
        int32_t count = size / int32_t(sizeof(tchar_t));
        if (count < 1)
            return ERR_INVALID_PARAM;
        const tchar_t* face = static_cast<const tchar_t*>(data);
        int32_t i = 0;
        for (; i < count && i < SUBT_FACE_CHARS - 1 && face[i]; ++i)
            node->FontFace[i] = face[i];
        node->FontFace[i] = 0;
        return SubtitleUpdateFonts(node);
    }
    if (id == SUBTITLE_SAMI_CLASS) {
        if (size < int32_t(sizeof(tchar_t)))
            return ERR_INVALID_PARAM;
        return SetSamiClass(node, static_cast<const tchar_t*>(data), size / int32_t(sizeof(tchar_t)));
    }
    if (size != 4)
        return ERR_INVALID_PARAM;
    int32_t value;
    __builtin_memcpy(&value, data, sizeof value);
    switch (id) {
    case SUBTITLE_EVERY_DRIVER:
        // Read by each driver as it starts: no font depends on it.
        node->EveryDriver = value != 0;
        return ERR_NONE;
    case SUBTITLE_LARGE_HEIGHT:
        node->LargeFontHeight = value;
        break;
    case SUBTITLE_SMALL_HEIGHT:
        node->SmallFontHeight = value;
        break;
    case SUBTITLE_LARGE_MIN_WIDTH:
        node->LargeFontMinWidth = value;
        break;
    default:
        return ERR_INVALID_PARAM;
    }
    return SubtitleUpdateFonts(node);
}

int32_t SubtitleUpdateFonts(SubtitleNode* node)
{
    LOGFONTW description = {};
    Node* self = NodeFind(SUBTITLE_CLASS);
    if (self) {
        // Set runs this operation again, nested, with a value that passes.
        if (!self->Get || self->Get(self, SUBTITLE_FONT, description.lfFaceName, LOGFONT_FACE_BYTES) != ERR_NONE ||
            !description.lfFaceName[0]) {
            CopyFace(description.lfFaceName, DEFAULT_FACE, LOGFONT_FACE_BYTES / int32_t(sizeof(tchar_t)));
            if (self->Set)
                self->Set(self, SUBTITLE_FONT, description.lfFaceName, LOGFONT_FACE_BYTES);
        }
        ApplyLimit(self, SUBTITLE_LARGE_HEIGHT, &node->LargeFontHeight, 8, 72, DEFAULT_LARGE_HEIGHT);
        ApplyLimit(self, SUBTITLE_SMALL_HEIGHT, &node->SmallFontHeight, 4, 48, DEFAULT_SMALL_HEIGHT);
        ApplyLimit(self, SUBTITLE_LARGE_MIN_WIDTH, &node->LargeFontMinWidth, 0, INT32_MAX, DEFAULT_LARGE_MIN_WIDTH);
    } else {
        CopyFace(description.lfFaceName, DEFAULT_FACE, LOGFONT_FACE_BYTES / int32_t(sizeof(tchar_t)));
        node->LargeFontHeight = DEFAULT_LARGE_HEIGHT;
        node->SmallFontHeight = DEFAULT_SMALL_HEIGHT;
        node->LargeFontMinWidth = DEFAULT_LARGE_MIN_WIDTH;
    }
    description.lfWeight = FW_BOLD;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfQuality = DEFAULT_QUALITY;
    BuildFont(&node->LargeFont, &node->LargeFontBuilt, node->LargeFontHeight, &description);
    BuildFont(&node->SmallFont, &node->SmallFontBuilt, node->SmallFontHeight, &description);
    return ERR_NONE;
}

namespace {

// A bitmap of DibWidth x DibHeight selected into MemDC; false, with none kept, when one
// cannot be made.
bool MakeDib(SubtitleNode* node)
{
    // Nothing could be drawn into a bitmap that no device context holds.
    if (!node->MemDC || node->DibWidth <= 0 || node->DibHeight <= 0)
        return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = node->DibWidth;
    info.bmiHeader.biHeight = -node->DibHeight; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 16;
    info.bmiHeader.biCompression = BI_BITFIELDS;
    info.bmiColors[0] = DIB_RED_MASK;
    info.bmiColors[1] = DIB_GREEN_MASK;
    info.bmiColors[2] = DIB_BLUE_MASK;
    void* bits = nullptr;
    node->Dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    node->DibBits = static_cast<uint16_t*>(bits);
    if (node->Dib && node->DibBits) {
        node->OldBitmap = SelectObject(node->MemDC, node->Dib);
        if (!node->OldBitmap) {
            DeleteObject(node->Dib);
            node->Dib = nullptr;
            node->DibBits = nullptr;
        }
    } else if (node->Dib) {
        DeleteObject(node->Dib);
        node->Dib = nullptr;
        node->DibBits = nullptr;
    }
    return node->DibBits != nullptr;
}

} // namespace

int32_t SubtitleCreateDib(SubtitleNode* node)
{
    if (!node->DibBits && !MakeDib(node))
        return 0;
    // Made with the bitmap, or on a later call when it could not be made then: without it
    // nothing is ever cleared for drawing.
    if (!node->BlackBrush)
        node->BlackBrush = CreateSolidBrush(0);
    return 1;
}

int32_t SubtitleEveryDriverSetting() { return Subtitle.EveryDriver; }

void SubtitleReset(SubtitleNode* node)
{
    if (!node)
        return;
    SubtitleEndQuiet(node);
    node->RenderedCue = -1;
    node->TextHeight = 0;
    node->WalkGaveUp = 0;
}

void SubtitleRegister()
{
    SubtitleNode* node = &Subtitle;
    NodeFill(reinterpret_cast<Node*>(node), sizeof *node, SubtitleEnum, SubtitleGet, SubtitleSet);
    CopyFace(node->FontFace, DEFAULT_FACE, SUBT_FACE_CHARS);
    node->LargeFontHeight = DEFAULT_LARGE_HEIGHT;
    node->SmallFontHeight = DEFAULT_SMALL_HEIGHT;
    node->LargeFontMinWidth = DEFAULT_LARGE_MIN_WIDTH;
    node->MediaName[0] = 0;
    node->SamiClass[0] = 0;
    node->EveryDriver = 1;
    node->LastPlace = {};
    node->LoadState = SUBT_UNLOADED;
    node->TextSize = 0;
    node->SourceNode = nullptr;
    node->Text = nullptr;
    node->DibBits = nullptr;
    node->Dib = nullptr;
    node->RenderedCue = -1;
    // A missing table leaves the node without subtitles (see SubtitleLoad).
    node->CueText = static_cast<uint32_t*>(Alloc(CUE_TABLE_BYTES));
    node->CueStart = static_cast<uint32_t*>(Alloc(CUE_TABLE_BYTES));
    ZeroTable(node->CueText);
    ZeroTable(node->CueStart);
    node->CueOrder = static_cast<uint16_t*>(Alloc(CUE_ORDER_BYTES));
    if (node->CueOrder)
        for (int32_t p = 0; p < SUBT_CUES; ++p)
            node->CueOrder[p] = uint16_t(p);
    // A square with the screen's longer side fits the text in either orientation; an even
    // side keeps the 16-bit rows free of padding, so each row holds DibWidth pixels.
    int32_t width = GetSystemMetrics(SM_CXSCREEN);
    int32_t height = GetSystemMetrics(SM_CYSCREEN);
    int32_t side = width > height ? width : height;
    side = side > 0 ? side + (side & 1) : 0;
    node->DibWidth = side;
    node->DibHeight = side;
    node->MemDC = CreateCompatibleDC(nullptr);
    node->LargeFont = nullptr;
    node->LargeFontBuilt = 0;
    node->SmallFont = nullptr;
    node->SmallFontBuilt = 0;
    NodeRegister(reinterpret_cast<Node*>(node), SUBTITLE_PRIORITY);
    SubtitleCreateDib(node);
    SubtitleUpdateFonts(node);
}

int32_t SubtitleUnRegister()
{
    SubtitleNode* node = &Subtitle;
    SubtitleMergeRelease(node);
    if (node->Dib) {
        SelectObject(node->MemDC, node->OldBitmap);
        DeleteObject(node->Dib);
        node->Dib = nullptr;
    }
    if (node->BlackBrush)
        DeleteObject(node->BlackBrush);
    node->BlackBrush = nullptr;
    node->OldBitmap = nullptr;
    node->DibBits = nullptr;
    if (node->MemDC)
        DeleteDC(node->MemDC);
    node->MemDC = nullptr;
    if (node->Text)
        Free(node->Text);
    if (node->CueText)
        Free(node->CueText);
    if (node->CueStart)
        Free(node->CueStart);
    if (node->CueOrder)
        Free(node->CueOrder);
    node->CueOrder = nullptr;
    node->Text = nullptr;
    node->CueText = nullptr;
    node->CueStart = nullptr;
    node->TextSize = 0;
    node->MediaName[0] = 0;
    if (node->LargeFont)
        DeleteObject(node->LargeFont);
    if (node->SmallFont)
        DeleteObject(node->SmallFont);
    node->LargeFont = nullptr;
    node->SmallFont = nullptr;
    node->LoadState = SUBT_UNLOADED;
    node->TextHeight = 0;
    return NodeUnRegister(reinterpret_cast<Node*>(node));
}
