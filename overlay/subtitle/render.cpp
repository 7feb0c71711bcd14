// Cue lookup and text drawing: the walk to the cue due at a playback time, the drawing of its
// text into the node's bitmap, and where and in which direction its pixels land in the frame
// for each of the eight orientations of the output.
#include "due.h"
#include "node.h"
#include "sami.h"

#include "../host/services.h"

namespace {

constexpr int64_t START_TICKS = 1000; // earlier times mark the start of a playback
constexpr int64_t RETRY_TICKS = TICKS_PER_SECOND;
constexpr int32_t MAX_WALK = 100;
constexpr int32_t LAST_CUE = SUBT_CUES - 1;
constexpr int32_t MAX_CUE_BYTES = 998;
constexpr int32_t MAX_WIDE_CHARS = 1000;
constexpr int32_t WIDE_BUFFER = 1024;
constexpr COLORREF WHITE = 0x00FFFFFF;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

int32_t Length(const uint8_t* s, int32_t limit)
{
    int32_t n = 0;
    while (n < limit && s[n])
        ++n;
    return n;
}

// The longest start of text, at most MAX_CUE_BYTES, that ends on a character boundary.
int32_t CutPoint(const uint8_t* text, bool utf8)
{
    int32_t cut = MAX_CUE_BYTES;
    if (utf8) {
        for (int back = 0; back < 3 && cut > 0 && (text[cut] & 0xC0) == 0x80; ++back)
            --cut;
        return cut;
    }
    int32_t j = 0;
    while (j < MAX_CUE_BYTES) {
        int32_t step = text[j] >= 0x80 ? 2 : 1;
        if (j + step > MAX_CUE_BYTES)
            break;
        j += step;
    }
    return j;
}

// The frame positions one axis of the text block reaches, start + sign * t, that lie within
// lo .. hi - 1: the range of t in *first .. *last (empty when first > last).
void ClipAxis(int64_t start, int32_t sign, int64_t lo, int64_t hi, int32_t extent, int32_t* first, int32_t* last)
{
    int64_t a = sign > 0 ? lo - start : start - hi + 1;
    int64_t b = sign > 0 ? hi - 1 - start : start - lo;
    *first = int32_t(a < 0 ? 0 : a > extent + 1 ? extent + 1 : a);
    *last = int32_t(b > extent ? extent : b < -1 ? -1 : b);
}

// The area the text goes into, along the frame's own axes. A frame of its own (the GDI
// driver's bitmap) has the axes of TargetRect, which a turned desktop exchanges against the
// screen memory's PhysTargetRect.
const Rect& FrameArea(const Overlay* overlay, int32_t mode)
{
    return mode == SUBT_MODE_FRAME ? overlay->TargetRect : overlay->PhysTargetRect;
}

// Works out where the drawn block lands in the frame (the steps and start of the placement
// table) and which of its rows and columns stay inside the target area. False when no
// placement can be given.
bool Place(SubtitleNode* node, const Overlay* overlay, int32_t mode, int32_t pitch, int32_t w, int32_t h, int32_t margin)
{
    const Rect& target = FrameArea(overlay, mode);
    int32_t bpp = BlitterWord(overlay->Blitter, BLITTER_OUT_BIT_COUNT);
    node->DstBpp = bpp;
    int32_t pixelBytes = bpp / 8;
    // Frames under 8 bits per pixel have no pitch in pixels.
    if (pitch == -1 && pixelBytes <= 0)
        return false;
    int64_t line = pitch != -1 ? pitch : BlitterWord(overlay->Blitter, BLITTER_OUT_PITCH) / pixelBytes;
    int64_t lineAbs = line < 0 ? -line : line;
    if (line == 0)
        return false;

    int64_t x0 = mode == SUBT_MODE_TARGET ? target.X : 0;
    int64_t y0 = mode == SUBT_MODE_TARGET ? target.Y : 0;
    int64_t memWidth = target.Width, memHeight = target.Height; // along the frame's own axes
    uint32_t o = overlay->Effects.Orientation & 7;
    bool swap = (o & ORIENT_SWAP_XY) != 0;
    int64_t tw = node->TextWidth, th = node->TextHeight, m = margin;

    int64_t xs, ys; // frame coordinates of the block's first pixel
    switch (o) {
    case 0: xs = x0; ys = y0 + h - th; break;
    case 1: xs = x0 + h - th; ys = y0; break;
    case 2: xs = x0 + w; ys = y0 + h - th; break;
    case 3: xs = x0 + th + m; ys = y0; break;
    case 4: xs = x0; ys = y0 + th; break;
    case 5: xs = x0 + h - th; ys = y0 + w; break;
    case 6: xs = x0 + w; ys = y0 + th + m; break;
    default: xs = x0 + th + m; ys = y0 + tw; break;
    }
    int32_t signX = (o & ORIENT_MIRROR_X) ? -1 : 1;
    int32_t signY = (o & ORIENT_MIRROR_Y) ? -1 : 1;
    int64_t colStep = swap ? signY * line : signX;
    int64_t lineStep = swap ? signX : signY * line;
    int64_t rowStep = lineStep - tw * colStep;
    int64_t start = ys * line + xs;
    if (start < INT32_MIN || start > INT32_MAX || rowStep < INT32_MIN || rowStep > INT32_MAX ||
        lineStep < INT32_MIN || lineStep > INT32_MAX)
        return false;
    node->DstColStep = int32_t(colStep);
    node->DstLineStep = int32_t(lineStep);
    node->DstRowStep = int32_t(rowStep);
    node->DstStart = int32_t(start);

    // Inside the target area, and inside the frame's lines: the picture the blit drew there
    // covers whatever the merge writes on the next frame.
    int64_t left = x0 > 0 ? x0 : 0, top = y0 > 0 ? y0 : 0;
    int64_t right = x0 + memWidth < lineAbs ? x0 + memWidth : lineAbs, bottom = y0 + memHeight;
    int32_t textWidth = node->TextWidth, textHeight = node->TextHeight;
    if (swap) {
        ClipAxis(ys, signY, top, bottom, textWidth, &node->ClipColFirst, &node->ClipColLast);
        ClipAxis(xs, signX, left, right, textHeight, &node->ClipRowFirst, &node->ClipRowLast);
    } else {
        ClipAxis(xs, signX, left, right, textWidth, &node->ClipColFirst, &node->ClipColLast);
        ClipAxis(ys, signY, top, bottom, textHeight, &node->ClipRowFirst, &node->ClipRowLast);
    }
    return true;
}

// Display lines of n frame lines shown k (16.16) times each.
int32_t Seen(int32_t n, int64_t k)
{
    int64_t seen = (int64_t(n) * k) >> 16;
    return seen < INT32_MAX ? int32_t(seen) : INT32_MAX;
}

// Frame lines whose first display line falls within n display lines: those j with
// j * k < n * 0x10000.
int32_t Kept(int32_t n, int64_t k)
{
    return n > 0 ? int32_t(((int64_t(n) << 16) + k - 1) / k) : 0;
}

void CopyRow(uint16_t* to, const uint16_t* from, int32_t n)
{
    for (int32_t j = 0; j < n; ++j)
        to[j] = from[j];
}

// Draws text into the bitmap's top rows; the height drawn, clipped to the rectangle and the
// bitmap.
int32_t Draw(SubtitleNode* node, HFONT font, const tchar_t* wide, int32_t width, int32_t bottom)
{
    RECT rect = {0, 0, width, bottom};
    HGDIOBJ previous = SelectObject(node->MemDC, font);
    SetBkColor(node->MemDC, 0);
    SetTextColor(node->MemDC, WHITE);
    FillRect(node->MemDC, &rect, node->BlackBrush);
    int32_t height = DrawTextW(node->MemDC, wide, -1, &rect, DT_WORDBREAK | DT_CENTER);
    if (previous)
        SelectObject(node->MemDC, previous);
    return Min(height, Min(bottom, node->DibHeight));
}

// The table entry of the cue at position p (0 .. LAST_CUE) in time order.
int32_t CueAt(const SubtitleNode* node, int32_t p) { return node->CueOrder ? node->CueOrder[p] : p; }

// Before START_TICKS a playback starts (again): no cue is due and the next call past it
// loads, which this one does once the time is past. False while the playback starts.
bool Started(SubtitleNode* node, int64_t t)
{
    if (t < START_TICKS) {
        SubtitleEndQuiet(node);
        node->LoadState = SUBT_UNLOADED;
        node->TextHeight = 0;
        node->CurCue = 0;
        node->RetryAt = 0;
        node->TextRefusalReported = 0;
        return false;
    }
    // A file whose text found no memory is not opened and read again for every lookup and
    // drawing of every frame: only a second of playback later (or after a seek back).
    bool due = !node->RetryAt || t >= node->RetryAt || t + RETRY_TICKS < node->RetryAt;
    if (node->LoadState == SUBT_UNLOADED && t > START_TICKS && due) {
        node->RetryAt = SubtitleLoad(node) ? 0 : t + RETRY_TICKS;
    }
    return true;
}

// Notes frame times first .. last as quiet (SubtitleNothingDue true as the node stands).
bool Quiet(SubtitleNode* node, uint64_t first, uint64_t last)
{
    node->QuietFrom = first;
    node->QuietLength = last - first + 1;
    return true;
}

} // namespace

