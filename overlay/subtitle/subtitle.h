// The subtitle node's class, parameters and operations as the display drivers and the host
// use them. A driver finds the node with NodeFind(SUBTITLE_CLASS) and calls these only when
// it found one.
#pragma once

#include "../host/records.h"

struct SubtitleNode;

constexpr FourCC SUBTITLE_CLASS = MakeFourCC("SUBT");
// The priority the node registers with; no driver ranks against it.
constexpr int32_t SUBTITLE_PRIORITY = 1000;

// Parameters of the node.
enum : int32_t {
    SUBTITLE_FONT = 16,            // TYPE_STRING: font face
    SUBTITLE_LARGE_HEIGHT = 17,    // TYPE_INT: 8 .. 72
    SUBTITLE_SMALL_HEIGHT = 18,    // TYPE_INT: 4 .. 48
    SUBTITLE_LARGE_MIN_WIDTH = 19, // TYPE_INT: 0 and above
    SUBTITLE_SAMI_CLASS = 20,      // TYPE_STRING: the one SAMI class shown (SAMI_CLASS_CHARS); empty: the
                                   // device's language of a file of several, "*": all
    SUBTITLE_EVERY_DRIVER = 21,    // TYPE_BOOL: every display driver shows subtitles (default), or only
                                   // "GDI_" and "GAPI" (0); read by each driver as it starts
};

enum : int32_t {
    SUBT_MODE_FRAME = 1,  // the frame is the target area itself, origin 0, 0
    SUBT_MODE_TARGET = 2, // the frame is the whole output; text goes inside PhysTargetRect
};

void SubtitleRegister();
int32_t SubtitleUnRegister();

// The next SubtitleRender draws again (the target geometry may have changed).
void SubtitleReset(SubtitleNode* node);
// Moves to the cue due at time (FrameTime taken unsigned) and returns its index.
int32_t SubtitleFindCue(SubtitleNode* node, uint32_t time);
// True when a frame at time t (FrameTime) would show no text whatever its geometry: a
// lookup and drawing would change nothing a later frame depends on. What the lookup does
// as a playback starts is done here too.
bool SubtitleNothingDue(SubtitleNode* node, int64_t t);
// Draws the due cue into the node's bitmap when it changed and works out its placement in
// the frame. pitch: the frame's pitch in pixels, -1 for the blitter's. rowRepeat: display
// lines per frame line, 16.16 (a controller that repeats rows to stretch the picture; 0x10000
// or less: one each): the text is drawn at the size the user sees and only the lines of it
// that land on a frame line's first display line are merged. -1: nothing to show; 0: the
// text drawn before still holds; 1: the due cue was just drawn.
int32_t SubtitleRender(SubtitleNode* node, Overlay* overlay, int32_t mode, int32_t pitch, int32_t rowRepeat = 0x10000);
// Merges the drawn text with its shadow into the frame (first pixel of line 0).
void SubtitleMerge(SubtitleNode* node, void* frame);
