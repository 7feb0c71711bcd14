// Compositing: copies the text drawn into the node's bitmap onto an 8- or 16-bit frame with
// a one-pixel black shadow, along the placement the drawing worked out, clipped to the
// target area.
#include "node.h"

namespace {

template <typename Pixel> Pixel TextValue(uint16_t v);
template <> uint16_t TextValue<uint16_t>(uint16_t v) { return v; }
template <> uint8_t TextValue<uint8_t>(uint16_t) { return 255; }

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
    const ptrdiff_t sourceLine = ptrdiff_t(n.TextWidth) + n.SrcSkip;
    for (int32_t k = k0; k <= k1; ++k) {
        const bool rowIn = k >= rowFirst;
        const bool nextRowIn = k + 1 <= rowLast;
        const uint16_t* s = n.DibBits + n.SrcStart + k * sourceLine + j0;
        ptrdiff_t d = n.DstStart + k * line + j0 * col;
        // Columns whose text and both shadows land inside.
        const int32_t innerFirst = j0 > colFirst ? j0 : colFirst;
        const int32_t innerLast = j1 < colLast - 1 ? j1 : colLast - 1;
        for (int32_t j = j0; j <= j1; ++j, ++s, d += col) {
            uint16_t v = *s;
            if (!v)
                continue;
            if (rowIn && nextRowIn && j >= innerFirst && j <= innerLast) {
                frame[d] = TextValue<Pixel>(v);
                frame[d + col] = 0;
                frame[d + col + line] = 0;
                continue;
            }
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
