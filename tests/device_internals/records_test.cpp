// The records the device's libraries and display driver fill, as the device declares them
// itself: each field at its documented offset, as the plug-in's own declarations are checked
// in layout_test.cpp.
#include "device_record_fields.h"

#include "device/control/gameapi.h"
#include "device/hw/display_records.h"
#include "device/libs/directdraw_records.h"

namespace {

using namespace layout;
using namespace device::ddraw;

TEST(DeviceRecords, SitAtTheirDocumentedOffsets)
{
    ExpectDeviceRecords<DDCAPS, DDPIXELFORMAT, DDSURFACEDESC, DDOVERLAYFX, DDCOLORKEY, device::GameApiProperties,
                        device::hw::RawFrameRecord, device::hw::DisplayInfoRecord>(UINTPTR_MAX == 0xFFFFFFFFu);
    using device::hw::LcdFrameDescriptor;
    const FieldCase<LcdFrameDescriptor> descriptor[] = {
        {"FDADR", 0, 4, [](LcdFrameDescriptor& d) { d.Next = MARK; }},
        {"FSADR", 4, 4, [](LcdFrameDescriptor& d) { d.Source = MARK; }},
        {"FIDR", 8, 4, [](LcdFrameDescriptor& d) { d.Id = MARK; }},
        {"LDCMD", 12, 4, [](LcdFrameDescriptor& d) { d.Command = MARK; }},
    };
    ExpectFields<LcdFrameDescriptor>(descriptor);
}

} // namespace
