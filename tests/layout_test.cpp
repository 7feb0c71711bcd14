// The records as the host sees them: which bytes each field occupies and in what byte order,
// node definition tables as raw rows, cloning, and the driver records of the plug-in file as
// the host first sees them. Records holding pointers have the host's layout only where
// pointers are 32 bits wide (the ARM builds); elsewhere those cases are skipped.
#include "plugin_fixture.h"
#include "device_record_fields.h"
#include "overlay/drivers/xscale_lcd.h"
#include "overlay/platform/directdraw.h"
#include "overlay/platform/display.h"
#include "overlay/platform/gx.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

namespace {

using namespace layout;

// Pins the byte layout of the records shared with the host, then applies it to the real driver
// records of the plug-in. Tables of field cases pair an offset and a size with a small function
// that marks that field, and the layout tests hand the tables to ExpectFields. A sample definition
// table and a clone are compared byte for byte. The driver record tests load the plug-in for each
// device profile: one copies its data objects before registration and looks the registered records
// up in those copies, the other walks the parameter tables the registered records point to.
constexpr bool POINTERS_32 = OVL_POINTERS_32;
// Four words back to back, 16 bytes in all. The driver record relies on this size: ViewRect starts
// at 356 and SourceRect at 356 + 16 = 372.
const FieldCase<Rect> RectFields[] = {
    {"X", 0, 4, [](Rect& r) { r.X = int32_t(MARK); }},
    {"Y", 4, 4, [](Rect& r) { r.Y = int32_t(MARK); }},
    {"Width", 8, 4, [](Rect& r) { r.Width = int32_t(MARK); }},
    {"Height", 12, 4, [](Rect& r) { r.Height = int32_t(MARK); }},
};

// The ranges are named by word index, so words 3-5 start at 3 * 4 = 12 and words 7-9 at 28. The
// record ends at 40, which is why the host words after Effects in the driver record start at 420 +
// 40 = 460.
const FieldCase<BlitFx> BlitFxFields[] = {
    {"Flags", 0, 4, [](BlitFx& f) { f.Flags = MARK; }},
    {"ScaleX", 4, 4, [](BlitFx& f) { f.ScaleX = int32_t(MARK); }},
    {"ScaleY", 8, 4, [](BlitFx& f) { f.ScaleY = int32_t(MARK); }},
    {"words 3-5", 12, 12, [](BlitFx& f) { MarkAll(f.Host3); }},
    {"Orientation", 24, 4, [](BlitFx& f) { f.Orientation = MARK; }},
    {"words 7-9", 28, 12, [](BlitFx& f) { MarkAll(f.Host7); }},
};

// The zero words fill bytes 12 to 31, so a row is 32 bytes and the next row of a table starts on a
// multiple of 32.
const FieldCase<ParamDef> ParamDefFields[] = {
    {"Id", 0, 4, [](ParamDef& p) { p.Id = int32_t(MARK); }},
    {"Type", 4, 4, [](ParamDef& p) { p.Type = MARK; }},
    {"Flags", 8, 4, [](ParamDef& p) { p.Flags = MARK; }},
    {"zero words", 12, 20, [](ParamDef& p) { MarkAll(p.Zero); }},
};

// The head is 8 + 24 = 32 bytes, the same as one parameter row, so the rows behind it keep the
// 32-byte step.
const FieldCase<NodeDef> NodeDefFields[] = {
    {"class", 0, 4, [](NodeDef& d) { d.Class = MARK; }},
    {"fifteen", 4, 4, [](NodeDef& d) { d.Fifteen = MARK; }},
    {"zero words", 8, 24, [](NodeDef& d) { MarkAll(d.Zero); }},
};

// The fields of a VideoFormat before its palette pointer sit alike in every build.
const FieldCase<VideoFormat> VideoFormatFields[] = {
    {"Orientation", 0, 4, [](VideoFormat& v) { v.Orientation = MARK; }},
    {"Aspect", 4, 4, [](VideoFormat& v) { v.Aspect = int32_t(MARK); }},
    {"host words 8-27", 8, 20, [](VideoFormat& v) { MarkAll(v.Host8); }},
    {"Width", 28, 4, [](VideoFormat& v) { v.Width = int32_t(MARK); }},
    {"Height", 32, 4, [](VideoFormat& v) { v.Height = int32_t(MARK); }},
    {"Pitch", 36, 4, [](VideoFormat& v) { v.Pitch = int32_t(MARK); }},
    {"Pixel.Flags", 40, 4, [](VideoFormat& v) { v.Pixel.Flags = MARK; }},
    {"Pixel.FourCC", 44, 4, [](VideoFormat& v) { v.Pixel.FourCC = MARK; }},
    {"Pixel.BitCount", 48, 4, [](VideoFormat& v) { v.Pixel.BitCount = MARK; }},
    {"Pixel.RedMask", 52, 4, [](VideoFormat& v) { v.Pixel.RedMask = MARK; }},
    {"Pixel.GreenMask", 56, 4, [](VideoFormat& v) { v.Pixel.GreenMask = MARK; }},
    {"Pixel.BlueMask", 60, 4, [](VideoFormat& v) { v.Pixel.BlueMask = MARK; }},
};

// Kept apart from the table above because the field is a pointer: it is 4 bytes wide only with
// 32-bit pointers, and this table is used only after that has been checked.
const FieldCase<VideoFormat> VideoFormatPointerFields[] = {
    {"Pixel.Palette", 64, 4, [](VideoFormat& v) { v.Pixel.Palette = MarkPointer<const uint32_t*>(); }},
};

// The first and last of the four entries fix both the start and the step: entry 3 at 12 means 4
// bytes per pointer.
const FieldCase<Planes> PlanesFields[] = {
    {"plane 0", 0, 4, [](Planes& p) { p[0] = MarkPointer<void*>(); }},
    {"plane 3", 12, 4, [](Planes& p) { p[3] = MarkPointer<void*>(); }},
};

// The host part of the driver record, every field and every range of host words.
const FieldCase<Overlay> OverlayFields[] = {
    {"host word 0", 0, 4, [](Overlay& o) { o.Enum = MarkPointer<NodeEnumFn>(); }},
    {"Get", 4, 4, [](Overlay& o) { o.Get = MarkPointer<NodeGetFn>(); }},
    {"Set", 8, 4, [](Overlay& o) { o.Set = MarkPointer<NodeSetFn>(); }},
    {"Init", 12, 4, [](Overlay& o) { o.Init = MarkPointer<OvlInitFn>(); }},
    {"Done", 16, 4, [](Overlay& o) { o.Done = MarkPointer<OvlDoneFn>(); }},
    {"Blit", 20, 4, [](Overlay& o) { o.Blit = MarkPointer<OvlBlitFn>(); }},
    {"Update", 24, 4, [](Overlay& o) { o.Update = MarkPointer<OvlUpdateFn>(); }},
    {"Show", 28, 4, [](Overlay& o) { o.Show = MarkPointer<OvlShowFn>(); }},
    {"unused slot", 32, 4, [](Overlay& o) { o.Unused = MarkPointer<OvlUnusedFn>(); }},
    {"Reset", 36, 4, [](Overlay& o) { o.Reset = MarkPointer<OvlResetFn>(); }},
    {"WindowChanged", 40, 4, [](Overlay& o) { o.WindowChanged = MarkPointer<OvlWindowChangedFn>(); }},
    {"Lock", 44, 4, [](Overlay& o) { o.Lock = MarkPointer<OvlLockFn>(); }},
    {"Unlock", 48, 4, [](Overlay& o) { o.Unlock = MarkPointer<OvlUnlockFn>(); }},
    {"host word 52", 52, 4, [](Overlay& o) { o.Host52 = MARK; }},
    {"ParamTable", 56, 4, [](Overlay& o) { o.ParamTable = MarkPointer<const NodeDef*>(); }},
    {"OutputCaps", 60, 4, [](Overlay& o) { o.OutputCaps = MARK; }},
    {"OutputHints", 64, 4, [](Overlay& o) { o.OutputHints = MARK; }},
    {"BlitParam", 68, 4, [](Overlay& o) { o.BlitParam = int32_t(MARK); }},
    {"OutFormat.Orientation", 72, 4, [](Overlay& o) { o.OutFormat.Orientation = MARK; }},
    {"OutFormat host words", 80, 20, [](Overlay& o) { MarkAll(o.OutFormat.Host8); }},
    {"OutFormat.Pitch", 108, 4, [](Overlay& o) { o.OutFormat.Pitch = int32_t(MARK); }},
    {"OutFormat.Pixel.Palette", 136, 4,
     [](Overlay& o) { o.OutFormat.Pixel.Palette = MarkPointer<const uint32_t*>(); }},
    {"ClassCode", 140, 4, [](Overlay& o) { o.ClassCode = MARK; }},
    {"Window", 144, 4, [](Overlay& o) { o.Window = MarkPointer<HWND>(); }},
    {"host word 148", 148, 4, [](Overlay& o) { o.Host148 = MARK; }},
    {"HwOverlay", 152, 4, [](Overlay& o) { o.HwOverlay = int32_t(MARK); }},
    {"host word 156", 156, 4, [](Overlay& o) { o.Host156 = MARK; }},
    {"Active", 160, 4, [](Overlay& o) { o.Active = int32_t(MARK); }},
    {"host words 164-175", 164, 12, [](Overlay& o) { MarkAll(o.Host164); }},
    {"NeedsRedraw", 176, 4, [](Overlay& o) { o.NeedsRedraw = int32_t(MARK); }},
    {"host words 180-191", 180, 12, [](Overlay& o) { MarkAll(o.Host180); }},
    {"Shown", 192, 4, [](Overlay& o) { o.Shown = int32_t(MARK); }},
    {"AppliedOrientation", 196, 4, [](Overlay& o) { o.AppliedOrientation = MARK; }},
    {"host word 200", 200, 4, [](Overlay& o) { o.Host200 = MARK; }},
    {"FrameTime", 204, 4, [](Overlay& o) { o.FrameTime = int32_t(MARK); }},
    {"host word 208", 208, 4, [](Overlay& o) { o.Host208 = MARK; }},
    {"KeyColor", 212, 4, [](Overlay& o) { o.KeyColor = int32_t(MARK); }},
    {"InFormat.Orientation", 216, 4, [](Overlay& o) { o.InFormat.Orientation = MARK; }},
    {"InFormat.Width", 244, 4, [](Overlay& o) { o.InFormat.Width = int32_t(MARK); }},
    {"InFormat.Pixel.FourCC", 260, 4, [](Overlay& o) { o.InFormat.Pixel.FourCC = MARK; }},
    {"InFormat.Pixel.Palette", 280, 4,
     [](Overlay& o) { o.InFormat.Pixel.Palette = MarkPointer<const uint32_t*>(); }},
    {"host words 284-351", 284, 68, [](Overlay& o) { MarkAll(o.Host284); }},
    {"Blitter", 352, 4, [](Overlay& o) { o.Blitter = MarkPointer<BlitHandle>(); }},
    {"ViewRect.X", 356, 4, [](Overlay& o) { o.ViewRect.X = int32_t(MARK); }},
    {"SourceRect.X", 372, 4, [](Overlay& o) { o.SourceRect.X = int32_t(MARK); }},
    {"TargetRect.Width", 396, 4, [](Overlay& o) { o.TargetRect.Width = int32_t(MARK); }},
    {"PhysTargetRect.Height", 416, 4, [](Overlay& o) { o.PhysTargetRect.Height = int32_t(MARK); }},
    {"Effects.Flags", 420, 4, [](Overlay& o) { o.Effects.Flags = MARK; }},
    {"Effects.Orientation", 444, 4, [](Overlay& o) { o.Effects.Orientation = MARK; }},
    {"host words 460-519", 460, 60, [](Overlay& o) { MarkAll(o.Host460); }},
    {"LibHandle", 520, 4, [](Overlay& o) { o.LibHandle = MarkPointer<HMODULE>(); }},
};

TEST(RecordLayout, RecordsWithoutPointersSitAtTheHostsOffsets)
{
    ExpectFields<Rect>(RectFields);
    ExpectFields<BlitFx>(BlitFxFields);
    ExpectFields<ParamDef>(ParamDefFields);
    ExpectFields<NodeDef>(NodeDefFields);
    ExpectFields<VideoFormat>(VideoFormatFields);
}

TEST(RecordLayout, RecordsWithPointersSitAtTheHostsOffsets)
{
    // The skip comes before the size checks, since 8-byte pointers would change the sizes as well
    // as the offsets.
    if (!POINTERS_32)
        GTEST_SKIP() << "the host's layout needs 32-bit pointers";
    // The palette pointer at 64 ends the record at 68. Both formats in the driver record depend on
    // it: OutFormat at 72 ends at 140, where ClassCode sits, and InFormat at 216 ends at 284,
    // where the next host words begin.
    EXPECT_EQ(sizeof(VideoFormat), 68u);
    EXPECT_EQ(sizeof(Planes), 16u);
    // LibHandle at 520 is the last host field, so the host part ends at 524. Whatever a driver
    // keeps for itself comes after that, and a field added to the host part would move it.
    EXPECT_EQ(sizeof(Overlay), 524u);
    ExpectFields<VideoFormat>(VideoFormatPointerFields);
    ExpectFields<Planes>(PlanesFields);
    ExpectFields<Overlay>(OverlayFields);
}

// The records the device's libraries and display driver fill, as the plug-in declares them.
TEST(RecordLayout, DeviceRecordsSitAtTheirDocumentedOffsetsAsThePlugInReadsThem)
{
    ExpectDeviceRecords<DDCAPS, DDPIXELFORMAT, DDSURFACEDESC, DDOVERLAYFX, DDCOLORKEY, GXDisplayProperties, FrameRecord,
                        DisplayInfo>(POINTERS_32);
    // The descriptor is four 32-bit words with no pointer member, so its offsets are checked in
    // every build and need no pointer width condition.
    const FieldCase<xscale::FrameDescriptor> descriptor[] = {
        {"FDADR", 0, 4, [](xscale::FrameDescriptor& d) { d.Fdadr = MARK; }},
        {"FSADR", 4, 4, [](xscale::FrameDescriptor& d) { d.Fsadr = MARK; }},
        {"FIDR", 8, 4, [](xscale::FrameDescriptor& d) { d.Fidr = MARK; }},
        {"LDCMD", 12, 4, [](xscale::FrameDescriptor& d) { d.Ldcmd = MARK; }},
    };
    ExpectFields<xscale::FrameDescriptor>(descriptor);
}

TEST(RecordLayout, FourCCKeepsTheFirstCharacterInTheLowestByte)
{
    EXPECT_EQ(MakeFourCC("GDI_"), 0x5F494447u);
    // The host reads a class code as four characters in memory order.
    for (const char* name : {"DRAW", "DIRC", "GAPI", "RAWD", "GDI_", "QORT", "XSC2", "XSL2", "SUBT"}) {
        FourCC code = MakeFourCC(name[0], name[1], name[2], name[3]);
        // Comparing the bytes in memory, not the number, ties the check to the order in which the
        // host reads them. It holds because the builds store the lowest byte first.
        EXPECT_EQ(std::memcmp(&code, name, 4), 0) << name;
    }
}

// Declared constinit so the compiler must build the table at compile time; a helper that needed
// run-time code would fail the build. Two rows are declared, and PARAM_END follows them as the
// third.
constinit const NodeDefTable<2> SampleTable = {
    MakeNodeDef(MakeFourCC("GAPI")),
    {MakeParamDef(0x100, TYPE_INT, 0x807), MakeParamDef(0x10A, TYPE_BOOL, 0x402), PARAM_END},
};

TEST(RecordLayout, NodeDefTableIsAHeadThenThirtyTwoByteRowsThenAnEndRow)
{
    // A head, two rows and an end row make 4 * 32 = 128 bytes. Numbers are stored lowest byte
    // first: id 0x10A appears as 0A 01 and flags 0x807 as 07 08. The end row's id of -1 is four FF
    // bytes.
    const unsigned char expected[128] = {
        'G', 'A', 'P', 'I', 15, 0, 0, 0, // head: class, 15, then 24 zero bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0x01, 0, 0, 2, 0, 0, 0, 0x07, 0x08, 0, 0, // row 0: id, type, flags, 20 zero bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x0A, 0x01, 0, 0, 1, 0, 0, 0, 0x02, 0x04, 0, 0, // row 1
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, // end row: id -1, the rest zero
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    // This has to stop the test on a mismatch, because the comparison below reads sizeof expected
    // bytes from the table and would run past a smaller one.
    ASSERT_EQ(sizeof SampleTable, sizeof expected);
    EXPECT_EQ(std::memcmp(&SampleTable, expected, sizeof expected), 0);
    // The host finds the rows right behind the head it was given.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(NodeDefRows(&SampleTable.Head)),
              reinterpret_cast<const unsigned char*>(&SampleTable) + 32);
}

TEST(RecordLayout, CloneCopiesTheHostPartAndThreePrivateWords)
{
    // Four private words, one more than the clone size covers, so the test can see both that the
    // third word is copied and that the fourth is not.
    struct Driver {
        Overlay Host;
        uint32_t Private[4];
    };
    static Driver source, clone;
    // The source is filled with a pattern and the clone with zeros, so each word tells whether it
    // was copied: 0x5A5A5A5A if it was, 0 if not.
    std::memset(&source, 0x5A, sizeof source);
    std::memset(&clone, 0, sizeof clone);
    std::memcpy(&clone, &source, OVERLAY_CLONE_SIZE);
    EXPECT_EQ(std::memcmp(&clone.Host, &source.Host, sizeof(Overlay)), 0);
    EXPECT_EQ(clone.Private[0], 0x5A5A5A5Au);
    EXPECT_EQ(clone.Private[2], 0x5A5A5A5Au);
    // The fourth word must still be zero, which shows that the copy stops after the third. A
    // larger clone size would fail here even where the 32-bit check below does not run.
    EXPECT_EQ(clone.Private[3], 0u);
    if (POINTERS_32) {
        // 524 bytes of host part plus three private words of 4 bytes give 536.
        EXPECT_EQ(OVERLAY_CLONE_SIZE, 536u);
    }
}

// ---- The driver records of the plug-in file ----

// A data object of a loaded plug-in, found through the file's symbol table.
struct ImageObject {
    uintptr_t Address;
    size_t Size;
    std::string Name;
};

// The file's defined data objects large enough to hold a driver record, at their addresses
// in the copy loaded at base. Empty when the file has no symbol table.
std::vector<ImageObject> RecordSizedObjects(const std::string& path, uintptr_t base)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Written with a subtraction so that a huge size read from the file cannot wrap the sum
    // around. In a 100-byte file, offset 96 with size 8 fails because only 4 bytes are left. The
    // offset is tested first, which keeps the subtraction from going below zero.
    auto fits = [&](size_t offset, size_t size) { return offset <= file.size() && size <= file.size() - offset; };
    std::vector<ImageObject> objects;
    ElfW(Ehdr) header;
    if (!fits(0, sizeof header))
        return objects;
    // Headers and symbols are copied out of the byte buffer instead of being read through a cast
    // pointer, since the buffer promises nothing about their alignment.
    std::memcpy(&header, file.data(), sizeof header);
    // Returns an all-zero header for an index out of range or a header beyond the file. Such a
    // header is harmless to the callers: as a symbol table its type does not match, and as a
    // string table its size of 0 makes the name test below pass over every symbol.
    auto section = [&](size_t index) {
        ElfW(Shdr) s = {};
        size_t at = header.e_shoff + index * sizeof s;
        if (index < header.e_shnum && fits(at, sizeof s))
            std::memcpy(&s, file.data() + at, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        ElfW(Shdr) symtab = section(i);
        // Only the full symbol table counts, not the dynamic one. A stripped file has none, and
        // the result is then empty.
        if (symtab.sh_type != SHT_SYMTAB || !fits(symtab.sh_offset, symtab.sh_size))
            continue;
        // In ELF, the sh_link of a symbol table is the section index of the string table that
        // holds its names.
        ElfW(Shdr) strtab = section(symtab.sh_link);
        if (!fits(strtab.sh_offset, strtab.sh_size))
            continue;
        // The condition asks for a whole entry, so a partial one at the end of the section is not
        // read.
        for (size_t at = 0; at + sizeof(ElfW(Sym)) <= symtab.sh_size; at += sizeof(ElfW(Sym))) {
            ElfW(Sym) sym;
            std::memcpy(&sym, file.data() + symtab.sh_offset + at, sizeof sym);
            // The low four bits of st_info are the symbol's type. Undefined symbols live in some
            // other object, and anything smaller than the host part cannot contain a driver
            // record. The last test keeps the name offset inside the string table, which the
            // strnlen below depends on.
            if ((sym.st_info & 0xF) != STT_OBJECT || sym.st_shndx == SHN_UNDEF ||
                sym.st_size < sizeof(Overlay) || sym.st_name >= strtab.sh_size)
                continue;
            const char* name = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + sym.st_name);
            // In a shared object st_value counts from the load base, so adding base gives the
            // address in this process. The name's length is capped at what is left of the string
            // table, in case no terminating zero follows.
            objects.push_back({base + sym.st_value, size_t(sym.st_size),
                               std::string(name, strnlen(name, strtab.sh_size - sym.st_name))});
        }
    }
    return objects;
}

