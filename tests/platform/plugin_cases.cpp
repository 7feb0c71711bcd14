// The plug-in on both platforms: the subtitle node's own sources, linked into the suite as
// the native tests link them, register the node, draw its cues into the node's bitmap with
// the platform's GDI and merge them into a frame; the "GDI_" driver's sources draw pictures
// (and a cue) into their DIB section and copy it to the screen. The bitmaps, frames and
// screens the two builds produce for the same cues and pictures are compared as records.
#include "driver_screen.h"
#include "harness.h"

#include "overlay/drivers/drivers.h"
#include "overlay/host/services.h"
#include "overlay/platform/gdi.h"
#include "overlay/subtitle/node.h"

#include <cstdio>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace conformance;

constexpr uint32_t TicksPerMs(uint32_t ms) { return uint32_t(uint64_t(ms) * TICKS_PER_SECOND / 1000); }

// The host's blitter record as far as the node reads it.
struct BlitterRecord {
    alignas(8) unsigned char Bytes[356] = {};
    BlitterRecord(int32_t pitchBytes, int32_t bitCount)
    {
        std::memcpy(Bytes + BLITTER_OUT_PITCH, &pitchBytes, 4);
        std::memcpy(Bytes + BLITTER_OUT_BIT_COUNT, &bitCount, 4);
    }
};

struct Cue {
    uint32_t StartMs;
    const char* Text; // UTF-8, lines broken by CR LF
};

// Hands the registered node a cue table of its own, as a load of a UTF-8 file leaves it.
void GiveCues(SubtitleNode* node, const std::vector<Cue>& cues)
{
    std::string text;
    for (const Cue& c : cues)
        text += std::string(c.Text) + '\0';
    node->TextSize = int32_t(text.size());
    node->Text = static_cast<uint8_t*>(Alloc(text.size() + SAMI_TEXT_SLACK));
    std::memset(node->Text, 0, text.size() + SAMI_TEXT_SLACK);
    std::memcpy(node->Text, text.data(), text.size());
    uint32_t offset = 0;
    for (size_t i = 0; i < cues.size(); ++i) {
        node->CueText[i] = offset;
        node->CueStart[i] = TicksPerMs(cues[i].StartMs);
        offset += uint32_t(std::strlen(cues[i].Text)) + 1;
    }
    node->CueText[cues.size()] = uint32_t(node->TextSize); // the end marker
    node->CueStart[cues.size()] = UINT32_MAX;
    node->TextCodePage = CP_UTF8;
    node->LoadState = SUBT_READY;
    node->CurCue = 0;
}

// Tolerance: up to 24 pixels of a drawing. The node draws in its Korean face, whose outlines
// carry no hinting of their own, and a few edge pixels of them land a pixel apart between
// Wine's rasterisation and the emulation's (see DrawnText); the merge copies each such pixel
// with its shadow, so a frame may differ in twice as many.
constexpr int32_t Tolerance = 24;

CASE(SubtitleNodeRendering)
{
    SubtitleRegister();
    auto* node = reinterpret_cast<SubtitleNode*>(NodeFind(SUBTITLE_CLASS));
    CHECK(node != nullptr);
    if (!node)
        return;
    // The face both builds have as the same file (the device's default, "GULIM", stands for
    // it on the emulated device and is not installed under Wine).
    const char16_t face[] = u"NanumGothic";
    CHECK_EQ(node->Set(reinterpret_cast<Node*>(node), SUBTITLE_FONT, face, int32_t(sizeof face)), ERR_NONE);
    // A new face takes effect when a font's height changes: both change here.
    for (auto [id, height] : {std::pair{SUBTITLE_LARGE_HEIGHT, 26}, std::pair{SUBTITLE_SMALL_HEIGHT, 18}})
        CHECK_EQ(node->Set(reinterpret_cast<Node*>(node), id, &height, 4), ERR_NONE);
    GiveCues(node, {
                       {300, "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94! \xEC\x8B\x9C\xED\x97\x98 "
                             "\xED\x99\x94\xEB\xA9\xB4\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4.\r\nHello! This is the test "
                             "picture."},
                       {2000, "A cue long enough to wrap on the narrow frame, &with a marked letter && an ampersand"},
                       {4000, "short"},
                   });
    struct Frame {
        const char* Name;
        uint32_t Ms;
        int32_t Width, Height;
    } frames[] = {
        {"two lines", 1000, 240, 100},
        {"wrapped", 3000, 176, 120},
        {"one word", 5000, 240, 60},
    };
    for (const Frame& f : frames) {
        BlitterRecord blitter(f.Width * 2, 16);
        Overlay overlay = {};
        overlay.Blitter = reinterpret_cast<BlitHandle>(blitter.Bytes);
        overlay.TargetRect = overlay.PhysTargetRect = Rect{0, 0, f.Width, f.Height};
        overlay.FrameTime = int32_t(TicksPerMs(f.Ms));
        SubtitleReset(node);
        SubtitleFindCue(node, TicksPerMs(f.Ms));
        CHECK_EQ_AT(SubtitleRender(node, &overlay, SUBT_MODE_FRAME, -1), 1, f.Name);
        Record(std::string(f.Name) + " block", std::to_string(node->TextWidth) + " x " + std::to_string(node->TextHeight));
        std::vector<bool> text;
        for (int32_t k = 0; k < node->TextHeight; ++k)
            for (int32_t j = 0; j < node->TextWidth; ++j)
                text.push_back(node->DibBits[k * node->DibWidth + j] != 0);
        RecordPixels(std::string(f.Name) + " text", node->TextWidth, node->TextHeight, text, Tolerance);
        std::vector<uint16_t> frame(size_t(f.Width) * size_t(f.Height), 0x4208);
        SubtitleMerge(node, frame.data());
        std::vector<bool> white, black;
        for (uint16_t v : frame) {
            white.push_back(v == 0xFFFF);
            black.push_back(v == 0);
        }
        RecordPixels(std::string(f.Name) + " frame text", f.Width, f.Height, white, Tolerance);
        RecordPixels(std::string(f.Name) + " frame shadow", f.Width, f.Height, black, Tolerance * 2);
    }
    CHECK_EQ(SubtitleUnRegister(), ERR_NONE);
}

