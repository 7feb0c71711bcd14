// The Game API driver's back buffers and their copies to display memory: how many buffers
// the settings ask for and how large, which one the next frame is composed in, and the
// copies themselves. Display memory is slow to write and often uncached, so only changed
// pixels are written when the picture on screen is known: masks of 64 pairs from vector
// compares, equal stretches passed over with memcmp, runs of changed pairs copied whole.
#include "gapi_present.h"

#include <algorithm>
#include <cstring>

#include "../host/services.h"
#include "gapi_format.h"

namespace {

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void CopyPixelIfChanged(uint8_t* screen, const uint8_t* current, const uint8_t* previous)
{
    if (current[0] != previous[0] || current[1] != previous[1]) {
        screen[0] = current[0];
        screen[1] = current[1];
    }
}

} // namespace

void GapiCopyRows(uint8_t* screen, const uint8_t* current, int32_t pitch, int32_t rowBytes, int32_t rows)
{
    if (rows <= 0 || rowBytes <= 0)
        return;
    // Rows that touch one another are one block.
    if (rowBytes == pitch) {
        std::memcpy(screen, current, size_t(rowBytes) * size_t(rows));
        return;
    }
    for (int32_t y = 0; y < rows; ++y, screen += pitch, current += pitch)
        std::memcpy(screen, current, size_t(rowBytes));
}

void GapiCopyChanged8(uint8_t* screen, const uint8_t* current, const uint8_t* previous, int32_t pitch,
                      int32_t width, int32_t rows)
{
    if (width <= 0)
        return;
    for (int32_t y = 0; y < rows; ++y, screen += pitch, current += pitch, previous += pitch) {
        if (std::memcmp(current, previous, size_t(width)) == 0)
            continue;
        int32_t i = 0;
        for (; i + 8 <= width; i += 8) {
            if (Load64(current + i) == Load64(previous + i))
                continue;
            for (int32_t k = i; k < i + 8; ++k)
                if (current[k] != previous[k])
                    screen[k] = current[k];
        }
        for (; i < width; ++i)
            if (current[i] != previous[i])
                screen[i] = current[i];
    }
}