// Finds the loaded object that contains an address, or null when there is none. Each loaded object
// has one link_map, so two addresses belong to the same object exactly when the returned pointers
// are equal.
const link_map* MapOf(const void* address)
{
    Dl_info info;
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return nullptr;
    return map;
}

// The host words of a record's host part, which drivers never touch.
std::vector<std::pair<const char*, std::span<const unsigned char>>> HostWords(const Overlay& o)
{
    // Takes the field by reference, so for an array sizeof gives the whole array and not a
    // pointer's size. The spans look into the record itself: they show its present contents and
    // must not outlive it.
    auto bytes = [](const auto& field) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(&field), sizeof field);
    };
    return {{"unused slot", bytes(o.Unused)},       {"word 52", bytes(o.Host52)},
            {"OutFormat words 8-27", bytes(o.OutFormat.Host8)},
            {"word 148", bytes(o.Host148)},         {"word 156", bytes(o.Host156)},
            {"words 164-175", bytes(o.Host164)},    {"words 180-191", bytes(o.Host180)},
            {"word 200", bytes(o.Host200)},         {"word 208", bytes(o.Host208)},
            {"InFormat words 8-27", bytes(o.InFormat.Host8)},
            {"words 284-351", bytes(o.Host284)},    {"words 460-519", bytes(o.Host460)}};
}

