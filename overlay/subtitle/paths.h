// Subtitles on the display paths besides "GDI_" and "GAPI": the drivers whose pictures the
// host draws between Lock and Unlock, or that draw into a surface or frame of their own,
// find the node with SubtitleForDriver as they start and hand it each drawn frame.
#pragma once

#include "../host/records.h"

struct SubtitleNode;

// The subtitle node for a driver's Init: found with NodeFind, or null when there is none or
// its SUBTITLE_EVERY_DRIVER setting is off (the driver then looks nothing up).
SubtitleNode* SubtitleForDriver();

// A frame the host has just drawn a picture into.
struct SubtitleFrame {
    void* Pixels;               // first byte of line 0 (of the luma plane)
    const VideoFormat* Format;  // the frame's size, pixels (RGB of 8 or 16 bits, packed or planar YUV) and turn
    int32_t Pitch;              // bytes from one line to the next (of the luma plane)
    Rect Target;                // the picture within the frame, along the frame's axes
    int32_t RowRepeat = 0x10000; // display lines per frame line, 16.16 (0x10000: one)
};

// True when frames at the record's FrameTime get no text (no node, the setting off, or no
// cue due that could show): SubtitleOverFrame would do nothing, so a driver need not even
// describe its frame. What the lookup does as a playback starts is done.
bool SubtitleNothingToMerge(SubtitleNode* node, const Overlay* p);

// Merges the cue due at the record's FrameTime into frame, at the bottom of the picture as
// the user sees it (the record's effects turned by the frame's own turn, as the blitter
// turns the picture): looks the cue up, draws it when it changed, places it again when the
// frame's geometry changed. Nothing without a node or with the setting turned off since.
void SubtitleOverFrame(SubtitleNode* node, Overlay* p, const SubtitleFrame& frame);

// SubtitleOverFrame for the output the host drew into through Lock (OutFormat, the pitch the
// blitter drew with, PhysTargetRect), starting at frame.
void SubtitleOverOutput(SubtitleNode* node, Overlay* p, void* frame);

// The turn of a picture drawn with first into memory turned by second: what the user sees.
uint32_t SubtitleComposeTurns(uint32_t first, uint32_t second);