int32_t SubtitleFindCue(SubtitleNode* node, uint32_t t)
{
    if (!node)
        return 0;
    // The lookup may move to another cue: what made the frames quiet may hold no more.
    SubtitleEndQuiet(node);
    if (!Started(node, t))
        return 0;
    int32_t r = node->CurCue;
    if (r < 0 || r > LAST_CUE)
        r = 0;
    // Tables that describe no text of this playback are not walked.
    if (!node->CueStart || !node->CueText || node->LoadState != SUBT_READY) {
        node->CurCue = r;
        return 0;
    }
    bool gaveUp = false;
    r = SubtitleWalk(node->CueText, node->CueStart, node->CueOrder, uint32_t(node->TextSize), r, t, MAX_WALK,
                     &gaveUp);
    if (gaveUp) {
        // Nothing is shown for this frame; the next lookup walks on from here.
        node->RenderedCue = r;
        node->TextHeight = 0;
        node->WalkGaveUp = 1;
        if (r < 0 || r > LAST_CUE)
            r = 0;
        node->CurCue = r;
        return CueAt(node, r);
    }
    // The cue a walk gave up on is drawn once it turns out to be the due one.
    if (node->WalkGaveUp && node->RenderedCue == r)
        node->RenderedCue = -1;
    node->WalkGaveUp = 0;
    node->CurCue = r;
    return CueAt(node, r);
}