bool AllZero(std::span<const unsigned char> bytes)
{
    for (unsigned char b : bytes)
        if (b)
            return false;
    return true;
}

class DriverRecords : public DeviceTest {};

// The host part of a record's static image: zero except the callback slots its driver fills
// (and the parameter table, which the host reads only after OvlInit); every slot points
// into the plug-in. Registration leaves the host words alone.
TEST_F(DriverRecords, StaticImagesHoldOnlyTheirSlotsOnEveryDevice)
{
    for (const device::Profile& profile : device::Profiles()) {
        SCOPED_TRACE(profile.Name);
        StartDevice(profile.Name);
        std::string error;
        // The plug-in is loaded here without being registered, because the images below must be
        // copied between the two steps.
        HMODULE plugin = device::LoadPlugin(OVERLAY_PLG_PATH, &error);
        ASSERT_NE(plugin, nullptr) << error;
        auto [reg, unreg] = EntriesOf(plugin);
        ASSERT_TRUE(reg && unreg);
        // The registration entry lies inside the plug-in, so its link map supplies both the load
        // base for the symbol addresses and the identity the slots are compared with later.
        const link_map* map = MapOf(reinterpret_cast<const void*>(reg));
        ASSERT_NE(map, nullptr);
        std::vector<ImageObject> objects = RecordSizedObjects(OVERLAY_PLG_PATH, map->l_addr);
        // The skip leaves the whole test at once, so the plug-in has to be freed before it.
        if (objects.empty()) {
            device::FreePlugin(plugin);
            GTEST_SKIP() << "the plug-in file has no symbol table";
        }
        // Copies taken before registration, which may write to the records. images[i] belongs to
        // objects[i], so the two lists must keep the same order and length.
        std::vector<std::vector<unsigned char>> images;
        for (const ImageObject& o : objects) {
            const auto* p = reinterpret_cast<const unsigned char*>(o.Address);
            images.emplace_back(p, p + o.Size);
        }

        ASSERT_EQ(reg(HOST_VERSION), 0);
        for (const device::RegisteredNode& n : device::Registered()) {
            if (!n.IsOverlay)
                continue;
            auto address = reinterpret_cast<uintptr_t>(n.Record);
            const std::string cls(reinterpret_cast<const char*>(&n.Class), 4);
            size_t i = 0;
            // A record may be a member of a larger object, so the search asks for containment, not
            // an equal address. With 524-byte records, an object of 600 bytes takes one at offset
            // 40 (564) but not at offset 80 (604). Testing the lower bound first keeps the
            // unsigned subtraction from wrapping.
            while (i < objects.size() &&
                   !(address >= objects[i].Address && address - objects[i].Address + sizeof(Overlay) <= objects[i].Size))
                ++i;
            // Must end the test on failure: i equals objects.size() when nothing matched, and the
            // next lines index both lists with it.
            ASSERT_LT(i, objects.size()) << cls << " is not a static object of the plug-in";
            Overlay image;
            std::memcpy(&image, images[i].data() + (address - objects[i].Address), sizeof image);
            Overlay blank;
            // Cleared with memset so that any padding is zero too, because the comparison below
            // covers every byte. The permitted members are then taken over from the image, so a
            // difference can only come from a byte outside them.
            std::memset(&blank, 0, sizeof blank);
            blank.Get = image.Get;
            blank.Set = image.Set;
            blank.Init = image.Init;
            blank.Done = image.Done;
            blank.Blit = image.Blit;
            blank.Update = image.Update;
            blank.Show = image.Show;
            blank.Reset = image.Reset;
            blank.WindowChanged = image.WindowChanged;
            blank.Lock = image.Lock;
            blank.Unlock = image.Unlock;
            blank.ParamTable = image.ParamTable;
            EXPECT_EQ(std::memcmp(&image, &blank, sizeof image), 0)
                << cls << " (" << objects[i].Name << "): its static image holds more than its slots";
            // ParamTable is left out of this list: it may be non-zero in the image, but only the
            // callbacks are checked for where they point. An empty callback is allowed and
            // skipped.
            const void* slots[] = {(void*)image.Get,    (void*)image.Set,           (void*)image.Init,
                                   (void*)image.Done,   (void*)image.Blit,          (void*)image.Update,
                                   (void*)image.Show,   (void*)image.Reset,         (void*)image.WindowChanged,
                                   (void*)image.Lock,   (void*)image.Unlock};
            for (const void* slot : slots) {
                if (slot) {
                    EXPECT_EQ(MapOf(slot), map) << cls << ": a slot points outside the plug-in";
                }
            }

            // Reads the live record, not the copied image, so this sees what registration has done
            // to it.
            for (auto& [name, bytes] : HostWords(*reinterpret_cast<const Overlay*>(n.Record)))
                EXPECT_TRUE(AllZero(bytes)) << cls << ": host " << name << " not zero after registration";
        }
        // Unregistering comes first, while the code behind the entry is still loaded; after
        // FreePlugin the pointer could no longer be called.
        EXPECT_EQ(unreg(), 0);
        device::FreePlugin(plugin);
    }
}

