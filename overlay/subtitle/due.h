// The walk along a cue table to the cue due at a playback time, and the order of the cues in
// time that it walks, shared by the subtitle node's lookup and the player's view of a file,
// so both name the same cue.
#pragma once

#include "../host/types.h"

// Orders the count entries of cueStart by start time into order, equal times in table order
// (the empty cue 0 thus first, the end marker last): order[p] is the entry at position p.
// scratch holds count entries too. A table already in time order gives 0, 1, 2, ...
void SubtitleOrderCues(const uint32_t* cueStart, int32_t count, uint16_t* order, uint16_t* scratch);

// Walks the cue table (cueText and cueStart, SAMI_MAX_CUES entries; end, the end marker's
// text offset) in time order (order, as SubtitleOrderCues gives it, or null for the table's
// own order) from position from to the cue due at time: the last one that starts before it,
// never past the end marker. A position outside the table starts again at 0. After maxMoves
// steps the walk gives up (*gaveUp set) where it stands, which may be -1; otherwise the due
// cue's position.
int32_t SubtitleWalk(const uint32_t* cueText, const uint32_t* cueStart, const uint16_t* order, uint32_t end,
                     int32_t from, uint32_t time, int32_t maxMoves, bool* gaveUp);
