// The documented byte offsets of the records the device's libraries and display driver hand
// to the plug-in, as tables of field cases for either side's declaration of them: the
// plug-in's (tests/layout_test.cpp) and the device's (device_internals/records_test.cpp),
// so that a field placed wrongly on either side fails, even where both agree.
#pragma once

#include "field_layout.h"

#include <vector>

namespace layout {

// The table templates return rows for whichever type they are instantiated with: a field's name,
// its offset, its size and a lambda that writes a marker into that field alone.
// ExpectDeviceRecords hands each table to ExpectFields and checks the records' total sizes.
// Members are reached by name, so a declaration that spells a field differently does not compile.
// Offsets that hold only with 4-byte pointers are kept in tables of their own, used only when the
// caller passes pointers32 as true.
template <class T> using Fields = std::vector<FieldCase<T>>;

// Only some fields have rows, so the offsets jump, as from 4 to 16. The last row ends at byte 144
// of 316; beyond it the size check alone applies.
template <class Caps> Fields<Caps> CapsFields()
{
    return {
        {"dwSize", 0, 4, [](Caps& c) { c.dwSize = MARK; }},
        {"dwCaps", 4, 4, [](Caps& c) { c.dwCaps = MARK; }},
        {"dwFXCaps", 16, 4, [](Caps& c) { c.dwFXCaps = MARK; }},
        {"dwAlignBoundaryDest", 88, 4, [](Caps& c) { c.dwAlignBoundaryDest = MARK; }},
        {"dwAlignSizeDest", 92, 4, [](Caps& c) { c.dwAlignSizeDest = MARK; }},
        {"dwMinOverlayStretch", 136, 4, [](Caps& c) { c.dwMinOverlayStretch = MARK; }},
        {"dwMaxOverlayStretch", 140, 4, [](Caps& c) { c.dwMaxOverlayStretch = MARK; }},
    };
}

// Seven adjacent 4-byte fields end at byte 28, which leaves the last four of the record's 32 bytes
// without a row.
template <class Format> Fields<Format> PixelFormatFields()
{
    return {
        {"dwSize", 0, 4, [](Format& f) { f.dwSize = MARK; }},
        {"dwFlags", 4, 4, [](Format& f) { f.dwFlags = MARK; }},
        {"dwFourCC", 8, 4, [](Format& f) { f.dwFourCC = MARK; }},
        {"dwRGBBitCount", 12, 4, [](Format& f) { f.dwRGBBitCount = MARK; }},
        {"dwRBitMask", 16, 4, [](Format& f) { f.dwRBitMask = MARK; }},
        {"dwGBitMask", 20, 4, [](Format& f) { f.dwGBitMask = MARK; }},
        {"dwBBitMask", 24, 4, [](Format& f) { f.dwBBitMask = MARK; }},
    };
}

// The fields before the surface pointer sit alike in every build.
template <class Desc> Fields<Desc> SurfaceDescFields()
{
    return {
        {"dwSize", 0, 4, [](Desc& d) { d.dwSize = MARK; }},
        {"dwFlags", 4, 4, [](Desc& d) { d.dwFlags = MARK; }},
        {"dwHeight", 8, 4, [](Desc& d) { d.dwHeight = MARK; }},
        {"dwWidth", 12, 4, [](Desc& d) { d.dwWidth = MARK; }},
        {"lPitch", 16, 4, [](Desc& d) { d.lPitch = int32_t(MARK); }},
    };
}

// lpSurface takes 4 bytes only in a 32-bit build; a wider pointer would move what follows it. The
// embedded pixel format starts at 72, so its rows are those of PixelFormatFields plus 72: dwFourCC
// at 8 becomes 80. Its 32 bytes end at 104, where ddsCaps begins.
template <class Desc> Fields<Desc> SurfaceDescPointerFields()
{
    return {
        {"lpSurface", 36, 4, [](Desc& d) { d.lpSurface = MarkPointer<void*>(); }},
        {"ddpfPixelFormat.dwSize", 72, 4, [](Desc& d) { d.ddpfPixelFormat.dwSize = MARK; }},
        {"ddpfPixelFormat.dwFlags", 76, 4, [](Desc& d) { d.ddpfPixelFormat.dwFlags = MARK; }},
        {"ddpfPixelFormat.dwFourCC", 80, 4, [](Desc& d) { d.ddpfPixelFormat.dwFourCC = MARK; }},
        {"ddpfPixelFormat.dwRGBBitCount", 84, 4, [](Desc& d) { d.ddpfPixelFormat.dwRGBBitCount = MARK; }},
        {"ddpfPixelFormat.dwRBitMask", 88, 4, [](Desc& d) { d.ddpfPixelFormat.dwRBitMask = MARK; }},
        {"ddpfPixelFormat.dwGBitMask", 92, 4, [](Desc& d) { d.ddpfPixelFormat.dwGBitMask = MARK; }},
        {"ddpfPixelFormat.dwBBitMask", 96, 4, [](Desc& d) { d.ddpfPixelFormat.dwBBitMask = MARK; }},
        {"ddsCaps", 104, 4, [](Desc& d) { d.ddsCaps = MARK; }},
    };
}

template <class Fx> Fields<Fx> OverlayFxFields()
{
    return {
        {"dwSize", 0, 4, [](Fx& f) { f.dwSize = MARK; }},
        {"dwDDFX", 48, 4, [](Fx& f) { f.dwDDFX = MARK; }},
    };
}

template <class Key> Fields<Key> ColorKeyFields()
{
    return {
        {"dwColorSpaceLowValue", 0, 4, [](Key& k) { k.dwColorSpaceLowValue = MARK; }},
        {"dwColorSpaceHighValue", 4, 4, [](Key& k) { k.dwColorSpaceHighValue = MARK; }},
    };
}

template <class Props> Fields<Props> GameApiPropertiesFields()
{
    return {
        {"Width", 0, 4, [](Props& p) { p.Width = MARK; }},
        {"Height", 4, 4, [](Props& p) { p.Height = MARK; }},
        {"XPitch", 8, 4, [](Props& p) { p.XPitch = int32_t(MARK); }},
        {"YPitch", 12, 4, [](Props& p) { p.YPitch = int32_t(MARK); }},
        {"BitCount", 16, 4, [](Props& p) { p.BitCount = MARK; }},
        {"Format", 20, 4, [](Props& p) { p.Format = MARK; }},
    };
}

// Both fields are 16 bits wide, so the casts keep the low half of the marker. They lie before the
// record's pointer and can be checked in every build.
template <class Record> Fields<Record> FrameRecordFields()
{
    return {
        {"Format", 0, 2, [](Record& r) { r.Format = uint16_t(MARK); }},
        {"Bits", 2, 2, [](Record& r) { r.Bits = uint16_t(MARK); }},
    };
}

// Address directly follows the two 16-bit fields, at 4. With 8-byte pointers, alignment would move
// it to 8 and StrideX to 16.
template <class Record> Fields<Record> FrameRecordPointerFields()
{
    return {
        {"Address", 4, 4, [](Record& r) { r.Address = MarkPointer<void*>(); }},
        {"StrideX", 8, 4, [](Record& r) { r.StrideX = int32_t(MARK); }},
        {"StrideY", 12, 4, [](Record& r) { r.StrideY = int32_t(MARK); }},
        {"PixelsX", 16, 4, [](Record& r) { r.PixelsX = int32_t(MARK); }},
        {"PixelsY", 20, 4, [](Record& r) { r.PixelsY = int32_t(MARK); }},
    };
}

// Version precedes the pointer but has its row only here, so a 64-bit run checks nothing of this
// record. The rows end at byte 28 of 132.
template <class Info> Fields<Info> DisplayInfoPointerFields()
{
    return {
        {"Version", 0, 4, [](Info& i) { i.Version = int32_t(MARK); }},
        {"Address", 4, 4, [](Info& i) { i.Address = MarkPointer<void*>(); }},
        {"Stride", 8, 4, [](Info& i) { i.Stride = int32_t(MARK); }},
        {"Width", 12, 4, [](Info& i) { i.Width = int32_t(MARK); }},
        {"Height", 16, 4, [](Info& i) { i.Height = int32_t(MARK); }},
        {"BitCount", 20, 4, [](Info& i) { i.BitCount = int32_t(MARK); }},
        {"Flags", 24, 4, [](Info& i) { i.Flags = MARK; }},
    };
}

// Every table for one side's declarations.
template <class Caps, class Format, class Desc, class Fx, class Key, class Props, class Record, class Info>
void ExpectDeviceRecords(bool pointers32)
{
    ExpectFields<Caps>(CapsFields<Caps>());
    ExpectFields<Format>(PixelFormatFields<Format>());
    ExpectFields<Desc>(SurfaceDescFields<Desc>());
    ExpectFields<Fx>(OverlayFxFields<Fx>());
    ExpectFields<Key>(ColorKeyFields<Key>());
    ExpectFields<Props>(GameApiPropertiesFields<Props>());
    ExpectFields<Record>(FrameRecordFields<Record>());
    // The sizes catch what the rows cannot, such as a member missing after the last field that has
    // a row.
    EXPECT_EQ(sizeof(Caps), 316u);
    EXPECT_EQ(sizeof(Format), 32u);
    EXPECT_EQ(sizeof(Fx), 56u);
    EXPECT_EQ(sizeof(Key), 8u);
    EXPECT_EQ(sizeof(Props), 24u);
    // The records left hold pointers, so their sizes and later offsets differ in a 64-bit build.
    if (!pointers32)
        return;
    ExpectFields<Desc>(SurfaceDescPointerFields<Desc>());
    ExpectFields<Record>(FrameRecordPointerFields<Record>());
    ExpectFields<Info>(DisplayInfoPointerFields<Info>());
    // The last rows account for two of these sizes: ddsCaps at 104 plus 4 is 108, and PixelsY at
    // 20 plus 4 is 24.
    EXPECT_EQ(sizeof(Desc), 108u);
    EXPECT_EQ(sizeof(Record), 24u);
    EXPECT_EQ(sizeof(Info), 132u);
}

} // namespace layout