bool SubtitleNothingDue(SubtitleNode* node, int64_t t)
{
    if (!node)
        return true;
    // Asked on every frame of every driver, and most often true: within the stretch found
    // last, one compare.
    if (SubtitleQuietAt(node, t))
        return true;
    // Outside START_TICKS .. UINT32_MAX (the lookup's unsigned time):
    if (uint64_t(t) - uint64_t(START_TICKS) > uint64_t(UINT32_MAX) - uint64_t(START_TICKS)) {
        // A playback starting: the lookup forgets the cues and nothing is shown. (A negative
        // time, which the lookup takes unsigned, goes the long way.)
        if (t >= 0 && t < START_TICKS) {
            Started(node, t);
            return true;
        }
        return false;
    }
    const int32_t state = node->LoadState;
    if (state != SUBT_READY) {
        // No subtitles for this playback: none until the next one starts.
        return state == SUBT_ABSENT && Quiet(node, START_TICKS, UINT32_MAX);
    }
    // The cue looked up last was drawn as nothing, and is no text at all (so no other frame
    // would draw it as anything) ...
    const int32_t r = node->CurCue;
    const uint32_t* cueText = node->CueText;
    const uint32_t* cueStart = node->CueStart;
    const uint8_t* text = node->Text;
    if (r != node->RenderedCue || uint32_t(r) > uint32_t(LAST_CUE) || node->TextHeight != 0 || node->WalkGaveUp ||
        !cueText || !cueStart || !text)
        return false;
    const uint16_t* order = node->CueOrder;
    const uint32_t offset = cueText[order ? order[r] : r];
    const uint32_t size = uint32_t(node->TextSize);
    if (offset == size)
        return Quiet(node, START_TICKS, UINT32_MAX); // the end marker, where the walk stays
    if (offset < size && text[offset] != 0)
        return false;
    // ... and the walk to the cue due at t would stay on it (SubtitleWalk's test): from its
    // start to the next one's.
    const uint32_t time = uint32_t(t);
    const uint32_t from = cueStart[order ? order[r] : r];
    const uint32_t last = r == LAST_CUE ? UINT32_MAX : cueStart[order ? order[r + 1] : r + 1];
    return time >= from && time <= last && Quiet(node, from > START_TICKS ? from : START_TICKS, last);
}

