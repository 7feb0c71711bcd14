// The walk to the cue due at a playback time: forward while the next cue has started, back
// while this one has not, stopping at the end marker.
#include "due.h"
#include "sami.h"

int32_t SubtitleWalk(const uint32_t* cueText, const uint32_t* cueStart, uint32_t end, int32_t from, uint32_t time,
                     int32_t maxMoves, bool* gaveUp)
{
    constexpr int32_t LAST_CUE = SAMI_MAX_CUES - 1;
    int32_t r = from;
    *gaveUp = false;
    for (int32_t moves = 0;;) {
        if (r < 0 || r > LAST_CUE)
            r = 0;
        if (cueText[r] == end)
            return r; // the end marker
        // The last entry of a full table has no next cue: it is due from its start on.
        if (r < LAST_CUE && time > cueStart[r + 1])
            ++r;
        else if (time >= cueStart[r])
            return r;
        else
            --r;
        if (++moves == maxMoves) {
            *gaveUp = true;
            return r;
        }
    }
}
