// How the emulated DDRAW.DLL writes its calls into the device's call log: each call with its
// arguments and the result it gave.
#include "directdraw_internal.h"

#include <cstdio>

namespace device::ddraw {

std::string Hex(uint32_t v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", v);
    return s;
}

std::string RectText(const RECT* r)
{
    if (!r)
        return "null";
    char s[64];
    std::snprintf(s, sizeof s, "%d,%d,%d,%d", r->left, r->top, r->right, r->bottom);
    return s;
}

std::string FormatText(const DDPIXELFORMAT& f)
{
    if (f.dwFlags & DDPF_FOURCC)
        return ClassText(f.dwFourCC);
    if (f.dwFlags & DDPF_RGB)
        return "RGB" + std::to_string(f.dwRGBBitCount);
    return "PAL";
}

HRESULT Result(std::string_view call, HRESULT r)
{
    // Written into a buffer of its own: the calls made every frame (Lock, Unlock, Blt) log
    // without allocating.
    char line[256];
    int n = std::snprintf(line, sizeof line, "DirectDraw %.*s = 0x%X", int(call.size()), call.data(), uint32_t(r));
    if (n >= 0 && size_t(n) < sizeof line)
        Log(std::string_view(line, size_t(n)));
    else
        Log("DirectDraw " + std::string(call) + " = " + Hex(uint32_t(r)));
    return r;
}

} // namespace device::ddraw
