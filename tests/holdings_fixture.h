// What the device keeps account of that the plug-in may hold (memory, GDI objects, modules,
// streams, frame buffer locks, physical memory, DirectDraw objects, the Game API display and
// the television), and the drivers a device registered, each as a run chooses it.
#pragma once

#include "plugin_fixture.h"

#include "device/control/directdraw.h"
#include "device/control/gameapi.h"
#include "device/control/lcd.h"
#include "device/control/tvout.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Everything the device keeps account of that a driver may hold.
struct Holdings {
    size_t Blocks, Bytes;
    size_t Bitmaps, Brushes, Fonts, MemoryDCs, ScreenDCs;
    int32_t Modules, Streams, FrameBufferLocks, Mappings, PhysicalBlocks;
    size_t Surfaces;
    int32_t DirectDrawObjects;
    uint32_t VideoMemory;
    bool GameApiOpen, TvRunning;
    bool operator==(const Holdings&) const = default;
};

inline Holdings Held()
{
    device::MemoryStats m = device::Memory();
    device::GdiStats g = device::Gdi();
    return {m.LiveBlocks, m.LiveBytes, g.Bitmaps, g.Brushes, g.Fonts, g.MemoryDCs, g.ScreenDCs,
            device::LoadedModules(), device::LiveStreams(), device::FrameBufferLocks(),
            device::PhysicalMappings(), device::PhysicalAllocations(), device::DirectDrawSurfaces().size(),
            device::LiveDirectDrawObjects(), device::VideoMemoryInUse(), device::GameApi().Open,
            device::Television().Running};
}

inline std::string Text(const Holdings& h)
{
    std::ostringstream s;
    s << "blocks " << h.Blocks << " (" << h.Bytes << " bytes), GDI " << h.Bitmaps << "/" << h.Brushes << "/"
      << h.Fonts << "/" << h.MemoryDCs << "/" << h.ScreenDCs << ", modules " << h.Modules << ", streams " << h.Streams
      << ", frame buffer locks " << h.FrameBufferLocks << ", mappings " << h.Mappings << ", physical blocks "
      << h.PhysicalBlocks << ", surfaces " << h.Surfaces << ", DirectDraw objects " << h.DirectDrawObjects
      << ", video memory " << h.VideoMemory << ", Game API open " << h.GameApiOpen << ", TV running "
      << h.TvRunning;
    return s.str();
}

// A driver as a run chooses it, with the parameters set before it starts.
struct DriverRun {
    FourCC Class;
    std::vector<std::pair<int32_t, int32_t>> Settings;
    std::string Name;
};

// Every registered driver, the Game API driver also with each of its back buffer settings.
inline std::vector<DriverRun> RegisteredDrivers()
{
    std::vector<DriverRun> runs;
    for (const device::RegisteredNode& n : device::Registered()) {
        if (!n.IsOverlay)
            continue;
        std::string name = device::ClassText(n.Class);
        runs.push_back({n.Class, {}, name});
        if (n.Class == MakeFourCC("GAPI"))
            for (int32_t id : {0x300, 0x301})
                runs.push_back({n.Class, {{id, 1}}, name + " with " + std::to_string(id)});
    }
    return runs;
}
