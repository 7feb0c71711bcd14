// The subtitle node's record and the operations its parts share: settings and fonts, the
// render bitmap, loading, lookup, drawing and merging.
#pragma once

#include "../platform/gdi.h"
#include "file.h"
#include "sami.h"
#include "subtitle.h"

enum : int32_t {
    SUBT_UNLOADED = 0, // no cues; the next call past 1000 ticks loads
    SUBT_ABSENT = 1,   // no subtitles for this playback
    SUBT_READY = 2,    // the cue tables describe Text
};

constexpr int32_t SUBT_FACE_CHARS = 256;
constexpr int32_t SUBT_CUES = SAMI_MAX_CUES; // the parser's tables are the node's

// What a placement depends on besides the cue: the frame a driver merges into.
struct SubtitleFramePlace {
    void* Blitter;
    Rect Target;
    uint32_t Orientation;
    int32_t PixelPitch;
    int32_t Kind;
    int32_t RowRepeat;

    bool operator==(const SubtitleFramePlace&) const = default;
};

// The node's one record. It starts with the three slots the host calls by position; the
// rest is the plug-in's own.
struct SubtitleNode {
    NodeEnumFn Enum;
    NodeGetFn Get;
    NodeSetFn Set;
    int32_t LoadState;
    Node* SourceNode;  // node of the media being played, from the 'PLAY' node
    uint8_t* Text;     // the whole SAMI file (TextSize + 32 bytes), cue texts cleaned in place
    tchar_t MediaName[SUBT_PATH_CHARS]; // media whose subtitles Text holds; empty: none
    int32_t TextSize;
    uint32_t* CueText;  // SUBT_CUES byte offsets into Text
    uint32_t* CueStart; // SUBT_CUES start times in ticks
    tchar_t FontFace[SUBT_FACE_CHARS];
    int32_t LargeFontHeight;
    int32_t SmallFontHeight;
    int32_t LargeFontMinWidth;
    int32_t CurCue;      // position in time order (CueOrder) of the cue due at the last looked-up time
    int32_t RenderedCue; // position of the cue whose text the DIB holds, -1: none
    int32_t SrcStart;    // first DIB pixel of the text block
    int32_t SrcSkip;     // DIB pixels skipped after each text row
    int32_t DstStart;    // frame pixel of the block's first pixel
    int32_t DstRowStep;  // frame step after each text row
    int32_t DstColStep;  // frame step along a text row
    int32_t DstLineStep; // frame step from one text row to the next
    int32_t DstBpp;
    int32_t TextWidth;
    int32_t TextHeight; // 0: nothing to merge
    HFONT LargeFont;
    int32_t LargeFontBuilt; // height LargeFont was made with
    HFONT SmallFont;
    int32_t SmallFontBuilt;
    int32_t DibWidth;
    int32_t DibHeight;
    HBITMAP Dib;
    HBITMAP OldBitmap; // what MemDC held before Dib
    HBRUSH BlackBrush;
    HDC MemDC;
    uint16_t* DibBits; // pixels of Dib, DibWidth per row

    // Code page of the cue texts: CP_UTF8 for UTF-8 files, 0 for the device's own.
    UINT TextCodePage;
    // Non-zero when the last lookup gave up its walk; the cue it stood on then is drawn
    // once it turns out to be due.
    int32_t WalkGaveUp;
    // The rows and columns of the text block, its shadow row and column included (0 ..
    // TextHeight, 0 .. TextWidth), that land inside the frame's target area; the merge
    // writes nothing outside them.
    int32_t ClipRowFirst;
    int32_t ClipRowLast;
    int32_t ClipColFirst;
    int32_t ClipColLast;
    // The SAMI class whose cues are shown (of a file of several languages): empty, the one
    // of the device's language (SamiShownClass); "*", all.
    tchar_t SamiClass[SAMI_CLASS_CHARS + 1];
    // The file's text found no memory: said once per playback (TextRefusalReported), and read
    // again only from RetryAt (ticks) on, or after a seek back before it.
    int32_t TextRefusalReported;
    int64_t RetryAt;
    // The cues in time order, sorted once after each load: CueOrder[p] is the table entry at
    // position p (SUBT_CUES entries, then as many for the sort's own use). Null: the table's
    // own order.
    uint16_t* CueOrder;
    // Non-zero (the default): the drivers whose pictures the host draws or that draw into
    // surfaces of their own merge the text too (paths.h); 0: only GDI_ and GAPI do.
    int32_t EveryDriver;
    // The frame the text was last placed in by those drivers (paths.cpp): another one
    // places it again.
    SubtitleFramePlace LastPlace;
    // Counts the drawings into the DIB: the merge remakes its plan when it changes.
    uint32_t DrawCount;
    // The merge's form of the text drawn and placed (merge.cpp); null until the first merge.
    struct MergePlan* Plan;
    // Frame times (ticks, taken unsigned) from QuietFrom on, QuietLength of them, at which
    // SubtitleNothingDue is true as the node stands: the cue looked up last is no text and
    // the walk stays on it until the next one starts, or there are no subtitles for this
    // playback. Set by that check; ended (QuietLength 0) by whatever changes what it reads:
    // a lookup, a drawing reset, a playback starting, another SAMI class.
    uint64_t QuietFrom;
    uint64_t QuietLength;
};

static_assert(offsetof(SubtitleNode, Enum) == offsetof(Node, Enum));
static_assert(offsetof(SubtitleNode, Get) == offsetof(Node, Get));
static_assert(offsetof(SubtitleNode, Set) == offsetof(Node, Set));

int32_t SubtitleEnum(Node* node, int32_t index, ParamDef* info);
int32_t SubtitleGet(Node* node, int32_t id, void* data, int32_t size);
int32_t SubtitleSet(Node* node, int32_t id, const void* data, int32_t size);
// Applies the limits and defaults of the settings and rebuilds a font whose height changed.
int32_t SubtitleUpdateFonts(SubtitleNode* node);
// Makes the render bitmap unless it exists; 1 when its pixels exist afterwards.
int32_t SubtitleCreateDib(SubtitleNode* node);
// Finds, reads and parses the SAMI file beside the media being played. False when its text
// found no memory: the node stays unloaded, to be loaded again later.
bool SubtitleLoad(SubtitleNode* node);
// The node's SUBTITLE_EVERY_DRIVER setting.
int32_t SubtitleEveryDriverSetting();
// What SubtitleMerge writes, by the straightforward loop over the text's rows (the form the
// merge falls back on, and the one it is tested against).
void SubtitleMergeReference(const SubtitleNode* node, void* frame);
// Frees the merge's plan.
void SubtitleMergeRelease(SubtitleNode* node);

// True when t lies in the node's quiet stretch: one compare, for every frame.
inline bool SubtitleQuietAt(const SubtitleNode* node, int64_t t)
{
    return uint64_t(t) - node->QuietFrom < node->QuietLength;
}
inline void SubtitleEndQuiet(SubtitleNode* node) { node->QuietLength = 0; }