namespace {

// Sixteen pairs of 16-bit pixels compared at once: bit k of the result set when pair k of
// current differs from previous. Whole-vector compares and one fold, no branch per pair; the
// compiler lowers them to word operations where there is no vector unit.
typedef uint32_t Pairs4 __attribute__((vector_size(16)));
constexpr size_t PREFETCH_AHEAD = 2048;

inline Pairs4 LoadPairs(const uint8_t* p)
{
    Pairs4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t ChangedPairs16(const uint8_t* c, const uint8_t* p)
{
    // The pairs that are equal, gathered and turned over once: a compare gives "equal".
    const Pairs4 b0 = {1, 2, 4, 8};
    Pairs4 bits = (Pairs4(LoadPairs(c) == LoadPairs(p)) & b0) |
                  (Pairs4(LoadPairs(c + 16) == LoadPairs(p + 16)) & (b0 << 4)) |
                  (Pairs4(LoadPairs(c + 32) == LoadPairs(p + 32)) & (b0 << 8)) |
                  (Pairs4(LoadPairs(c + 48) == LoadPairs(p + 48)) & (b0 << 12));
    return (bits[0] | bits[1] | bits[2] | bits[3]) ^ 0xFFFF;
}

// The same for 32 pairs (128 bytes), not yet folded: lane j holds the bits of the equal
// pairs 4 k + j.
inline Pairs4 EqualBits32(const uint8_t* c, const uint8_t* p)
{
    const Pairs4 b0 = {1, 2, 4, 8};
    return (Pairs4(LoadPairs(c) == LoadPairs(p)) & b0) | (Pairs4(LoadPairs(c + 16) == LoadPairs(p + 16)) & (b0 << 4)) |
           (Pairs4(LoadPairs(c + 32) == LoadPairs(p + 32)) & (b0 << 8)) |
           (Pairs4(LoadPairs(c + 48) == LoadPairs(p + 48)) & (b0 << 12)) |
           (Pairs4(LoadPairs(c + 64) == LoadPairs(p + 64)) & (b0 << 16)) |
           (Pairs4(LoadPairs(c + 80) == LoadPairs(p + 80)) & (b0 << 20)) |
           (Pairs4(LoadPairs(c + 96) == LoadPairs(p + 96)) & (b0 << 24)) |
           (Pairs4(LoadPairs(c + 112) == LoadPairs(p + 112)) & (b0 << 28));
}

inline uint32_t ChangedPairs32(const uint8_t* c, const uint8_t* p)
{
    const Pairs4 bits = EqualBits32(c, p);
    return ~(bits[0] | bits[1] | bits[2] | bits[3]);
}

// The same for 64 pairs (256 bytes): both halves folded together, lanes {0, 1} of the first
// and {2, 3} of the second brought into one vector, then its neighbours into each lane.
inline uint64_t ChangedPairs64(const uint8_t* c, const uint8_t* p)
{
    const Pairs4 low = EqualBits32(c, p), high = EqualBits32(c + 128, p + 128);
    Pairs4 f = __builtin_shufflevector(low, high, 0, 1, 4, 5) | __builtin_shufflevector(low, high, 2, 3, 6, 7);
    f |= __builtin_shufflevector(f, f, 1, 0, 3, 2);
    return ~(uint64_t(f[0]) | uint64_t(f[2]) << 32);
}

// The same for four pairs.
inline uint32_t ChangedPairs4(const uint8_t* c, const uint8_t* p)
{
    const Pairs4 b0 = {1, 2, 4, 8};
    Pairs4 bits = Pairs4(LoadPairs(c) == LoadPairs(p)) & b0;
    return (bits[0] | bits[1] | bits[2] | bits[3]) ^ 0xF;
}

// Writes bytes bytes (a multiple of 4) of one run of changed pairs: 16 bytes at a time and
// the last 16 (or 8) again from the run's end, so that nothing outside the run is written.
inline void CopyRun(uint8_t* screen, const uint8_t* current, size_t bytes)
{
    if (bytes >= 16) {
        for (size_t k = 0; k + 16 < bytes; k += 16)
            std::memcpy(screen + k, current + k, 16);
        std::memcpy(screen + bytes - 16, current + bytes - 16, 16);
    } else if (bytes >= 8) {
        std::memcpy(screen, current, 8);
        std::memcpy(screen + bytes - 8, current + bytes - 8, 8);
    } else {
        std::memcpy(screen, current, 4);
    }
}

// Writes the pairs whose bits are set in changed, bit k naming the pair at byte 4 k: all 64
// as one copy; run by run where eight or more in a row changed (what moved in a picture:
// scattered changes, even many, seldom make such a run, and short runs are cheaper taken
// pair by pair), or else one by one. One mask covers 64 pairs, so the walk's end, which
// cannot be foreseen where changes are scattered, is guessed wrong once per 64 pairs rather
// than once per 16.
inline void CopyMarkedPairs(uint8_t* screen, const uint8_t* current, uint64_t changed)
{
    if (changed == ~uint64_t(0)) {
        std::memcpy(screen, current, 256);
        return;
    }
    uint64_t eight = changed & changed >> 1;
    eight &= eight >> 2;
    if (eight & eight >> 4) {
        while (changed) {
            const int a = __builtin_ctzll(changed);
            // Not all 64 bits are set, so the run ends before bit 64 or a is above 0, and
            // ~from has a bit set.
            const uint64_t from = changed >> a;
            const int n = __builtin_ctzll(~from);
            CopyRun(screen + 4 * a, current + 4 * a, 4 * size_t(n));
            changed &= ~(((uint64_t(2) << (n - 1)) - 1) << a);
        }
        return;
    }
    for (; changed; changed &= changed - 1) {
        const size_t at = 4 * size_t(__builtin_ctzll(changed));
        std::memcpy(screen + at, current + at, 4);
    }
}

constexpr size_t BLOCK = 256;  // 64 pairs: one mask
constexpr size_t CHUNK = 4096; // what one memcmp passes over in an equal stretch

// Writes the changed pairs of one block of 64 pairs (256 bytes); returns whether any changed.
inline bool CopyChangedBlock(uint8_t* screen, const uint8_t* current, const uint8_t* previous)
{
    // Asked for ahead: the walks are hard to predict, and each wrong guess would otherwise
    // hold up the loads of the blocks after it.
    for (size_t line = 0; line < BLOCK; line += 64) {
        __builtin_prefetch(current + line + PREFETCH_AHEAD);
        __builtin_prefetch(previous + line + PREFETCH_AHEAD);
    }
    const uint64_t changed = ChangedPairs64(current, previous);
    if (!changed)
        return false;
    CopyMarkedPairs(screen, current, changed);
    return true;
}

// The changed pairs of bytes bytes (a multiple of 4) in which pairs follow one another
// without a gap: a row, or rows that touch one another and hold whole pairs. Where a block
// came out equal, an equal stretch may follow (the rest of a video frame around what moved),
// so the next chunk is first compared whole with memcmp, the fastest comparison there is;
// where blocks keep changing that would be wasted, and the blocks are taken directly.
void CopyChangedPairs(uint8_t* screen, const uint8_t* current, const uint8_t* previous, size_t bytes)
{
    size_t i = 0;
    bool quiet = true;
    while (i + BLOCK <= bytes) {
        const size_t n = std::min(CHUNK, (bytes - i) & ~(BLOCK - 1));
        if (quiet && std::memcmp(current + i, previous + i, n) == 0) {
            i += n;
            continue;
        }
        for (const size_t end = i + n; i < end; i += BLOCK)
            quiet = !CopyChangedBlock(screen + i, current + i, previous + i);
    }
    if (i == bytes || (quiet && std::memcmp(current + i, previous + i, bytes - i) == 0))
        return;
    // The rest's blocks of 32 and 16 pairs in one mask; then groups of four (written whole
    // when all differ) and single pairs.
    const size_t rest = i;
    uint64_t changed = 0;
    if (i + 128 <= bytes) {
        changed = ChangedPairs32(current + i, previous + i);
        i += 128;
    }
    if (i + 64 <= bytes) {
        changed |= uint64_t(ChangedPairs16(current + i, previous + i)) << (i - rest) / 4;
        i += 64;
    }
    if (changed)
        CopyMarkedPairs(screen + rest, current + rest, changed);
    for (; i + 16 <= bytes; i += 16) {
        uint32_t four = ChangedPairs4(current + i, previous + i);
        if (four == 0xF) {
            std::memcpy(screen + i, current + i, 16);
            continue;
        }
        for (; four; four &= four - 1) {
            const size_t at = i + 4 * size_t(__builtin_ctz(four));
            std::memcpy(screen + at, current + at, 4);
        }
    }
    for (; i < bytes; i += 4)
        if (Load32(current + i) != Load32(previous + i))
            std::memcpy(screen + i, current + i, 4);
}

} // namespace

void GapiCopyChanged16(uint8_t* screen, const uint8_t* current, const uint8_t* previous, int32_t pitch,
                       int32_t width, int32_t rows)
{
    if (width <= 0 || rows <= 0)
        return;
    const size_t pairBytes = size_t(width / 2) * 4;
    // Rows of whole pairs that touch one another are one stretch of pairs: the pairs of the
    // next row follow those of the row before.
    if (pitch == 2 * width && !(width & 1)) {
        CopyChangedPairs(screen, current, previous, pairBytes * size_t(rows));
        return;
    }
    for (int32_t y = 0; y < rows; ++y, screen += pitch, current += pitch, previous += pitch) {
        CopyChangedPairs(screen, current, previous, pairBytes);
        if (width & 1)
            CopyPixelIfChanged(screen + pairBytes, current + pairBytes, previous + pairBytes);
    }
}

// ---- The back buffers ----

namespace {

void MoveSecondToFirst(GapiOverlay* g)
{
    if (!g->Back[0][0] && g->Back[1][0]) {
        g->Back[0][0] = g->Back[1][0];
        g->Back[1][0] = nullptr;
    }
}

} // namespace

size_t GapiBackBufferBytes(const GXDisplayProperties& props)
{
    GapiFormat d = GapiDeriveFormat(props, QueryPlatform(QP_CAPS), QueryPlatform(QP_VERSION));
    size_t pixels = (size_t(props.Width) * size_t(props.Height) * size_t(props.BitCount)) >> 3;
    size_t frame = size_t(d.Format.Height > 0 ? d.Format.Height : 0) * size_t(d.Format.Pitch > 0 ? d.Format.Pitch : 0);
    return pixels > frame ? pixels : frame;
}

void GapiFreeBack(GapiOverlay* g, int32_t entry)
{
    if (g->Back[entry][0]) {
        Free16(g->Back[entry][0]);
        g->Back[entry][0] = nullptr;
    }
}

void GapiApplyBackSettings(GapiOverlay* g, const GXDisplayProperties* props)
{
    bool wanted = g->DoubleBuffered || g->Buffered;
    if (wanted && props) {
        size_t bytes = GapiBackBufferBytes(*props);
        // Buffers too small for this display are made again.
        if (bytes > g->BackBytes) {
            GapiFreeBack(g, 0);
            GapiFreeBack(g, 1);
            g->BackBytes = bytes;
        }
    }
    MoveSecondToFirst(g);
    int32_t entries = g->DoubleBuffered ? 2 : g->Buffered ? 1 : 0;
    for (int32_t i = entries; i < 2; ++i)
        GapiFreeBack(g, i);
    g->BackPending = wanted && !props;
    if (props)
        for (int32_t i = 0; i < entries; ++i)
            if (!g->Back[i][0])
                g->Back[i][0] = Alloc16(g->BackBytes);
    // A failed allocation leaves one buffer; it is the single buffer of entry 0.
    MoveSecondToFirst(g);
    if (!g->Back[0][0] && !g->Back[1][0])
        g->BackBytes = 0;
    g->BackCur = 0;
    g->BackPrev = GAPI_NO_BUFFER;
}

namespace {

// r within the frame of format f.
Rect ClipToFrame(Rect r, const VideoFormat& f)
{
    int32_t x0 = r.X > 0 ? r.X : 0, y0 = r.Y > 0 ? r.Y : 0;
    int64_t x1 = int64_t(r.X) + r.Width, y1 = int64_t(r.Y) + r.Height;
    if (x1 > f.Width)
        x1 = f.Width;
    if (y1 > f.Height)
        y1 = f.Height;
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, int32_t(x1 - x0), int32_t(y1 - y0)};
}

} // namespace

