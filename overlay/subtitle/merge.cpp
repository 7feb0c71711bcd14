// Compositing: copies the text drawn into the node's bitmap onto an 8- or 16-bit frame with
// a one-pixel black shadow, along the placement the drawing worked out, clipped to the
// target area.
//
// What a merge leaves does not depend on the order of its writes: a pixel of the clipped
// block (its shadow row and column included) shows the text where the bitmap has text,
// black where the pixel before it along the text row, or that one's upper neighbour, has
// text, and keeps the frame's pixel otherwise. So the text is turned into the frame's own
// order once per drawing (a plan: for each pixel of the block, in frame memory order, a mask
// of what to keep and the value to put), and every frame is then a plain masked copy along
// the frame's lines, in any of the eight orientations. The straightforward loop over the
// text's own rows stays beside it: for placements without a unit step and when the plan's
// memory cannot be had, and as the reference the optimised path is tested against.
#include "node.h"

#include "../host/services.h"

#include <cstddef>
#include <cstring>

namespace {

template <typename Pixel> Pixel TextValue(uint16_t v);
template <> uint16_t TextValue<uint16_t>(uint16_t v) { return v; }
template <> uint8_t TextValue<uint8_t>(uint16_t) { return 255; }

// Every lit source pixel writes its text value at its place, and 0 one step along the text
// row and one step along the row and the line. Rows and columns outside the clip ranges
// write nothing; the one just before a range still casts its shadow into it.
template <typename Pixel> void MergePlain(const SubtitleNode& n, Pixel* frame)
{
    const int32_t rowFirst = n.ClipRowFirst, rowLast = n.ClipRowLast;
    const int32_t colFirst = n.ClipColFirst, colLast = n.ClipColLast;
    const int32_t k0 = rowFirst > 0 ? rowFirst - 1 : 0;
    const int32_t k1 = rowLast < n.TextHeight - 1 ? rowLast : n.TextHeight - 1;
    const int32_t j0 = colFirst > 0 ? colFirst - 1 : 0;
    const int32_t j1 = colLast < n.TextWidth - 1 ? colLast : n.TextWidth - 1;
    const ptrdiff_t col = n.DstColStep, line = n.DstLineStep;
    const ptrdiff_t sourceLine = ptrdiff_t(n.TextWidth) + n.SrcSkip;
    for (int32_t k = k0; k <= k1; ++k) {
        const uint16_t* rowSource = n.DibBits + n.SrcStart + k * sourceLine;
        const ptrdiff_t rowFrame = n.DstStart + k * line;
        for (int32_t j = j0; j <= j1; ++j) {
            uint16_t v = rowSource[j];
            if (!v)
                continue;
            ptrdiff_t d = rowFrame + j * col;
            if (k >= rowFirst && j >= colFirst)
                frame[d] = TextValue<Pixel>(v);
            if (j + 1 <= colLast) {
                if (k >= rowFirst)
                    frame[d + col] = 0;
                if (k + 1 <= rowLast)
                    frame[d + col + line] = 0;
            }
        }
    }
}

// Bytes of a plan row are aligned as the frame pixels they stand for would be in a frame
// starting on this boundary, so that the copy runs on aligned words on both sides.
constexpr ptrdiff_t PLAN_ALIGN = 16;

} // namespace

// The clipped block in frame memory order: Runs runs of RunLength pixels, each contiguous in
// the frame and RunStep pixels on from the one before; Keep and Value give RowPitch bytes to
// each run (where its first pixel lies in them: PlanRow).
struct MergePlan {
    // What the plan was made from.
    uint32_t DrawCount;
    const uint16_t* Bits;
    int32_t SrcStart, SrcSkip, DstStart, ColStep, LineStep, Bpp, Width, Height;
    int32_t RowFirst, RowLast, ColFirst, ColLast;
    // 0: merge with the plain loop (no unit step, or runs that overlap).
    int32_t Usable;
    ptrdiff_t First;   // frame pixel at the lowest address of the first run
    ptrdiff_t RunStep; // frame pixels from one run's lowest address to the next one's
    int32_t Runs;
    int32_t RunLength;
    ptrdiff_t RowPitch; // bytes per run in Keep and Value
    // When the runs are a multiple of PLAN_ALIGN bytes apart in the frame (frame lines
    // usually are), every run starts at this offset within its RowPitch; else -1.
    ptrdiff_t Phase;
    size_t Capacity;    // bytes of each of Keep and Value
    uint8_t* Keep;      // 0xFF: keep the frame's byte; 0: take Value's
    uint8_t* Value;
};

