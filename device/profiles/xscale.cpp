// The profiles of devices with a XScale LCD controller display path.
#include "families.h"

#include "../control/lcd.h"

namespace device {
namespace {

inline constexpr PlatformAnswer XScaleAnswers[] = {
    {QP_MODEL, 1},
    {QP_CAPS, QP_CAPS_XSCALE},
    {QP_VERSION, 420},
    {QP_TYPE, 1},
};

// One self-linked descriptor over a frame in one block; memory handed out in one block.
constexpr LcdController Qvga = {.FrameMs = 8, .LeadIn = 0, .Descriptors = 1, .AllocBlockBytes = 0};
// A lead-in, then a cycle of three descriptors over three scattered blocks; memory handed
// out in scattered blocks of two pages.
constexpr LcdController Vga = {.FrameMs = 12, .LeadIn = 1, .Descriptors = 3, .AllocBlockBytes = 8192};
constexpr LcdController Odd = {.FrameMs = 10, .LeadIn = 0, .Descriptors = 1, .AllocBlockBytes = 0};

constexpr Profile XScale(const char* name, const char* description, int32_t width, int32_t height,
                         const LcdController* lcd)
{
    Profile p = PocketPc(name, description);
    p.Width = width;
    p.Height = height;
    p.Platform = XScaleAnswers;
    p.Lcd = lcd;
    return p;
}

constexpr Profile XScaleFamily[] = {
    XScale("pxa-qvga", "320 x 240 landscape XScale handheld, LCD controller with one self-linked frame descriptor",
           320, 240, &Qvga),
    XScale("pxa-vga", "480 x 640 portrait XScale handheld, LCD controller chain with a lead-in and three "
                      "descriptors over scattered physical blocks",
           480, 640, &Vga),
    XScale("pxa-odd", "321 x 240 XScale handheld with an odd panel width, which frame descriptor chains cannot "
                      "split into rows",
           321, 240, &Odd),
};

} // namespace

std::span<const Profile> XScaleProfiles() { return XScaleFamily; }

} // namespace device