void GapiNoteMoved(GapiOverlay* g, const Rect& old)
{
    const Rect& now = g->Host.PhysTargetRect;
    if (EqRect(&old, &now) || old.Width <= 0 || old.Height <= 0)
        return;
    Rect& u = g->Uncovered;
    if (u.Width <= 0 || u.Height <= 0) {
        u = old;
        return;
    }
    // Several moves between two pictures: the box around them. Pictures stay inside the
    // view, whose background is black wherever no picture is.
    int64_t x0 = std::min(u.X, old.X), y0 = std::min(u.Y, old.Y);
    int64_t x1 = std::max(int64_t(u.X) + u.Width, int64_t(old.X) + old.Width);
    int64_t y1 = std::max(int64_t(u.Y) + u.Height, int64_t(old.Y) + old.Height);
    u = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

void GapiClearUncovered(GapiOverlay* g, Planes screen)
{
    if (g->Uncovered.Width <= 0 || g->Uncovered.Height <= 0)
        return; // the picture did not move: nothing to paint, on nearly every frame
    const VideoFormat& f = g->Host.OutFormat;
    const Rect area = ClipToFrame(g->Uncovered, f);
    g->Uncovered = {};
    if (area.Width <= 0 || !screen[0])
        return;
    const int32_t bits = int32_t(f.Pixel.BitCount);
    const uint32_t black = RGBToFormat(0, &f.Pixel);
    auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        if (x1 > x0 && y1 > y0)
            FillColor(screen[0], f.Pitch, x0, y0, x1 - x0, y1 - y0, bits, black);
    };
    const int32_t ax1 = area.X + area.Width, ay1 = area.Y + area.Height;
    Rect keep = ClipToFrame(g->Host.PhysTargetRect, f);
    if (keep.Width <= 0) {
        fill(area.X, area.Y, ax1, ay1);
        return;
    }
    const int32_t kx1 = keep.X + keep.Width, ky1 = keep.Y + keep.Height;
    // Above and below the picture, then beside it on the lines it spans.
    const int32_t top = std::min(std::max(keep.Y, area.Y), ay1), bottom = std::max(std::min(ky1, ay1), area.Y);
    fill(area.X, area.Y, ax1, top);
    fill(area.X, std::max(bottom, top), ax1, ay1);
    fill(area.X, top, std::min(keep.X, ax1), bottom);
    fill(std::max(kx1, area.X), top, ax1, bottom);
}