// ---- The "GDI_" driver ----

// An RGB 5-6-5 picture whose every pixel differs from its neighbours in each direction, so
// that a turn, a mirror or an offset of one pixel shows.
std::vector<uint16_t> TestPicture(int32_t width, int32_t height)
{
    std::vector<uint16_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                uint16_t((x * 3 + 1) % 32 << 11 | (y * 5 + 2) % 64 << 5 | (x + 2 * y) % 32);
    return pixels;
}

// A 5-6-5 value as GetPixel reads it from a 5-6-5 surface: each field widened to 8 bits by
// repeating its top bits.
COLORREF Widened(uint16_t v)
{
    uint32_t r = v >> 11, g = v >> 5 & 63, b = v & 31;
    return (r << 3 | r >> 2) | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2) << 16;
}

constexpr COLORREF Marker = 0x00FF00FF; // what the screen shows before the driver draws (exact in 5-6-5)
constexpr int32_t Margin = 2;           // screen pixels read beyond the view on each side

struct Drawing {
    const char* Name;
    int32_t Width, Height;    // the picture's
    uint32_t Orientation;     // the effect's
    Rect View;
    const char* Cue;          // or null: no subtitle node
    bool AfterAnother;        // another picture drawn first into the same bitmap
};

// The driver draws one picture 1:1 through the platform's GDI (on Wine: a real DIB section
// and a real BitBlt to the stand-in screen, see driver_screen.h; its blitter a stand-in of
// the host's, see windows_blitter.cpp). Where no text is merged, each build checks on its
// own that the screen shows the picture, turned as asked, where the driver says, and the
// marker everywhere else read (with text: outside the picture, and something drawn over
// it); and the screen's rows are compared between the builds.
// No tolerance: the picture reaches the screen unconverted, and the cue is drawn in DejaVu
// Sans, whose pixels the two builds draw alike (see DrawnText).
CASE(GdiDriverDrawing)
{
    const Drawing drawings[] = {
        {"unturned", 40, 30, 0, {10, 20, 64, 48}, nullptr},
        {"turned clockwise", 40, 30, ORIENT_SWAP_XY | ORIENT_MIRROR_X, {100, 30, 64, 48}, nullptr},
        {"turned counter-clockwise", 36, 20, ORIENT_SWAP_XY | ORIENT_MIRROR_Y, {7, 300, 31, 41}, nullptr},
        {"with a cue", 200, 80, 0, {20, 400, 240, 100}, "Hello &world, a cue"},
        {"turned with a cue", 120, 90, ORIENT_SWAP_XY | ORIENT_MIRROR_X, {300, 200, 100, 130}, "Turned"},
        {"after another picture", 40, 30, 0, {200, 560, 44, 34}, nullptr, true},
    };
    for (const Drawing& d : drawings) {
        std::string name = d.Name;
        SubtitleNode* node = nullptr;
        if (d.Cue) {
            SubtitleRegister();
            node = reinterpret_cast<SubtitleNode*>(NodeFind(SUBTITLE_CLASS));
            CHECK_EQ_AT(node != nullptr, true, name);
            if (!node)
                continue;
            const char16_t face[] = u"DejaVu Sans";
            CHECK_EQ(node->Set(reinterpret_cast<Node*>(node), SUBTITLE_FONT, face, int32_t(sizeof face)), ERR_NONE);
            for (auto [id, height] : {std::pair{SUBTITLE_LARGE_HEIGHT, 20}, std::pair{SUBTITLE_SMALL_HEIGHT, 14}})
                CHECK_EQ(node->Set(reinterpret_cast<Node*>(node), id, &height, 4), ERR_NONE);
            GiveCues(node, {{100, d.Cue}});
        }
        if (!DriverScreenBegin()) {
            CHECK_EQ_AT(false, true, name + ": the screen");
            if (node)
                SubtitleUnRegister();
            continue;
        }
        HDC screen = GetDC(nullptr);
        HBRUSH marker = CreateSolidBrush(Marker);
        RECT around = {d.View.X - Margin, d.View.Y - Margin, d.View.X + d.View.Width + Margin,
                       d.View.Y + d.View.Height + Margin};
        CHECK_EQ_AT(FillRect(screen, &around, marker), 1, name);
        DeleteObject(marker);

        GDIRegister();
        auto* p = reinterpret_cast<Overlay*>(NodeFind(DRIVER_GDI.Class));
        CHECK_EQ_AT(p != nullptr, true, name);
        std::vector<uint16_t> picture = TestPicture(d.Width, d.Height);
        if (p) {
            CHECK_EQ_AT(p->Init(p), ERR_NONE, name);
            p->InFormat = {};
            p->InFormat.Aspect = 0x10000;
            p->InFormat.Width = d.Width;
            p->InFormat.Height = d.Height;
            p->InFormat.Pitch = d.Width * 2;
            p->InFormat.Pixel = {PF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, nullptr};
            p->ViewRect = d.View;
            p->Effects = {};
            p->Effects.ScaleX = p->Effects.ScaleY = 0x10000;
            p->Effects.Orientation = d.Orientation;
            p->Shown = 0;
            p->FrameTime = int32_t(TicksPerMs(500));
            CHECK_EQ_AT(p->Update(p), ERR_NONE, name);
            if (d.AfterAnother) {
                std::vector<uint16_t> other(picture.size());
                for (size_t i = 0; i < other.size(); ++i)
                    other[i] = uint16_t(~picture[i]);
                Planes first = {other.data()};
                CHECK_EQ_AT(p->Blit(p, first, nullptr), ERR_NONE, name + ": the first picture");
            }
            Planes source = {picture.data()};
            CHECK_EQ_AT(p->Blit(p, source, nullptr), ERR_NONE, name);
        }
        Rect t = p ? p->TargetRect : Rect{};
        Record(name + " target", std::to_string(t.X) + "," + std::to_string(t.Y) + " " + std::to_string(t.Width) +
                                     " x " + std::to_string(t.Height));
        bool swap = d.Orientation & ORIENT_SWAP_XY;
        CHECK_EQ_AT(t.Width, swap ? d.Height : d.Width, name);
        CHECK_EQ_AT(t.Height, swap ? d.Width : d.Height, name);
        int32_t wrong = 0, text = 0; // pixels not as expected; inside the picture, the cue's
        for (int32_t y = around.top; y < around.bottom; ++y) {
            std::string row;
            char hex[8];
            for (int32_t x = around.left; x < around.right; ++x) {
                COLORREF c = GetPixel(screen, x, y);
                std::snprintf(hex, sizeof hex, "%06X", unsigned(c & 0xFFFFFF));
                row += hex;
                COLORREF expected = Marker;
                if (x >= t.X && y >= t.Y && x < t.X + t.Width && y < t.Y + t.Height) {
                    // The picture's pixel shown here: the effect's turn undone.
                    int32_t px = x - t.X, py = y - t.Y;
                    if (d.Orientation & ORIENT_MIRROR_X)
                        px = t.Width - 1 - px;
                    if (d.Orientation & ORIENT_MIRROR_Y)
                        py = t.Height - 1 - py;
                    if (swap)
                        std::swap(px, py);
                    expected = Widened(picture[size_t(py) * size_t(d.Width) + size_t(px)]);
                }
                bool inside = x >= t.X && y >= t.Y && x < t.X + t.Width && y < t.Y + t.Height;
                if (inside && d.Cue)
                    text += c != expected;
                else
                    wrong += c != expected;
            }
            Record(name + " row " + std::to_string(y), row);
        }
        CHECK_EQ_AT(wrong, 0, name + ": screen pixels not the picture (or the marker)");
        if (d.Cue)
            CHECK_EQ_AT(text > 100, true, name + ": the cue's pixels merged into the picture");
        ReleaseDC(nullptr, screen);
        GDIUnRegister();
        DriverScreenEnd();
        if (node)
            CHECK_EQ(SubtitleUnRegister(), ERR_NONE);
    }
}

} // namespace