// Every table a registered driver declares its own parameters with, read as the host does.
TEST_F(DriverRecords, ParameterTablesAreWellFormedOnEveryDevice)
{
    for (const device::Profile& profile : device::Profiles()) {
        SCOPED_TRACE(profile.Name);
        RegisterPlugin(profile.Name);
        for (const device::RegisteredNode& n : device::Registered()) {
            if (!n.IsOverlay)
                continue;
            const NodeDef* def = reinterpret_cast<const Overlay*>(n.Record)->ParamTable;
            // A driver without parameters of its own leaves the table null, which is accepted.
            if (!def)
                continue;
            const std::string cls(reinterpret_cast<const char*>(&n.Class), 4);
            EXPECT_EQ(def->Class, n.Class) << cls;
            EXPECT_EQ(def->Fifteen, 15u) << cls;
            EXPECT_TRUE(AllZero({reinterpret_cast<const unsigned char*>(def->Zero), sizeof def->Zero})) << cls;
            std::vector<int32_t> ids;
            const ParamDef* row = NodeDefRows(def);
            // The limit of 256 rows keeps a table without an end row from being walked without
            // bound. The loop can therefore stop for two reasons, and the check after it tells
            // them apart.
            for (; row->Id != -1 && ids.size() < 256; ++row) {
                EXPECT_GE(row->Id, 256) << cls << ": own parameters are numbered from 256";
                EXPECT_TRUE(row->Type == TYPE_BOOL || row->Type == TYPE_INT || row->Type == TYPE_STRING)
                    << cls << " " << row->Id;
                EXPECT_TRUE(AllZero({reinterpret_cast<const unsigned char*>(row->Zero), sizeof row->Zero}))
                    << cls << " " << row->Id;
                // Counted before the row's own id is added, so any hit is an earlier row with the
                // same id.
                EXPECT_EQ(std::count(ids.begin(), ids.end(), row->Id), 0) << cls << " " << row->Id;
                ids.push_back(row->Id);
            }
            // Ends the test if the walk stopped at the limit, since the checks that follow take
            // row to be the end row.
            ASSERT_EQ(row->Id, -1) << cls << ": no end row";
            EXPECT_EQ(row->Type, 0u) << cls;
            EXPECT_EQ(row->Flags, 0u) << cls;
            EXPECT_TRUE(AllZero({reinterpret_cast<const unsigned char*>(row->Zero), sizeof row->Zero})) << cls;
        }
        UnregisterPlugin();
    }
}

} // namespace