void GapiPresent(GapiOverlay* g, Planes screen, const Planes current, const Planes previous)
{
    const Overlay& o = g->Host;
    const VideoFormat& f = o.OutFormat;
    Rect r = o.PhysTargetRect;
    // The rectangle never reaches outside the frame the buffers mirror.
    if (r.X < 0) {
        r.Width += r.X;
        r.X = 0;
    }
    if (r.Y < 0) {
        r.Height += r.Y;
        r.Y = 0;
    }
    if (r.Width > f.Width - r.X)
        r.Width = f.Width - r.X;
    if (r.Height > f.Height - r.Y)
        r.Height = f.Height - r.Y;

    int32_t bits = int32_t(g->Props.BitCount), pitch = f.Pitch;
    uint8_t* to = static_cast<uint8_t*>(screen[0]);
    const uint8_t* from = static_cast<const uint8_t*>(current[0]);
    if (r.Width > 0 && r.Height > 0) {
        const uint8_t* before = previous ? static_cast<const uint8_t*>(previous[0]) : nullptr;
        if (before && bits == 8) {
            size_t start = size_t(r.Y) * size_t(pitch) + size_t(r.X);
            GapiCopyChanged8(to + start, from + start, before + start, pitch, r.Width, r.Height);
        } else if (before && bits == 16) {
            int32_t pitch2 = pitch & ~1;
            size_t start = size_t(r.Y) * size_t(pitch2) + 2 * size_t(r.X);
            GapiCopyChanged16(to + start, from + start, before + start, pitch2, r.Width, r.Height);
        } else {
            size_t start = size_t(r.Y) * size_t(pitch) + size_t((r.X * bits) >> 3);
            GapiCopyRows(to + start, from + start, pitch, (r.Width * bits) >> 3, r.Height);
        }
    }
    if (g->Back[1][0]) {
        g->BackPrev = g->BackCur;
        g->BackCur = 1 - g->BackCur;
    }
}
