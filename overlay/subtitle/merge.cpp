// Compositing: copies the text drawn into the node's bitmap onto an 8- or 16-bit frame with
// a one-pixel black shadow, along the placement the drawing worked out, clipped to the
// target area.
#include "node.h"

#include <bit>
#include <cstring>
#include <memory>

namespace {

template <typename Pixel> Pixel TextValue(uint16_t v);
template <> uint16_t TextValue<uint16_t>(uint16_t v) { return v; }
template <> uint8_t TextValue<uint8_t>(uint16_t) { return 255; }

// Source pixels looked at together: one 64-bit word of the bitmap.
constexpr int32_t WORD_PIXELS = 4;
constexpr uintptr_t WORD_ALIGN = WORD_PIXELS * sizeof(uint16_t);

// The steps of one text row in the frame.
struct Steps {
    ptrdiff_t Col;  // along the row: the next pixel and the shadow beside a text pixel
    ptrdiff_t Diag; // to the shadow one pixel along the row and the line
};

template <typename Pixel> inline void PutLit(Pixel* frame, ptrdiff_t d, Steps st, uint16_t v)
{
    frame[d] = TextValue<Pixel>(v);
    frame[d + st.Col] = 0;
    frame[d + st.Diag] = 0;
}

// count source pixels from s whose text and both shadows land inside. Text is sparse: the
// pixels are read a word at a time and a word without text is passed over whole; the lit
// ones are taken from a copy of the word, since an 8-bit frame's writes could otherwise be
// taken for changes of the bitmap.
template <typename Pixel> void MergeInside(const uint16_t* s, int32_t count, Pixel* frame, ptrdiff_t d, Steps st)
{
    for (; count > 0 && (reinterpret_cast<uintptr_t>(s) & (WORD_ALIGN - 1)); --count, ++s, d += st.Col)
        if (uint16_t v = *s)
            PutLit(frame, d, st, v);
    for (; count >= WORD_PIXELS; count -= WORD_PIXELS, s += WORD_PIXELS, d += WORD_PIXELS * st.Col) {
        uint64_t word;
        std::memcpy(&word, std::assume_aligned<WORD_ALIGN>(s), sizeof word);
        if (!word)
            continue;
        uint16_t v[WORD_PIXELS];
        std::memcpy(v, &word, sizeof v);
        for (int32_t i = 0; i < WORD_PIXELS; ++i)
            if (v[i])
                PutLit(frame, d + i * st.Col, st, v[i]);
    }
    for (; count > 0; --count, ++s, d += st.Col)
        if (uint16_t v = *s)
            PutLit(frame, d, st, v);
}

// Targets with 16-byte vector registers merge text that runs along the frame's lines eight
// pixels at a time.
#if defined(__SSE2__) || defined(__ARM_NEON)
#define MERGE_EIGHT_AT_ONCE 1
#endif

#ifdef MERGE_EIGHT_AT_ONCE
static_assert(std::endian::native == std::endian::little, "the first pixel of a word in its low bits");

typedef uint16_t Pixels8 __attribute__((vector_size(16)));
typedef uint64_t Words2 __attribute__((vector_size(16)));
constexpr int32_t VECTOR_PIXELS = 8;

inline Pixels8 LoadPixels(const uint16_t* p)
{
    Pixels8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StorePixels(uint16_t* p, Pixels8 v) { std::memcpy(p, &v, sizeof v); }

// MergeInside for a 16-bit frame whose text rows run along its lines (a step of one pixel)
// and whose next line lies beyond the row, eight pixels at a time, leaving what the pixel
// loop leaves: in the row, a text pixel shows its value, a pixel after a text pixel is 0,
// the others keep theirs; in the next line, a pixel after a text pixel is 0. Pixels of the
// frame that keep theirs are written back unchanged. Sixteen pixels without text are passed
// over whole, but for the shadow of the pixel before them.
void MergeAlongLine(const uint16_t* s, int32_t count, uint16_t* frame, ptrdiff_t d, ptrdiff_t diag)
{
    for (; count > 0 && (reinterpret_cast<uintptr_t>(s) & (WORD_ALIGN - 1)); --count, ++s, ++d)
        if (uint16_t v = *s)
            PutLit(frame, d, {1, diag}, v);
    Pixels8 before = {}; // the text mask of the eight pixels before frame[d]
    for (; count >= 2 * VECTOR_PIXELS; count -= 2 * VECTOR_PIXELS, s += 2 * VECTOR_PIXELS, d += 2 * VECTOR_PIXELS) {
        uint64_t words[4];
        std::memcpy(words, std::assume_aligned<WORD_ALIGN>(s), sizeof words);
        if (!(words[0] | words[1] | words[2] | words[3])) {
            if (before[VECTOR_PIXELS - 1])
                frame[d] = 0;
            before = Pixels8{};
            continue;
        }
        for (int32_t half = 0; half < 2; ++half) {
            const Pixels8 v = LoadPixels(s + half * VECTOR_PIXELS);
            const Pixels8 text = Pixels8(v != 0);
            // text moved one pixel on, the last of before coming in first
            const Words2 next = Words2(text), carried = __builtin_shufflevector(Words2(before), next, 1, 2);
            const Pixels8 dark = Pixels8(next << 16 | carried >> 48);
            uint16_t* at = frame + d + half * VECTOR_PIXELS;
            StorePixels(at, v | (LoadPixels(at) & ~(text | dark)));
            StorePixels(at + diag, LoadPixels(at + diag) & ~text);
            before = text;
        }
    }
    if (before[VECTOR_PIXELS - 1])
        frame[d] = 0;
    for (; count > 0; --count, ++s, ++d)
        if (uint16_t v = *s)
            PutLit(frame, d, {1, diag}, v);
}
#endif

// Every lit source pixel writes its text value at its place, and 0 one step along the text
// row and one step along the row and the line: positions later in the scan, so a later text
// pixel overwrites a shadow and no shadow covers text. Rows and columns outside the clip
// ranges write nothing; the one just before a range still casts its shadow into it.
template <typename Pixel> void MergeInto(const SubtitleNode& n, Pixel* frame)
{
    const int32_t rowFirst = n.ClipRowFirst, rowLast = n.ClipRowLast;
    const int32_t colFirst = n.ClipColFirst, colLast = n.ClipColLast;
    const int32_t k0 = rowFirst > 0 ? rowFirst - 1 : 0;
    const int32_t k1 = rowLast < n.TextHeight - 1 ? rowLast : n.TextHeight - 1;
    const int32_t j0 = colFirst > 0 ? colFirst - 1 : 0;
    const int32_t j1 = colLast < n.TextWidth - 1 ? colLast : n.TextWidth - 1;
    if (k0 > k1 || j0 > j1)
        return;
    const ptrdiff_t col = n.DstColStep;
    const ptrdiff_t line = n.DstLineStep;
    const Steps steps = {col, col + line};
    const ptrdiff_t sourceLine = ptrdiff_t(n.TextWidth) + n.SrcSkip;
    // Columns whose text and both shadows land inside.
    const int32_t innerFirst = j0 > colFirst ? j0 : colFirst;
    const int32_t innerLast = j1 < colLast - 1 ? j1 : colLast - 1;
    for (int32_t k = k0; k <= k1; ++k) {
        const bool rowIn = k >= rowFirst;
        const bool nextRowIn = k + 1 <= rowLast;
        const uint16_t* rowSource = n.DibBits + n.SrcStart + k * sourceLine;
        const ptrdiff_t rowFrame = n.DstStart + k * line;
        int32_t j = j0;
        // A row whose shadows all land inside has its inner columns merged without tests.
        const bool inside = rowIn && nextRowIn && innerFirst <= innerLast;
        for (int32_t stop = inside ? innerFirst : j1 + 1; j <= j1; ++j) {
            if (j == stop) {
                const int32_t count = innerLast - j + 1;
#ifdef MERGE_EIGHT_AT_ONCE
                if constexpr (sizeof(Pixel) == 2) {
                    if (col == 1 && (line > count || line < -count - 1)) {
                        MergeAlongLine(rowSource + j, count, frame, rowFrame + j, steps.Diag);
                        j = innerLast;
                        stop = j1 + 1;
                        continue;
                    }
                }
#endif
                MergeInside(rowSource + j, count, frame, rowFrame + j * col, steps);
                j = innerLast;
                stop = j1 + 1;
                continue;
            }
            uint16_t v = rowSource[j];
            if (!v)
                continue;
            ptrdiff_t d = rowFrame + j * col;
            if (rowIn && j >= colFirst)
                frame[d] = TextValue<Pixel>(v);
            if (j + 1 <= colLast) {
                if (rowIn)
                    frame[d + col] = 0;
                if (nextRowIn)
                    frame[d + col + line] = 0;
            }
        }
    }
}

} // namespace

void SubtitleMerge(SubtitleNode* node, void* frame)
{
    if (!node || node->LoadState != SUBT_READY || node->TextHeight <= 0 || !frame || !node->DibBits)
        return;
    if (node->DstBpp == 16)
        MergeInto(*node, static_cast<uint16_t*>(frame));
    else if (node->DstBpp == 8)
        MergeInto(*node, static_cast<uint8_t*>(frame));
}
