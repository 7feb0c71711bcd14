// The display controller's overlay plane model on its own, set up straight in its registers
// without a driver: how it samples a picture it stretches.
#include "plugin_fixture.h"

#include "device/hw/overlay.h"
#include "device/hw/physmem.h"

#include <algorithm>
#include <vector>

namespace {

TEST(OverlayPlane, InterpolatesLinesOnlyWhenAskedTo)
{
    device::Start(*device::FindProfile("ddraw"));
    // A 2 x 2 picture, a black line over a white one, stretched over eight panel lines.
    uint32_t address = device::hw::PhysAllocate(64, 16);
    uint8_t* memory = device::hw::PhysToVirt(address, 64);
    std::fill(memory, memory + 32, 0x00);
    std::fill(memory + 32, memory + 64, 0xFF);
    device::hw::OverlayPlane& plane = device::hw::TheOverlay();
    plane = {};
    plane.Address = address;
    plane.Pitch = 32;
    plane.Width = plane.Height = 2;
    plane.Layout = device::hw::PlaneLayout::Rgb;
    plane.BitCount = 16;
    plane.RedMask = 0xF800, plane.GreenMask = 0x07E0, plane.BlueMask = 0x001F;
    plane.Source = {0, 0, 2, 2};
    plane.Destination = {10, 10, 2, 8};
    plane.Enabled = true;
    for (bool smooth : {false, true}) {
        plane.SmoothY = smooth;
        std::vector<uint32_t> column;
        for (int32_t y = 10; y < 18; ++y)
            column.push_back(device::PanelPixel(10, y) & 0xFF);
        EXPECT_TRUE(std::is_sorted(column.begin(), column.end()));
        bool between = std::any_of(column.begin(), column.end(), [](uint32_t v) { return v > 0 && v < 0xFF; });
        EXPECT_EQ(between, smooth);
        EXPECT_EQ(column.front(), 0u);
        EXPECT_EQ(column.back(), 0xFFu);
    }
    EXPECT_EQ(device::PanelPixel(9, 10), 0u) << "outside the destination the panel shows its own pixel";
    device::Stop();
}

} // namespace
