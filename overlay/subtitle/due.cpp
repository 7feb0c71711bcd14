// The walk to the cue due at a playback time: forward while the next cue has started, back
// while this one has not, stopping at the end marker; along the cues in time order, which a
// file need not keep (a second language after the first, a cue put back in time).
#include "due.h"
#include "sami.h"

void SubtitleOrderCues(const uint32_t* cueStart, int32_t count, uint16_t* order, uint16_t* scratch)
{
    for (int32_t p = 0; p < count; ++p)
        order[p] = uint16_t(p);
    // A merge of runs of width 1, 2, 4, ...: stable, and one pass over a table in order.
    bool sorted = true;
    for (int32_t p = 1; p < count && sorted; ++p)
        sorted = cueStart[p - 1] <= cueStart[p];
    if (sorted)
        return;
    uint16_t* from = order;
    uint16_t* to = scratch;
    for (int32_t width = 1; width < count; width *= 2) {
        for (int32_t lo = 0; lo < count; lo += 2 * width) {
            int32_t mid = lo + width < count ? lo + width : count;
            int32_t hi = lo + 2 * width < count ? lo + 2 * width : count;
            int32_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi)
                to[out++] = cueStart[from[b]] < cueStart[from[a]] ? from[b++] : from[a++];
            while (a < mid)
                to[out++] = from[a++];
            while (b < hi)
                to[out++] = from[b++];
        }
        uint16_t* t = from;
        from = to;
        to = t;
    }
    if (from != order)
        for (int32_t p = 0; p < count; ++p)
            order[p] = from[p];
}

int32_t SubtitleWalk(const uint32_t* cueText, const uint32_t* cueStart, const uint16_t* order, uint32_t end,
                     int32_t from, uint32_t time, int32_t maxMoves, bool* gaveUp)
{
    constexpr int32_t LAST_CUE = SAMI_MAX_CUES - 1;
    auto at = [order](int32_t p) { return order ? int32_t(order[p]) : p; };
    int32_t r = from;
    *gaveUp = false;
    for (int32_t moves = 0;;) {
        if (r < 0 || r > LAST_CUE)
            r = 0;
        if (cueText[at(r)] == end)
            return r; // the end marker
        // The last entry of a full table has no next cue: it is due from its start on.
        if (r < LAST_CUE && time > cueStart[at(r + 1)])
            ++r;
        else if (time >= cueStart[at(r)])
            return r;
        else
            --r;
        if (++moves == maxMoves) {
            *gaveUp = true;
            return r;
        }
    }
}
