// The Game API driver's record: the host part, then the driver's own fields in their fixed
// order. The display driver and its presentation share it; tests and benchmarks read it.
#pragma once

#include "../host/records.h"
#include "../platform/gx.h"

struct SubtitleNode;

constexpr int32_t GAPI_NO_BUFFER = 2; // the Back entry that is always empty

struct GapiOverlay {
    Overlay Host;
    int32_t StartOffset; // from the draw pointer to the first byte of OutFormat's first line
    void* DrawPtr;       // the last GXBeginDraw result
    void* FixedPtr;      // taken once at open; while set the display stays open and drawn
    BOOL IsDRAM;
    BOOL IsOpen;
    GXDisplayProperties Props; // as reported when the display was opened
    HMODULE ShellModule;
    GXOpenDisplayFn OpenDisplay;
    GXCloseDisplayFn CloseDisplay;
    GXBeginDrawFn BeginDraw;
    GXEndDrawFn EndDraw;
    GXGetDisplayPropertiesFn GetDisplayProperties;
    GXSetViewportFn SetViewport;         // may be null
    GXIsDisplayDRAMBufferFn IsDRAMBuffer; // may be null
    SHFullScreenFn FullScreen;           // may be null
    SubtitleNode* Subtitle;
    Planes Back[3];  // entries 0 and 1: back buffers in their first plane, or null; 2: none
    int32_t BackCur;  // the entry the next frame is composed in
    int32_t BackPrev; // the entry the display shows, GAPI_NO_BUFFER when unknown
    BOOL Buffered;
    BOOL DoubleBuffered;
    size_t BackBytes;  // size of every buffer in Back
    BOOL BackPending;  // a setting asked for buffers before their size could be known
    // The area earlier pictures covered since the last Blit, in OutFormat's pixels: what of
    // it lies outside PhysTargetRect is cleared on the display at the next Blit (empty: none).
    Rect Uncovered;
};
