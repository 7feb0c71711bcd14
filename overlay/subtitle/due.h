// The walk along a cue table to the cue due at a playback time, shared by the subtitle node's
// lookup and the player's view of a file, so both name the same cue.
#pragma once

#include "../host/types.h"

// Walks the cue table (cueText and cueStart, SAMI_MAX_CUES entries; end, the end marker's
// text offset) from cue from to the cue due at time: the last one that starts before it,
// never past the end marker. An index outside the table starts again at 0. After maxMoves
// steps the walk gives up (*gaveUp set) where it stands, which may be -1; otherwise the due
// cue.
int32_t SubtitleWalk(const uint32_t* cueText, const uint32_t* cueStart, uint32_t end, int32_t from, uint32_t time,
                     int32_t maxMoves, bool* gaveUp);
