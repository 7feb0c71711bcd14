// The output format of a Game API display, derived from the properties the library reports:
// pixel format, size, pitch and orientation from the signed pitches, and the offset of the
// format's first pixel from the draw pointer.
#pragma once

#include "../host/records.h"
#include "../platform/gx.h"

// Systems of versions after this one report a y pitch of 640 for the 240 x 320 display of
// 480-byte lines they keep for older programs; the driver opening the display asks them
// whether its orientation changed.
constexpr int32_t GAPI_PITCH_CORRECTION_VERSION = 420;

struct GapiFormat {
    VideoFormat Format;
    int32_t StartOffset;
    int32_t Width, Height; // the display's size once it agrees with the pitches
    // Bytes from the display's pixel (x, y) at the draw pointer to the one on its right and
    // to the one below, by the pitches as corrected; 0 for pixels smaller than a byte.
    int32_t StepX, StepY;
    // The format lies within the memory the properties describe: their width x height
    // pixels at their pitches from the draw pointer (a pitch of 0 a pixel's step). False
    // also for sizes, pitches and pixel sizes no display has; the rest is then zero.
    bool Fits;
};

// The output format of a display with these properties; caps and version are the platform's
// answers for QP_CAPS and QP_VERSION. A palettised display takes the desktop's palette.
GapiFormat GapiDeriveFormat(const GXDisplayProperties& props, int32_t caps, int32_t version);
