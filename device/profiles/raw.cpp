// The profiles of devices with a raw frame buffer (display escape codes) display path.
#include "families.h"

#include "../hw/rawframebuffer.h"
#include "../control/gameapi.h"

namespace device {
namespace {

// Platforms whose display drivers may answer only the display information escape.
constexpr PlatformAnswer LaterPocketPcAnswers[] = {
    {QP_MODEL, 1},
    {QP_CAPS, 0},
    {QP_VERSION, 500},
    {QP_TYPE, 1},
};

// A 240 x 320 panel scanned row by row, reported by the frame record escape (format 1: 5-6-5).
constexpr RawFrameBuffer Upright = {
    .StrideX = 2,
    .StrideY = 480,
    .AnswersFrameRecord = true,
    .FrameFormat = 1,
    .PixelsX = 240,
    .PixelsY = 320,
    .AnswersDisplayInfo = false,
    .InfoStride = 0,
    .InfoWidth = 0,
    .InfoHeight = 0,
    .InfoFlags = 0,
    .Address = RawAddress::Screen,
};

// The same panel turned a quarter clockwise: a 320 x 240 screen whose memory lines run down
// it, the first line being its right-hand column. The driver counts pixels along the memory.
constexpr RawFrameBuffer Turned = [] {
    RawFrameBuffer r = Upright;
    r.StrideX = -480;
    r.StrideY = 2;
    return r;
}();

// Only the display information escape (direct 5-6-5 pixels, portrait memory).
constexpr RawFrameBuffer InfoOnly = {
    .StrideX = 2,
    .StrideY = 480,
    .AnswersFrameRecord = false,
    .FrameFormat = 0,
    .PixelsX = 0,
    .PixelsY = 0,
    .AnswersDisplayInfo = true,
    .InfoStride = 480,
    .InfoWidth = 240,
    .InfoHeight = 320,
    .InfoFlags = 0xA0,
    .Address = RawAddress::Screen,
};

constexpr RawFrameBuffer InfoUnmapped = [] {
    RawFrameBuffer r = InfoOnly;
    r.Address = RawAddress::Unmapped;
    return r;
}();

constexpr PlatformAnswer GameApiFirstAnswers[] = {
    {QP_MODEL, 1},
    {QP_CAPS, 0},
    {QP_VERSION, 420},
    {QP_TYPE, 2},
};

// Both the frame record and a Game API display of the same portrait memory.
constexpr Profile WithGameApi(const char* name, const char* description)
{
    Profile p = PocketPc(name, description);
    p.Raw = &Upright;
    p.Libraries = GameApiLibraries;
    p.GameApi = &PortraitGameApi;
    return p;
}

constexpr Profile Raw[] = {
    [] {
        Profile p = PocketPc("raw", "240 x 320 portrait Pocket PC whose display driver reports its frame memory "
                                    "(x stride 2, y stride 480)");
        p.Raw = &Upright;
        return p;
    }(),
    [] {
        Profile p = PocketPc("raw-rotated", "320 x 240 landscape screen on a turned portrait panel: the display "
                                            "driver reports x stride -480, y stride 2");
        p.Width = 320;
        p.Height = 240;
        p.Raw = &Turned;
        return p;
    }(),
    [] {
        Profile p = PocketPc("raw-fallback", "240 x 320 Pocket PC, version 500, whose display driver answers only "
                                             "the display information escape");
        p.Platform = LaterPocketPcAnswers;
        p.Raw = &InfoOnly;
        return p;
    }(),
    [] {
        Profile p = PocketPc("raw-badaddr", "raw-fallback whose display information names an address with no memory");
        p.Platform = LaterPocketPcAnswers;
        p.Raw = &InfoUnmapped;
        return p;
    }(),
    WithGameApi("raw-gapi", "raw with a Game API display as well, on a platform that tries the raw frame "
                            "buffer first: only RAWD registers"),
    [] {
        Profile p = WithGameApi("raw-gapi-type2", "raw with a Game API display as well, on a platform of type 2, "
                                                  "which tries the Game API first: only GAPI registers");
        p.Platform = GameApiFirstAnswers;
        return p;
    }(),
};

} // namespace

std::span<const Profile> RawProfiles() { return Raw; }

} // namespace device
