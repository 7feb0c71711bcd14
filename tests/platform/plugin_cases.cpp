// The plug-in on both platforms: the subtitle node's own sources, linked into the suite as
// the native tests link them, register the node, draw its cues into the node's bitmap with
// the platform's GDI and merge them into a frame. The bitmaps and frames the two builds
// produce for the same cues are compared as records.
#include "harness.h"

#include "overlay/host/services.h"
#include "overlay/subtitle/node.h"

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

} // namespace
