// The emulated GDI's bitmaps: DIB sections in the layouts their header describes, and
// device-dependent bitmaps in the screen's layout, each in pixel memory of its own.
#include "gdi_internal.h"

#include "../internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace device;
using namespace device::gdi;

namespace {

// Bitmaps larger than this are refused rather than tried.
constexpr int64_t MaxBitmapBytes = 64 << 20;
constexpr int32_t MaxBitmapSide = 16384;

bool MakeLayout(PixelLayout* layout, uint32_t bitCount, uint32_t red, uint32_t green, uint32_t blue)
{
    if (bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    layout->BitCount = bitCount;
    layout->RedMask = red;
    layout->GreenMask = green;
    layout->BlueMask = blue;
    return true;
}

// The RGB layouts a bit count has without masks of its own.
bool DefaultLayout(PixelLayout* layout, uint32_t bitCount)
{
    if (bitCount == 16)
        return MakeLayout(layout, 16, 0x7C00, 0x03E0, 0x001F);
    return MakeLayout(layout, bitCount, 0xFF0000, 0x00FF00, 0x0000FF);
}

// Gives a bitmap its pixel memory, 16-byte aligned, filled from bits or zeroed; false (and
// logged) when the description was refused, is too large, or the allocation fails.
bool AllocatePixels(gdi::Bitmap* bitmap, bool described, int32_t width, int32_t height, int64_t stride,
                    const void* bits, std::string_view what)
{
    if (!described || stride * height > MaxBitmapBytes) {
        Log(std::string(what) + " refused");
        return false;
    }
    if (!AllocationAllowed(AllocKind::Gdi)) {
        Log(std::string(what) + " failed");
        return false;
    }
    size_t bytes = size_t(stride * height);
    // A bitmap taken up again keeps the memory it had for pixels of the same size.
    const bool kept = bitmap->Memory && bitmap->Width == width && bitmap->Height == height && bitmap->Stride == stride;
    if (!kept) {
        std::free(bitmap->Memory);
        bitmap->Memory = static_cast<uint8_t*>(std::aligned_alloc(16, (bytes + 15) & ~size_t(15)));
    }
    if (!bitmap->Memory)
        return false;
    if (bits)
        std::memcpy(bitmap->Memory, bits, bytes);
    else
        std::memset(bitmap->Memory, 0, bytes);
    bitmap->Width = width;
    bitmap->Height = height;
    bitmap->Stride = ptrdiff_t(stride);
    return true;
}

} // namespace

extern "C" HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                    HANDLE section, DWORD)
{
    if (bits)
        *bits = nullptr;
    if (dc && !FindContext(dc)) {
        Refuse("CreateDIBSection", dc);
        return nullptr;
    }
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS || section) {
        Log("CreateDIBSection bad arguments");
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    auto bitmap = std::make_unique<gdi::Bitmap>();
    uint32_t compression = h.biCompression;
    bool ok = h.biWidth > 0 && h.biWidth <= MaxBitmapSide && h.biHeight != 0 &&
              h.biHeight >= -MaxBitmapSide && h.biHeight <= MaxBitmapSide && h.biPlanes == 1;
    if (ok && compression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32))
        ok = MakeLayout(&bitmap->Layout, h.biBitCount, info->bmiColors[0], info->bmiColors[1], info->bmiColors[2]);
    else if (ok && compression == BI_RGB && h.biBitCount == 8) {
        uint32_t entries = h.biClrUsed == 0 || h.biClrUsed > 256 ? 256 : h.biClrUsed;
        bitmap->Layout.BitCount = 8;
        bitmap->Layout.Palette.resize(256, 0);
        // The palette runs on past the declared three words, in the caller's memory.
        const unsigned char* colors = reinterpret_cast<const unsigned char*>(info) + h.biSize;
        for (uint32_t i = 0; i < entries; ++i) {
            uint32_t quad; // 0x00RRGGBB
            std::memcpy(&quad, colors + 4 * i, 4);
            bitmap->Layout.Palette[i] = (quad & 0xFF) << 16 | (quad & 0xFF00) | (quad >> 16 & 0xFF);
        }
    } else if (ok && compression == BI_RGB)
        ok = DefaultLayout(&bitmap->Layout, h.biBitCount);
    else
        ok = false;
    int64_t stride = (int64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    std::string what = "CreateDIBSection " + std::to_string(h.biWidth) + "x" + std::to_string(h.biHeight) +
                       " " + std::to_string(h.biBitCount) + " bits";
    if (!AllocatePixels(bitmap.get(), ok, h.biWidth, height, stride, nullptr, what))
        return nullptr;
    bitmap->TopDown = h.biHeight < 0;
    void* memory = bitmap->Memory;
    uintptr_t key = Insert(bitmap.release());
    Log(what + " " + Hex(key));
    if (bits)
        *bits = memory;
    return ObjectHandle(key);
}

extern "C" HBITMAP CreateBitmap(int32_t width, int32_t height, UINT planes, UINT bitCount, const void* bits)
{
    char what[96];
    std::snprintf(what, sizeof what, "CreateBitmap %dx%d %u bits", width, height, bitCount);
    // The bitmap deleted last is made again when it has this size and depth.
    std::unique_ptr<gdi::Bitmap> bitmap;
    auto spare = SpareBitmap ? static_cast<gdi::Bitmap*>(SpareBitmap.mapped().get()) : nullptr;
    const bool again = spare && spare->Width == width && spare->Height == height && spare->Layout.BitCount == bitCount &&
                       spare->TopDown;
    if (again)
        bitmap.reset(static_cast<gdi::Bitmap*>(SpareBitmap.mapped().release()));
    else
        bitmap = std::make_unique<gdi::Bitmap>();
    bool ok = width > 0 && height > 0 && width <= MaxBitmapSide && height <= MaxBitmapSide && planes == 1;
    if (ok && bitCount == ScreenLayout.BitCount)
        bitmap->Layout = ScreenLayout;
    else
        ok = ok && DefaultLayout(&bitmap->Layout, bitCount);
    int64_t stride = (int64_t(width) * bitCount + 15) / 16 * 2;
    if (!AllocatePixels(bitmap.get(), ok, width, height, stride, bits, what)) {
        if (again)
            SpareBitmap.mapped().reset(bitmap.release());
        return nullptr;
    }
    uintptr_t key;
    if (again) {
        key = NewHandle();
        SpareBitmap.key() = key;
        SpareBitmap.mapped().reset(bitmap.release());
        Objects.insert(std::move(SpareBitmap));
    } else {
        key = Insert(bitmap.release());
    }
    char line[128];
    std::snprintf(line, sizeof line, "%s %#lx", what, static_cast<unsigned long>(key));
    Log(line);
    return ObjectHandle(key);
}
