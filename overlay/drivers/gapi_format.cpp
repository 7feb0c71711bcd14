// The Game API driver's output format: the pixel format from the display's format flags, and
// from the signed pitches which way its lines run, in which directions, and how long they are.
#include "gapi_format.h"

#include "../host/services.h"

namespace {

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

} // namespace

GapiFormat GapiDeriveFormat(const GXDisplayProperties& props, int32_t caps, int32_t version)
{
    GapiFormat d = {};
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

    f.Width = w;
    f.Height = h;
    if (xp < 0)
        d.StartOffset = ((w - 1) * xp) >> 3;
    if (yp < 0)
        d.StartOffset += ((h - 1) * yp) >> 3;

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
    // Later systems report a y pitch of 640 for the 240 x 320 display of 480-byte lines
    // they keep for older programs.
    if (version > GAPI_PITCH_CORRECTION_VERSION && f.Width == 240 && f.Height == 320 && f.Pitch == 640)
        f.Pitch = 480;
    d.Width = w;
    d.Height = h;
    return d;
}