namespace {

ptrdiff_t PixelBytes(const MergePlan& p) { return p.Bpp == 16 ? 2 : 1; }

// Where run o's first frame byte lies within a PLAN_ALIGN block.
ptrdiff_t PhaseOf(const MergePlan& p, int32_t o)
{
    ptrdiff_t at = (p.First + o * p.RunStep) * PixelBytes(p);
    return ((at % PLAN_ALIGN) + PLAN_ALIGN) % PLAN_ALIGN;
}

// Byte offset of run o's first pixel within Keep and Value.
inline ptrdiff_t PlanRow(const MergePlan& p, int32_t o)
{
    return o * p.RowPitch + (p.Phase >= 0 ? p.Phase : PhaseOf(p, o));
}

bool SameSource(const MergePlan& p, const SubtitleNode& n)
{
    return p.DrawCount == n.DrawCount && p.Bits == n.DibBits && p.SrcStart == n.SrcStart && p.SrcSkip == n.SrcSkip &&
           p.DstStart == n.DstStart && p.ColStep == n.DstColStep && p.LineStep == n.DstLineStep && p.Bpp == n.DstBpp &&
           p.Width == n.TextWidth && p.Height == n.TextHeight && p.RowFirst == n.ClipRowFirst &&
           p.RowLast == n.ClipRowLast && p.ColFirst == n.ClipColFirst && p.ColLast == n.ClipColLast;
}

// The plan's pixel for text value v whose left or upper left neighbour has text when dark.
template <typename Pixel> inline void PlanPixel(Pixel* keep, Pixel* value, uint16_t v, bool dark)
{
    *keep = (v || dark) ? Pixel(0) : Pixel(~Pixel(0));
    *value = v ? TextValue<Pixel>(v) : Pixel(0);
}

typedef uint16_t Pixels8 __attribute__((vector_size(16)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));

inline Pixels8 LoadPixels(const uint16_t* p)
{
    Pixels8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight plan pixels of the frame's type: what to keep and the value.
template <typename Pixel> struct Eight;
template <> struct Eight<uint16_t> {
    Pixels8 Keep, Value;
    Eight(Pixels8 keep, Pixels8 text, Pixels8 v) : Keep(keep), Value(v) { (void)text; }
    // The halves exchanged, then each half turned: in one step the compiler would move the
    // lanes one by one.
    static Pixels8 Reverse(Pixels8 v)
    {
        const Pixels8 halves = __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
        return __builtin_shufflevector(halves, halves, 3, 2, 1, 0, 7, 6, 5, 4);
    }
    Eight Reversed() const { return {Reverse(Keep), Pixels8{}, Reverse(Value)}; }
};
template <> struct Eight<uint8_t> {
    Bytes8 Keep, Value;
    Eight(Bytes8 keep, Bytes8 value) : Keep(keep), Value(value) {}
    Eight(Pixels8 keep, Pixels8 text, Pixels8) : Keep(__builtin_convertvector(keep, Bytes8)),
                                                  Value(__builtin_convertvector(text, Bytes8)) {}
    // Eight bytes in the other order are one byte swap of the word they make, whichever the
    // machine's byte order.
    static Bytes8 Reverse(Bytes8 v)
    {
        uint64_t w;
        std::memcpy(&w, &v, sizeof w);
        w = __builtin_bswap64(w);
        std::memcpy(&v, &w, sizeof w);
        return v;
    }
    Eight Reversed() const { return {Reverse(Keep), Reverse(Value)}; }
};

// An 8 x 8 block of lanes turned over its diagonal: r[i][j] becomes r[j][i]. Three rounds of
// interleaving, of one lane, two and four.
template <typename V> void Transpose8(V* r)
{
    V a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        a[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4)
        for (int h = 0; h < 2; ++h) {
            b[i + 2 * h] = __builtin_shufflevector(a[i + h], a[i + h + 2], 0, 1, 8, 9, 2, 3, 10, 11);
            b[i + 2 * h + 1] = __builtin_shufflevector(a[i + h], a[i + h + 2], 4, 5, 12, 13, 6, 7, 14, 15);
        }
    for (int i = 0; i < 4; ++i) {
        r[2 * i] = __builtin_shufflevector(b[i], b[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[2 * i + 1] = __builtin_shufflevector(b[i], b[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The plan of a turned frame (the text's rows run across the frame's lines, lines one pixel
// apart), eight text rows at a time: for each eight columns the 8 x 8 block of plan pixels is
// turned over and written as eight pieces of eight along the plan's runs, rather than one
// pixel at a time. Only the columns where the rows hold the pixels and their left
// neighbours; returns the first row it did not fill, which FillPlan fills with the rest.
template <typename Pixel> int32_t FillTurnedBlocks(MergePlan& p, const SubtitleNode& n)
{
    const ptrdiff_t sourceLine = ptrdiff_t(n.TextWidth) + n.SrcSkip;
    const uint16_t* bits = n.DibBits + n.SrcStart;
    const int32_t line = n.DstLineStep, width = n.TextWidth;
    const int32_t colFirst = n.ClipColFirst, colLast = n.ClipColLast;
    const int32_t a0 = colFirst > 1 ? colFirst : 1;
    const int32_t a1 = colLast < width - 1 ? colLast : width - 1; // the last column, inclusive
    if (a1 - a0 + 1 < 8)
        return n.ClipRowFirst;
    Pixel* keep = reinterpret_cast<Pixel*>(p.Keep);
    Pixel* value = reinterpret_cast<Pixel*>(p.Value);
    int32_t b = n.ClipRowFirst;
    for (; b + 7 <= n.ClipRowLast && b + 7 < n.TextHeight; b += 8) {
        const uint16_t* rows[8];
        const uint16_t* ups[8];
        for (int32_t k = 0; k < 8; ++k) {
            rows[k] = bits + (b + k) * sourceLine;
            ups[k] = b + k >= 1 ? rows[k] - sourceLine : rows[k];
        }
        // Along a plan run the rows come in order, or the last first.
        const ptrdiff_t start = line > 0 ? b - n.ClipRowFirst : n.ClipRowLast - b - 7;
        for (int32_t a = a0; a + 7 <= a1; a += 8) {
            decltype(Eight<Pixel>::Keep) keeps[8], values[8];
            for (int32_t k = 0; k < 8; ++k) {
                const Pixels8 v = LoadPixels(rows[k] + a), left = LoadPixels(rows[k] + a - 1) | LoadPixels(ups[k] + a - 1);
                const Eight<Pixel> e(Pixels8((v | left) == 0), Pixels8(v != 0), v);
                // Rows taken in the order the plan's runs hold them.
                keeps[line > 0 ? k : 7 - k] = e.Keep;
                values[line > 0 ? k : 7 - k] = e.Value;
            }
            Transpose8(keeps);
            Transpose8(values);
            for (int32_t lane = 0; lane < 8; ++lane) {
                const ptrdiff_t i = PlanRow(p, a + lane - colFirst) / ptrdiff_t(sizeof(Pixel)) + start;
                std::memcpy(keep + i, &keeps[lane], sizeof keeps[lane]);
                std::memcpy(value + i, &values[lane], sizeof values[lane]);
            }
        }
    }
    return b;
}

// Fills the plan walking the text's own rows (the bitmap read in order), each pixel written
// where the frame order puts it; eight at a time where the row and the one above hold them
// and their left neighbours.
template <typename Pixel> void FillPlan(MergePlan& p, const SubtitleNode& n, bool alongText)
{
    const ptrdiff_t sourceLine = ptrdiff_t(n.TextWidth) + n.SrcSkip;
    const uint16_t* bits = n.DibBits + n.SrcStart;
    const int32_t col = n.DstColStep, line = n.DstLineStep, width = n.TextWidth;
    const int32_t colFirst = n.ClipColFirst, colLast = n.ClipColLast;
    Pixel* keep = reinterpret_cast<Pixel*>(p.Keep);
    Pixel* value = reinterpret_cast<Pixel*>(p.Value);
    // Rows of a turned frame filled in blocks leave the columns before and after the blocks.
    const int32_t blocked = alongText ? n.ClipRowFirst : FillTurnedBlocks<Pixel>(p, n);
    const int32_t blockFirst = colFirst > 1 ? colFirst : 1;
    const int32_t blockLast = blockFirst + ((colLast < width - 1 ? colLast : width - 1) - blockFirst + 1) / 8 * 8 - 1;
    for (int32_t b = n.ClipRowFirst; b <= n.ClipRowLast; ++b) {
        const uint16_t* row = b < n.TextHeight ? bits + b * sourceLine : nullptr;
        const uint16_t* above = b >= 1 && b - 1 < n.TextHeight ? bits + (b - 1) * sourceLine : nullptr;
        // Where pixel a of this row goes in the plan.
        const ptrdiff_t start = alongText ? PlanRow(p, b - n.ClipRowFirst) / ptrdiff_t(sizeof(Pixel)) +
                                                (col > 0 ? -colFirst : colLast)
                                          : (line > 0 ? b - n.ClipRowFirst : n.ClipRowLast - b);
        auto at = [&](int32_t a) {
            return alongText ? start + (col > 0 ? a : -a) : PlanRow(p, a - colFirst) / ptrdiff_t(sizeof(Pixel)) + start;
        };
        auto one = [&](int32_t a) {
            const uint16_t v = row && a < width ? row[a] : 0;
            const bool dark = a >= 1 && a - 1 < width && ((row && row[a - 1]) || (above && above[a - 1]));
            const ptrdiff_t i = at(a);
            PlanPixel(keep + i, value + i, v, dark);
        };
        int32_t a = colFirst;
        if (b < blocked) {
            for (; a < blockFirst; ++a)
                one(a);
            a = blockLast + 1;
        } else if (row) {
            const uint16_t* up = above ? above : row;
            for (; a <= colLast && a < 1; ++a)
                one(a);
            for (; a + 7 <= colLast && a + 7 < width; a += 8) {
                const Pixels8 v = LoadPixels(row + a), left = LoadPixels(row + a - 1) | LoadPixels(up + a - 1);
                const Eight<Pixel> e(Pixels8((v | left) == 0), Pixels8(v != 0), v);
                if (alongText) {
                    const Eight<Pixel> f = col > 0 ? e : e.Reversed();
                    const ptrdiff_t i = at(col > 0 ? a : a + 7);
                    std::memcpy(keep + i, &f.Keep, sizeof f.Keep);
                    std::memcpy(value + i, &f.Value, sizeof f.Value);
                } else {
                    for (int32_t lane = 0; lane < 8; ++lane) {
                        const ptrdiff_t i = at(a + lane);
                        keep[i] = e.Keep[lane];
                        value[i] = e.Value[lane];
                    }
                }
            }
        }
        for (; a <= colLast; ++a)
            one(a);
    }
}

constexpr size_t PLAN_HEADER = (sizeof(MergePlan) + PLAN_ALIGN - 1) / PLAN_ALIGN * PLAN_ALIGN;

// A plan with room for need bytes in each of Keep and Value, in one block: *plan itself when
// it has the room, else a new one (*plan given back); null when none can be had. Keep starts
// on a PLAN_ALIGN boundary whatever alignment the host's heap gives.
MergePlan* Room(MergePlan* plan, size_t need)
{
    if (plan && plan->Capacity >= need)
        return plan;
    Free(plan);
    auto* block = static_cast<uint8_t*>(Alloc(PLAN_HEADER + 2 * need + PLAN_ALIGN));
    if (!block)
        return nullptr;
    auto* p = reinterpret_cast<MergePlan*>(block);
    std::memset(p, 0, sizeof *p);
    p->Capacity = need;
    const uintptr_t after = reinterpret_cast<uintptr_t>(block + PLAN_HEADER);
    p->Keep = block + PLAN_HEADER + ((PLAN_ALIGN - after % PLAN_ALIGN) % PLAN_ALIGN);
    p->Value = p->Keep + need;
    return p;
}

// Makes the node's plan describe its text as it is drawn and placed now. The plan stays null
// when no memory can be had, and unusable when the placement has no unit step.
void MakePlan(SubtitleNode& n)
{
    MergePlan probe = {};
    MergePlan& p = probe;
    p.DrawCount = n.DrawCount;
    p.Bits = n.DibBits;
    p.SrcStart = n.SrcStart;
    p.SrcSkip = n.SrcSkip;
    p.DstStart = n.DstStart;
    p.ColStep = n.DstColStep;
    p.LineStep = n.DstLineStep;
    p.Bpp = n.DstBpp;
    p.Width = n.TextWidth;
    p.Height = n.TextHeight;
    p.RowFirst = n.ClipRowFirst;
    p.RowLast = n.ClipRowLast;
    p.ColFirst = n.ClipColFirst;
    p.ColLast = n.ClipColLast;

    const int32_t cols = n.ClipColLast - n.ClipColFirst + 1, rows = n.ClipRowLast - n.ClipRowFirst + 1;
    const ptrdiff_t col = n.DstColStep, line = n.DstLineStep;
    const bool alongText = col == 1 || col == -1;
    p.Runs = alongText ? rows : cols;
    p.RunLength = alongText ? cols : rows;
    p.RunStep = alongText ? line : col;
    // Runs that overlap in the frame would make the order of the writes matter.
    p.Usable = cols > 0 && rows > 0 && (alongText || line == 1 || line == -1) &&
               (p.Runs == 1 || (p.RunStep < 0 ? -p.RunStep : p.RunStep) >= p.RunLength);
    size_t need = 0;
    if (p.Usable) {
        if (alongText)
            p.First = n.DstStart + (col > 0 ? n.ClipColFirst : n.ClipColLast) * col + ptrdiff_t(n.ClipRowFirst) * line;
        else
            p.First = n.DstStart + ptrdiff_t(n.ClipColFirst) * col + (line > 0 ? n.ClipRowFirst : n.ClipRowLast) * line;
        const ptrdiff_t rowBytes = p.RunLength * PixelBytes(p);
        p.RowPitch = (rowBytes + 2 * PLAN_ALIGN - 1) / PLAN_ALIGN * PLAN_ALIGN;
        p.Phase = (p.RunStep * PixelBytes(p)) % PLAN_ALIGN == 0 ? PhaseOf(p, 0) : -1;
        need = size_t(p.RowPitch) * size_t(p.Runs);
    }
    MergePlan* plan = Room(n.Plan, need);
    n.Plan = plan;
    if (!plan)
        return;
    p.Capacity = plan->Capacity;
    p.Keep = plan->Keep;
    p.Value = plan->Value;
    *plan = p;
    if (!p.Usable)
        return;
    if (p.Bpp == 16)
        FillPlan<uint16_t>(*plan, n, alongText);
    else
        FillPlan<uint8_t>(*plan, n, alongText);
}

typedef uint8_t Bytes16 __attribute__((vector_size(16)));

inline Bytes16 Load(const uint8_t* p)
{
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(uint8_t* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

// frame = frame & keep | value over n bytes. A byte to keep has no value bits (keep & value is
// 0), so blending a byte twice leaves what blending it once does: a run of 16 bytes or more
// ends with a block that overlaps the one before.
#if defined(__x86_64__) || defined(__i386__) || defined(__ARM_FEATURE_UNALIGNED) || defined(__aarch64__)
// Unaligned 16-byte loads cost the same as aligned ones here.
void Blend(uint8_t* frame, const uint8_t* keep, const uint8_t* value, ptrdiff_t n)
{
    if (n < 16) {
        for (; n > 0; --n, ++frame, ++keep, ++value)
            *frame = uint8_t((*frame & *keep) | *value);
        return;
    }
    // The last block is read before anything is written: read after the writes it overlaps,
    // it would wait for them.
    const ptrdiff_t last = n - 16;
    const Bytes16 end = (Load(frame + last) & Load(keep + last)) | Load(value + last);
    ptrdiff_t at = 0;
    for (; at + 32 <= n; at += 32) {
        Bytes16 a = Load(frame + at), b = Load(frame + at + 16);
        Store(frame + at, (a & Load(keep + at)) | Load(value + at));
        Store(frame + at + 16, (b & Load(keep + at + 16)) | Load(value + at + 16));
    }
    if (at + 16 <= n)
        Store(frame + at, (Load(frame + at) & Load(keep + at)) | Load(value + at));
    Store(frame + last, end);
}
#else
// Cores that load only aligned words: up to the frame's next 16-byte boundary byte by byte,
// then, when the plan rows line up with the frame (they do for a frame starting on such a
// boundary), on aligned blocks, which the compiler does a word at a time.
void Blend(uint8_t* frame, const uint8_t* keep, const uint8_t* value, ptrdiff_t n)
{
    for (; n > 0 && (reinterpret_cast<uintptr_t>(frame) & (PLAN_ALIGN - 1)); --n, ++frame, ++keep, ++value)
        *frame = uint8_t((*frame & *keep) | *value);
    const bool aligned = !((reinterpret_cast<uintptr_t>(keep) | reinterpret_cast<uintptr_t>(value)) & (PLAN_ALIGN - 1));
    for (; aligned && n >= 16; n -= 16, frame += 16, keep += 16, value += 16) {
        auto* f = static_cast<uint8_t*>(__builtin_assume_aligned(frame, PLAN_ALIGN));
        auto* k = static_cast<const uint8_t*>(__builtin_assume_aligned(keep, PLAN_ALIGN));
        auto* v = static_cast<const uint8_t*>(__builtin_assume_aligned(value, PLAN_ALIGN));
        Store(f, (Load(f) & Load(k)) | Load(v));
    }
    for (; n > 0; --n, ++frame, ++keep, ++value)
        *frame = uint8_t((*frame & *keep) | *value);
}
#endif

void MergeWithPlan(const MergePlan& p, uint8_t* frame)
{
    const ptrdiff_t bytes = PixelBytes(p), runBytes = p.RunLength * bytes;
    for (int32_t o = 0; o < p.Runs; ++o) {
        const ptrdiff_t row = PlanRow(p, o);
        Blend(frame + (p.First + o * p.RunStep) * bytes, p.Keep + row, p.Value + row, runBytes);
    }
}

bool Mergeable(const SubtitleNode* node, const void* frame)
{
    return node && node->LoadState == SUBT_READY && node->TextHeight > 0 && frame && node->DibBits &&
           (node->DstBpp == 16 || node->DstBpp == 8);
}

} // namespace

void SubtitleMerge(SubtitleNode* node, void* frame)
{
    if (!Mergeable(node, frame))
        return;
    if (!node->Plan || !SameSource(*node->Plan, *node))
        MakePlan(*node);
    if (node->Plan && node->Plan->Usable)
        MergeWithPlan(*node->Plan, static_cast<uint8_t*>(frame));
    else
        SubtitleMergeReference(node, frame);
}

void SubtitleMergeReference(const SubtitleNode* node, void* frame)
{
    if (!Mergeable(node, frame))
        return;
    if (node->DstBpp == 16)
        MergePlain(*node, static_cast<uint16_t*>(frame));
    else
        MergePlain(*node, static_cast<uint8_t*>(frame));
}

void SubtitleMergeRelease(SubtitleNode* node)
{
    if (!node)
        return;
    Free(node->Plan);
    node->Plan = nullptr;
}