int32_t SubtitleRender(SubtitleNode* node, Overlay* overlay, int32_t mode, int32_t pitch, int32_t rowRepeat)
{
    if (!node || !overlay)
        return -1;
    // FrameTime taken signed here: a negative time starts a playback over too.
    if (!Started(node, overlay->FrameTime))
        return -1;
    if (node->LoadState != SUBT_READY || !node->Text || !node->MemDC || !node->CueText || !overlay->Blitter ||
        (mode != SUBT_MODE_FRAME && mode != SUBT_MODE_TARGET))
        return -1;
    // What could not be made before (a font, the bitmap, the brush) is tried again.
    if (!node->LargeFont || !node->SmallFont)
        SubtitleUpdateFonts(node);
    if ((!node->DibBits || !node->BlackBrush) && !SubtitleCreateDib(node))
        return -1;
    if (!node->LargeFont || !node->SmallFont || !node->BlackBrush)
        return -1;
    if (node->CurCue == node->RenderedCue)
        return node->TextHeight != 0 ? 0 : -1;

    int32_t i = node->CurCue;
    if (i < 0 || i > LAST_CUE)
        i = 0;
    node->CurCue = i;
    node->TextHeight = 0;
    node->RenderedCue = i;

    UINT codePage = node->TextCodePage ? node->TextCodePage : GetOEMCP();
    uint32_t offset = node->CueText[CueAt(node, i)];
    if (offset >= uint32_t(node->TextSize))
        return 1; // the empty string
    uint8_t* text = node->Text + offset;
    // The last cue's text may reach into the slack after the file.
    int32_t length = Length(text, node->TextSize + SAMI_TEXT_SLACK - int32_t(offset));
    if (length >= MAX_WIDE_CHARS) {
        // Shortened for good, on a character boundary.
        int32_t cut = CutPoint(text, codePage == CP_UTF8);
        text[cut] = 0;
        text[MAX_CUE_BYTES] = 0;
        text[MAX_CUE_BYTES + 1] = 0;
        length = cut;
    }
    if (length == 0)
        return 1;
    const char* bytes = reinterpret_cast<const char*>(text);
    // UTF-8 takes no flags but 0 (the platform refuses MB_PRECOMPOSED with it).
    int32_t n = MultiByteToWideChar(codePage, codePage == CP_UTF8 ? DWORD(0) : DWORD(MB_PRECOMPOSED), bytes, length, nullptr, 0);
    if (n <= 0 || n >= MAX_WIDE_CHARS)
        return 1;
    tchar_t wide[WIDE_BUFFER];
    n = MultiByteToWideChar(codePage, 0, bytes, length, wide, n);
    if (n <= 0)
        return 1;
    wide[n] = 0;

    const Rect& target = FrameArea(overlay, mode);
    int32_t w = target.Width, h = target.Height;
    if (BlitterWord(overlay->Blitter, BLITTER_SWAP_XY) != 0)
        SwapInt(&w, &h);
    // A display that shows each frame line k times: the text is drawn for the picture the
    // user sees (k times as many lines along the frame's lines, which run along the text's
    // rows when the text is turned a quarter) and only every k-th of its lines is merged.
    const int64_t k = rowRepeat > 0x10000 ? rowRepeat : 0x10000; // 16.16
    const bool acrossRows = (overlay->Effects.Orientation & ORIENT_SWAP_XY) != 0;
    const int32_t seenW = acrossRows ? Seen(w, k) : w;
    const int32_t seenH = acrossRows ? h : Seen(h, k);
    node->TextWidth = Min(seenW, node->DibWidth);
    if (node->TextWidth <= 0 || h <= 0)
        return 1;
    bool small = node->TextWidth < node->LargeFontMinWidth;
    HFONT font = small ? node->SmallFont : node->LargeFont;
    int32_t fontHeight = small ? node->SmallFontBuilt : node->LargeFontBuilt;
    int32_t margin = small ? 2 : 4;
    if (fontHeight <= 0)
        return 1;
    // Only whole lines of the font fit.
    int32_t bottom = (seenH - margin) / fontHeight * fontHeight;
    if (bottom <= 0)
        return 1;
    int32_t height = Draw(node, font, wide, node->TextWidth, bottom);
    ++node->DrawCount;
    if (height <= 0)
        return 1;

    node->TextHeight = height;
    node->SrcStart = 0;
    node->SrcSkip = node->DibWidth - node->TextWidth;
    if (k > 0x10000 && acrossRows) {
        // The columns that land on a frame line's first display line, packed to the row's
        // start (each taken from at or after where it goes).
        const int32_t kept = Kept(node->TextWidth, k);
        for (int32_t r = 0; r < height; ++r) {
            uint16_t* row = node->DibBits + int64_t(r) * node->DibWidth;
            for (int32_t j = 0; j < kept; ++j)
                row[j] = row[(j * k) >> 16];
        }
        node->TextWidth = kept;
        node->SrcSkip = node->DibWidth - kept;
    } else if (k > 0x10000) {
        // The same for rows.
        const int32_t kept = Kept(height, k);
        for (int32_t r = 1; r < kept; ++r)
            CopyRow(node->DibBits + int64_t(r) * node->DibWidth,
                    node->DibBits + ((int64_t(r) * k) >> 16) * node->DibWidth, node->TextWidth);
        node->TextHeight = kept;
        margin = Kept(margin, k);
    }
    if (!Place(node, overlay, mode, pitch, w, h, margin))
        node->TextHeight = 0;
    return 1;
}
