// The device's memory has edges: a write one byte outside a block of physical memory, a
// DirectDraw surface, the panel's frame memory or the Game API's buffer faults at once, as
// it would corrupt someone else's memory on the handheld.
#include "plugin_fixture.h"

#include "device/control/directdraw.h"
#include "device/control/gameapi.h"
#include "overlay/platform/directdraw.h"
#include "overlay/platform/gx.h"

#include <cstring>
#include <functional>

namespace {

// The memory of one kind and its size, on a device switched on for it.
struct Region {
    uint8_t* Memory = nullptr;
    size_t Bytes = 0;
};

Region PhysicalBlock()
{
    device::Start(*device::FindProfile("default"));
    PhysBlock blocks[1] = {};
    int32_t count = 1;
    void* p = PhyMemAlloc(3 * 4096, blocks, &count);
    return {static_cast<uint8_t*>(p), 3 * 4096};
}

Region PanelMemory()
{
    device::Start(*device::FindProfile("default"));
    device::PanelView v = device::Panel();
    return {v.Memory, size_t(v.Pitch) * size_t(v.Height)};
}

Region SurfaceMemory()
{
    device::Start(*device::FindProfile("ddraw"));
    auto create = LibraryExport<DirectDrawCreateProc>(device::DirectDrawLibrary(), u"DirectDrawCreate");
    IDirectDraw* dd = nullptr;
    if (!create || create(nullptr, &dd, nullptr) != DD_OK)
        return {};
    dd->Vtbl->SetCooperativeLevel(dd, device::VideoWindow(), DDSCL_NORMAL);
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps = DDSCAPS_VIDEOMEMORY;
    desc.dwWidth = 100;
    desc.dwHeight = 60;
    IDirectDrawSurface* s = nullptr;
    if (dd->Vtbl->CreateSurface(dd, &desc, &s, nullptr) != DD_OK)
        return {};
    for (const device::DirectDrawSurfaceInfo& i : device::DirectDrawSurfaces())
        if (!i.Primary)
            return {i.Memory, i.Bytes};
    return {};
}

Region GameApiBuffer()
{
    device::Start(*device::FindProfile("vga-wm5"));
    auto lib = device::GameApiLibrary("gx.dll");
    if (!lib)
        return {};
    auto open = LibraryExport<GXOpenDisplayFn>(*lib, GX_OPEN_DISPLAY);
    auto begin = LibraryExport<GXBeginDrawFn>(*lib, GX_BEGIN_DRAW);
    if (!open(device::VideoWindow(), GX_FULLSCREEN))
        return {};
    // The buffer of 240 x 320 pixels, 480 bytes from line to line, from the draw pointer on.
    return {static_cast<uint8_t*>(begin()), 480 * 320};
}

struct Case {
    const char* Name;
    Region (*Make)();
    bool GuardBefore; // the block starts on a page, so the byte before it faults too
};
const Case Cases[] = {
    {"a block of physical memory", PhysicalBlock, true},
    {"the panel's frame memory", PanelMemory, false},
    {"a DirectDraw surface", SurfaceMemory, false},
    {"the Game API buffer", GameApiBuffer, false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

class GuardedMemory : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { device::Stop(); }
};

TEST_P(GuardedMemory, EveryByteInsideIsWritableAndTheFirstOutsideFaults)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Region r = GetParam().Make();
    ASSERT_NE(r.Memory, nullptr) << GetParam().Name;
    std::memset(r.Memory, 0x5A, r.Bytes);
    EXPECT_DEATH(r.Memory[r.Bytes] = 1, "") << GetParam().Name << ": one byte past its end";
    if (GetParam().GuardBefore) {
        EXPECT_DEATH(r.Memory[-1] = 1, "") << GetParam().Name << ": one byte before it";
    }
    // Far outside it, as a driver believing a wrong pitch would write: as far as it is long.
    EXPECT_DEATH(r.Memory[-ptrdiff_t(r.Bytes)] = 1, "") << GetParam().Name << ": its size before it";
    EXPECT_DEATH(r.Memory[2 * r.Bytes - 1] = 1, "") << GetParam().Name << ": its size after its end";
}

INSTANTIATE_TEST_SUITE_P(Kinds, GuardedMemory, ::testing::ValuesIn(Cases),
                         [](const auto& info) {
                             std::string n;
                             for (const char* c = info.param.Name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     n += *c;
                             return n;
                         });

} // namespace
