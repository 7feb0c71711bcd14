// The Game API driver's output format: the pixel format from the display's format flags, and
// from the signed pitches which way its lines run, in which directions, and how long they are.
#include "gapi_format.h"

#include "../host/services.h"

namespace {

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Beyond these no arithmetic below can overflow, and no display comes near them.
constexpr DWORD MAX_SIDE = 0x7FFF;
constexpr int32_t MAX_PITCH = 0x0FFFFFF;

bool Plausible(const GXDisplayProperties& props)
{
    switch (props.BitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    return props.Width >= 1 && props.Width <= MAX_SIDE && props.Height >= 1 && props.Height <= MAX_SIDE &&
           Abs64(props.XPitch) <= MAX_PITCH && Abs64(props.YPitch) <= MAX_PITCH;
}

// Whether the lines of f from startBits lie within the properties' width x height pixels,
// each reached by its x and y steps (in bits; xs and ys stand in for pitches of 0).
bool WithinReport(const GXDisplayProperties& props, int64_t xs, int64_t ys, const VideoFormat& f,
                  int64_t startBits)
{
    int64_t b = props.BitCount;
    int64_t low = 0, high = b;
    int64_t cx = xs * (int64_t(props.Width) - 1), cy = ys * (int64_t(props.Height) - 1);
    (cx < 0 ? low : high) += cx;
    (cy < 0 ? low : high) += cy;
    int64_t end = startBits + int64_t(f.Pitch) * 8 * (f.Height - 1) + int64_t(f.Width) * b;
    return f.Width > 0 && f.Height > 0 && startBits >= low && end <= high;
}

} // namespace

GapiFormat GapiDeriveFormat(const GXDisplayProperties& props, int32_t caps, int32_t version)
{
    GapiFormat d = {};
    if (!Plausible(props))
        return d;
    VideoFormat& f = d.Format;
    f.Aspect = 0x10000;
    int32_t w = int32_t(props.Width), h = int32_t(props.Height);
    int32_t xp = props.XPitch, yp = props.YPitch, b = int32_t(props.BitCount);
    uint32_t flags = props.Format;

    if (flags & GX_PALETTE) {
        VideoFormat desktop = {};
        QueryDesktop(&desktop);
        f.Pixel.Flags = PF_PALETTE;
        f.Pixel.BitCount = uint32_t(b);
        f.Pixel.Palette = desktop.Pixel.Palette;
    } else if (flags & GX_RGB444) {
        DefaultRGB(&f.Pixel, b, 4, 4, 4, 0, 0, 0);
    } else if (flags & GX_RGB565) {
        if (caps & QP_CAPS_RGB565_AS_444)
            DefaultRGB(&f.Pixel, b, 4, 4, 4, 1, 2, 1);
        else
            DefaultRGB(&f.Pixel, b, 5, 6, 5, 0, 0, 0);
    } else if (flags & GX_RGB555) {
        DefaultRGB(&f.Pixel, b, 5, 5, 5, 0, 0, 0);
    } else if (flags & GX_RGB888) {
        DefaultRGB(&f.Pixel, b, 8, 8, 8, 0, 0, 0);
    }
    if (flags & GX_INVERTED)
        f.Pixel.Flags |= PF_INVERTED;

    // From here on the pitches count bits.
    xp *= 8;
    yp *= 8;
    if (xp == 0)
        xp = yp < 0 ? -b : b;
    else if (yp == 0)
        yp = xp >= 0 ? -b : b;
    // The steps the report describes its memory by.
    const int64_t reportedX = xp, reportedY = yp;


    // A display's pixels lie one pixel apart along its lines (the smaller pitch; 0 stands for
    // that). A report of any other step describes no memory a panel can run, and whether the
    // library's memory is a buffer of its own laid out so cannot be told: such a report is
    // not drawn into.
    const int32_t minor = Abs(yp) < Abs(xp) ? yp : xp;
    const bool wholePixels = Abs(minor) == b || (b < 8 && Abs(minor) == 8);

    if (Abs(yp) < Abs(xp)) {
        // Lines run along the display's y axis.
        if (w * b <= Abs(xp) && Abs(xp) < h * b)
            SwapInt(&w, &h);
        flags |= GX_LANDSCAPE;
        yp = yp < 0 ? -b : b;
    } else {
        if (h * b <= Abs(yp) && Abs(yp) < w * b)
            SwapInt(&w, &h);
        flags &= ~GX_LANDSCAPE;
        xp = xp < 0 ? -b : b;
    }

    // Later systems report a pitch of 640 for the 240 x 320 display of 480-byte lines they
    // keep for older programs. Corrected before anything is computed with it: a display
    // whose lines run upwards starts 319 lines of 480 bytes before the draw pointer.
    int32_t& linePitch = (flags & GX_LANDSCAPE) ? xp : yp;
    int32_t lineWidth = (flags & GX_LANDSCAPE) ? h : w, lines = (flags & GX_LANDSCAPE) ? w : h;
    if (version > GAPI_PITCH_CORRECTION_VERSION && lineWidth == 240 && lines == 320 && Abs(linePitch) == 640 * 8)
        linePitch = linePitch < 0 ? -480 * 8 : 480 * 8;

    f.Width = w;
    f.Height = h;
    // Wider than 32 bits for the largest pitches: a display whose first line lies further
    // before the draw pointer than a 32-bit address space reaches is none.
    const int64_t startOffset = (xp < 0 ? (int64_t(w - 1) * xp) >> 3 : 0) + (yp < 0 ? (int64_t(h - 1) * yp) >> 3 : 0);
    if (startOffset < INT32_MIN)
        return GapiFormat{};
    d.StartOffset = int32_t(startOffset);

    if (flags & GX_LANDSCAPE) {
        f.Orientation = ORIENT_SWAP_XY;
        f.Pitch = Abs(xp) / 8;
        SwapInt(&f.Width, &f.Height);
        if (xp < 0)
            f.Orientation |= ORIENT_MIRROR_Y;
        if (yp < 0)
            f.Orientation |= ORIENT_MIRROR_X;
    } else {
        f.Pitch = Abs(yp) / 8;
        if (xp < 0)
            f.Orientation |= ORIENT_MIRROR_X;
        if (yp < 0)
            f.Orientation |= ORIENT_MIRROR_Y;
    }
    d.Width = w;
    d.Height = h;
    if (b >= 8) {
        d.StepX = xp / 8;
        d.StepY = yp / 8;
    }
    // The host draws f.Height lines of f.Width pixels, Pitch bytes apart, from the start.
    // Lines that overlap (closer than the pixels they hold) are no memory either.
    d.Fits = wholePixels && int64_t(f.Pitch) * 8 >= int64_t(f.Width) * b &&
             WithinReport(props, reportedX, reportedY, f, int64_t(d.StartOffset) * 8);
    return d;
}
