// The subtitle node: registration last in the order, its parameters with their limits and
// defaults, the fonts and the render bitmap, and what unregistration releases.
#include "subtitle_fixture.h"

#include <set>

namespace {

// Every helper casts node_ to Node* and goes through device::GetParam or device::SetParam, so the
// tests meet the node as the host does. The getters check the status themselves, while the setters
// return it for the test to judge.
class SubtitleNodeTest : public SubtitleTest {
protected:
    int32_t GetInt(int32_t id)
    {
        // Starts at a value that no setting here holds, so a get that reports success without
        // writing shows up in the caller's comparison.
        int32_t v = -12345;
        EXPECT_EQ(device::GetParam(reinterpret_cast<Node*>(node_), id, &v, 4), 0) << id;
        return v;
    }
    int32_t SetInt(int32_t id, int32_t v) { return device::SetParam(reinterpret_cast<Node*>(node_), id, &v, 4); }
    std::u16string Face()
    {
        // The conversion to a string below stops at the first 0, so it relies on the node having
        // ended the face within the buffer.
        tchar_t face[SUBT_FACE_CHARS];
        EXPECT_EQ(device::GetParam(reinterpret_cast<Node*>(node_), SUBTITLE_FONT, face, sizeof face), 0);
        return face;
    }
    // The size counts bytes, not characters. Left at -1 it covers the text and its terminator:
    // "Sans" gives (4 + 1) * 2 = 10.
    int32_t SetFace(const std::u16string& face, int32_t size = -1)
    {
        return device::SetParam(reinterpret_cast<Node*>(node_), SUBTITLE_FONT, face.c_str(),
                                size < 0 ? int32_t((face.size() + 1) * 2) : size);
    }
};

TEST_F(SubtitleNodeTest, RegistersLastAsAPlainNodeWithItsSixSettings)
{
    Register("fb");
    auto registered = device::Registered();
    // Stops the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(registered.empty());
    const device::RegisteredNode& last = registered.back();
    EXPECT_EQ(last.Class, MakeFourCC("SUBT"));
    EXPECT_EQ(last.Priority, 1000);
    EXPECT_FALSE(last.IsOverlay);
    EXPECT_EQ(device::OwnParams(last.Record), (std::vector<int32_t>{16, 17, 18, 19, 20, 21}));

    // The rows follow the host's four common rows.
    const uint32_t types[] = {TYPE_STRING, TYPE_INT, TYPE_INT, TYPE_INT, TYPE_STRING, TYPE_BOOL};
    for (int32_t i = 0; i < 6; ++i) {
        ParamDef row = {};
        // Index 4 is the first row of the node's own: i = 0 reads row 4 with id 16, i = 5 reads
        // row 9 with id 21. Row 10 is therefore the first one past the end.
        ASSERT_EQ(last.Record->Enum(last.Record, 4 + i, &row), 0);
        EXPECT_EQ(row.Id, 16 + i);
        EXPECT_EQ(row.Type, types[i]);
        EXPECT_EQ(row.Flags, 2u);
    }
    ParamDef past = {};
    EXPECT_EQ(last.Record->Enum(last.Record, 10, &past), ERR_INVALID_PARAM);

    // The bytes 53 55 42 54 are S, U, B, T with the first letter lowest.
    EXPECT_EQ(GetInt(NODE_CLASS), int32_t(0x54425553));
    EXPECT_EQ(Face(), u"GULIM");
    EXPECT_EQ(GetInt(SUBTITLE_LARGE_HEIGHT), 28);
    EXPECT_EQ(GetInt(SUBTITLE_SMALL_HEIGHT), 16);
    EXPECT_EQ(GetInt(SUBTITLE_LARGE_MIN_WIDTH), 400);
    EXPECT_EQ(GetInt(SUBTITLE_EVERY_DRIVER), 1);
    // Filled with x so that the 0 checked below must have been written by the get.
    tchar_t cls[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(device::GetParam(reinterpret_cast<Node*>(node_), SUBTITLE_SAMI_CLASS, cls, sizeof cls), 0);
    EXPECT_EQ(cls[0], 0); // every class
    EXPECT_EQ(node_->LargeFontBuilt, 28);
    EXPECT_EQ(node_->SmallFontBuilt, 16);
    EXPECT_NE(node_->LargeFont, nullptr);
    EXPECT_NE(node_->SmallFont, nullptr);
    // A 240 x 320 screen gives a 320 x 320 bitmap.
    EXPECT_EQ(node_->DibWidth, 320);
    EXPECT_EQ(node_->DibHeight, 320);
    EXPECT_NE(node_->DibBits, nullptr);
}

TEST_F(SubtitleNodeTest, TheBitmapIsASquareWithTheScreensLongerSide)
{
    Register("vga");
    EXPECT_EQ(node_->DibWidth, 640);
    EXPECT_EQ(node_->DibHeight, 640);
    ASSERT_NE(node_->DibBits, nullptr);
    // Rows hold DibWidth pixels, white text is 0xFFFF.
    RECT all = {0, 0, 640, 640};
    HBRUSH white = CreateSolidBrush(0x00FFFFFF);
    // Filling the whole square and then reading its first and last pixel (index 409599) shows that
    // DibBits is the memory MemDC draws into, without gaps between rows.
    FillRect(node_->MemDC, &all, white);
    DeleteObject(white);
    EXPECT_EQ(node_->DibBits[0], 0xFFFF);
    EXPECT_EQ(node_->DibBits[640 * 640 - 1], 0xFFFF);
}

TEST_F(SubtitleNodeTest, GetAndSetRefuseOtherIdsAndSizes)
{
    Register();
    Node* n = reinterpret_cast<Node*>(node_);
    int32_t v = 7;
    struct Case {
        int32_t Id, Size;
    } refused[] = {{NODE_CLASS, 2}, {17, 2}, {18, 8}, {19, 0}, {21, 2}, {2, 4}, {22, 4}, {-1, 4}};
    for (const Case& c : refused) {
        // Two values wide, so that even the 8-byte case has a buffer as large as the size it
        // names. The -9 must survive, since a refused get may not write.
        int32_t data[2] = {-9, -9};
        EXPECT_EQ(device::GetParam(n, c.Id, data, c.Size), ERR_INVALID_PARAM) << c.Id;
        EXPECT_EQ(data[0], -9) << c.Id;
        // The class cannot be set at any size, which the check after the loop shows with the
        // correct size of 4.
        if (c.Id != NODE_CLASS) {
            EXPECT_EQ(device::SetParam(n, c.Id, &v, c.Size), ERR_INVALID_PARAM) << c.Id;
        }
    }
    EXPECT_EQ(device::SetParam(n, NODE_CLASS, &v, 4), ERR_INVALID_PARAM);
    // The refused sets carried 7, which would have fitted the small height and the minimum width,
    // so one that slipped through would show here.
    EXPECT_EQ(GetInt(17), 28);
    EXPECT_EQ(GetInt(18), 16);
    EXPECT_EQ(GetInt(19), 400);
}

TEST_F(SubtitleNodeTest, SettingsOutsideTheirLimitsBecomeTheirDefaults)
{
    Register();
    // The values lie on both sides of each limit: 8 to 72 for the large height, 4 to 48 for the
    // small one, and 0 upwards for the width. The order matters too: 7 follows a stored 72 and
    // must read back as 28, so a bad value brings the default and does not keep the previous
    // setting.
    struct Case {
        int32_t Id, Value, Stays;
    } cases[] = {
        {17, 100, 28}, {17, 8, 8}, {17, 72, 72}, {17, 7, 28}, {17, -5, 28},
        {18, 48, 48}, {18, 49, 16}, {18, 4, 4}, {18, 3, 16},
        {19, 0, 0}, {19, 5000, 5000}, {19, -1, 400},
    };
    for (const Case& c : cases) {
        // A value outside the limits is replaced, not refused, so the set still reports success.
        EXPECT_EQ(SetInt(c.Id, c.Value), 0) << c.Id << " " << c.Value;
        EXPECT_EQ(GetInt(c.Id), c.Stays) << c.Id << " " << c.Value;
        // Each font has the height its setting holds.
        if (c.Id == 17) {
            EXPECT_EQ(node_->LargeFontBuilt, c.Stays) << c.Value;
        }
        if (c.Id == 18) {
            EXPECT_EQ(node_->SmallFontBuilt, c.Stays) << c.Value;
        }
    }
    EXPECT_NE(node_->LargeFont, nullptr);
    EXPECT_NE(node_->SmallFont, nullptr);
}

TEST_F(SubtitleNodeTest, AFontIsRebuiltOnlyWhenItsHeightChanges)
{
    Register();
    // The handles are kept for comparison: a new face alone must leave both fonts in place, and a
    // new large height must replace only the large one.
    HFONT large = node_->LargeFont, small = node_->SmallFont;
    EXPECT_EQ(SetFace(u"Sans"), 0);
    EXPECT_EQ(Face(), u"Sans");
    EXPECT_EQ(node_->LargeFont, large);
    EXPECT_EQ(node_->SmallFont, small);
    EXPECT_EQ(SetInt(17, 30), 0);
    EXPECT_NE(node_->LargeFont, large);
    EXPECT_EQ(node_->SmallFont, small);
    // The old font was deleted: no GDI object is left over.
    size_t fonts = device::Gdi().Fonts;
    // One large and one small font; a replaced font that was not deleted would make it three.
    EXPECT_EQ(fonts, 2u);

    // An empty face counts as no choice and brings back the default name.
    EXPECT_EQ(SetFace(u""), 0);
    EXPECT_EQ(Face(), u"GULIM");
}

TEST_F(SubtitleNodeTest, FaceCopiesStayWithinBothBuffers)
{
    Register();
    Node* n = reinterpret_cast<Node*>(node_);
    // Set reads no further than the size given, a size without the terminator keeps every
    // character, and the copy always ends with a 0 within FontFace.
    const tchar_t unterminated[3] = {'A', 'B', 'C'};
    EXPECT_EQ(device::SetParam(n, SUBTITLE_FONT, unterminated, sizeof unterminated), 0);
    EXPECT_EQ(Face(), u"ABC");
    // Five bytes hold two whole characters and half of a third, and the half is dropped.
    EXPECT_EQ(device::SetParam(n, SUBTITLE_FONT, unterminated, 5), 0);
    EXPECT_EQ(Face(), u"AB");
    std::u16string longFace(400, u'x');
    EXPECT_EQ(SetFace(longFace), 0);
    // One place of the buffer is kept for the terminator, so a longer name is cut to one character
    // less than its size.
    EXPECT_EQ(Face(), std::u16string(SUBT_FACE_CHARS - 1, u'x'));
    // One byte cannot hold a character, so the set is refused and the long face stays for the gets
    // below.
    EXPECT_EQ(device::SetParam(n, SUBTITLE_FONT, unterminated, 1), ERR_INVALID_PARAM);

    // Get writes within the caller's size.
    tchar_t small[4] = {'-', '-', '-', '-'};
    // Four bytes have room for one character and the 0, so small[2] must keep its dash.
    EXPECT_EQ(device::GetParam(n, SUBTITLE_FONT, small, 4), 0);
    EXPECT_EQ(small[0], u'x');
    EXPECT_EQ(small[1], 0);
    EXPECT_EQ(small[2], u'-');
    EXPECT_EQ(device::GetParam(n, SUBTITLE_FONT, small, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(small[2], u'-');
}

TEST_F(SubtitleNodeTest, UnregistrationReleasesEverythingAndRegisteringAgainStartsAfresh)
{
    Register();
    Write("clip.smi", CueFile({1000, 2000}));
    Play("clip.avi");
    // The lookup is what loads the file. At 16384 ticks a second, 20000 is about 1221 ms, between
    // the two times given to CueFile.
    SubtitleFindCue(node_, 20000);
    // Without a loaded file the release checks below would prove less, so the test stops here if
    // loading failed.
    ASSERT_EQ(node_->LoadState, SUBT_READY);

    device::ClearMediaPath();
    UnregisterPlugin();
    EXPECT_EQ(device::LiveGdiObjects(), 0u);
    EXPECT_EQ(device::Memory().LiveBlocks, 0u);
    EXPECT_EQ(device::Memory().BadFrees, 0u);
    EXPECT_EQ(NodeFind(MakeFourCC("SUBT")), nullptr);
    // Withdrawing a node that is not registered reports it.
    EXPECT_EQ(SubtitleUnRegister(), ERR_INVALID_PARAM);

    ASSERT_EQ(DLLRegister(HOST_VERSION), 0);
    registered_ = true;
    // node_ is not looked up again after registering, so these checks need the node to live at the
    // same address as before.
    EXPECT_EQ(node_->LoadState, SUBT_UNLOADED);
    EXPECT_EQ(node_->MediaName[0], 0);
    EXPECT_EQ(node_->Text, nullptr);
}

TEST_F(SubtitleNodeTest, MissingResourcesLeaveANodeThatShowsNothing)
{
    Write("clip.smi", CueFile({1000, 2000}));
    FakeBlitter blitter(480, 16, 0);
    Overlay overlay = {};
    overlay.Blitter = blitter.Handle();
    overlay.TargetRect = overlay.PhysTargetRect = {0, 0, 240, 100};
    overlay.FrameTime = 20000;

    // What registration may fail to make: the cue tables, the memory context, the bitmap.
    struct Case {
        const char* Missing;
        void (*Break)(SubtitleNode*);
        int32_t State;
    } cases[] = {
        {"cue texts", [](SubtitleNode* n) { Free(n->CueText); n->CueText = nullptr; }, SUBT_ABSENT},
        {"cue starts", [](SubtitleNode* n) { Free(n->CueStart); n->CueStart = nullptr; }, SUBT_ABSENT},
        {"memory context",
         [](SubtitleNode* n) {
             // GDI does not delete a bitmap while it is selected into a context, so the old one
             // goes back first and unregistration can still delete the node's bitmap.
             SelectObject(n->MemDC, n->OldBitmap);
             DeleteDC(n->MemDC);
             n->MemDC = nullptr;
         },
         SUBT_ABSENT},
        {"bitmap",
         [](SubtitleNode* n) {
             SelectObject(n->MemDC, n->OldBitmap);
             DeleteObject(n->Dib);
             DeleteObject(n->BlackBrush);
             n->Dib = nullptr;
             n->DibBits = nullptr;
             n->BlackBrush = nullptr;
         },
         SUBT_READY},
    };
    for (const Case& c : cases) {
        Register();
        c.Break(node_);
        Play("clip.avi");
        // A known fill, so that any pixel the merge touches can be seen.
        std::vector<uint16_t> frame(240 * 100, 0x1234);
        SubtitleFindCue(node_, 20000);
        int32_t rendered = SubtitleRender(node_, &overlay, SUBT_MODE_FRAME, -1);
        SubtitleMerge(node_, frame.data());
        EXPECT_EQ(node_->LoadState, c.State) << c.Missing;
        if (c.State == SUBT_ABSENT) {
            EXPECT_EQ(rendered, -1) << c.Missing;
            EXPECT_EQ(frame, std::vector<uint16_t>(240 * 100, 0x1234)) << c.Missing;
            // A later lookup must not retry its way to a cue: it keeps answering 0, the empty
            // entry.
            EXPECT_EQ(SubtitleFindCue(node_, 30000), 0) << c.Missing;
        } else {
            EXPECT_EQ(rendered, 1) << c.Missing; // the bitmap was made when it was needed
            EXPECT_NE(node_->DibBits, nullptr);
        }
        device::ClearMediaPath();
        UnregisterPlugin();
        EXPECT_EQ(device::LiveGdiObjects(), 0u) << c.Missing;
        EXPECT_EQ(device::Memory().LiveBlocks, 0u) << c.Missing;
    }
}

// Each GDI object registration makes can fail in turn; all but the memory context are made
// again on the next render, which then draws.
TEST_F(SubtitleNodeTest, WhatRegistrationCouldNotMakeIsMadeOnTheNextRender)
{
    Write("clip.smi", CueFile({1000, 2000}));
    FakeBlitter blitter(480, 16, 0);
    Overlay overlay = {};
    overlay.Blitter = blitter.Handle();
    overlay.TargetRect = overlay.PhysTargetRect = {0, 0, 240, 100};
    overlay.FrameTime = 20000;
    std::set<std::string> seen;
    for (int n = 1; n <= 5; ++n) {
        // The device is started separately so that the failure can be armed after it and before
        // registration, which makes n count only registration's own objects.
        StartDevice("default");
        device::FailAllocation(device::AllocKind::Gdi, n);
        // Registration succeeds even though one of its objects could not be made.
        ASSERT_EQ(DLLRegister(HOST_VERSION), 0);
        registered_ = true;
        node_ = reinterpret_cast<SubtitleNode*>(NodeFind(MakeFourCC("SUBT")));
        const std::pair<const char*, bool> parts[] = {
            {"memory context", !node_->MemDC}, {"bitmap", !node_->Dib},          {"brush", !node_->BlackBrush},
            {"large font", !node_->LargeFont}, {"small font", !node_->SmallFont},
        };
        // The first part missing (without a context there is no bitmap, without a bitmap no
        // brush).
        std::string missing;
        // The parts are listed in order of dependence, so the first absent one is the cause: a
        // failed context also leaves the bitmap and brush absent, yet is reported as the context.
        for (auto [name, absent] : parts)
            if (absent && missing.empty())
                missing = name;
        ASSERT_FALSE(missing.empty()) << n;
        seen.insert(missing);
        Play("clip.avi");
        SubtitleFindCue(node_, 20000);
        int32_t rendered = SubtitleRender(node_, &overlay, SUBT_MODE_FRAME, -1);
        if (missing == "memory context") {
            EXPECT_EQ(rendered, -1);
        } else {
            EXPECT_EQ(rendered, 1) << missing;
            // A positive height shows that text was laid out, not merely that the call succeeded.
            EXPECT_GT(node_->TextHeight, 0) << missing;
        }
        device::ClearMediaPath();
        UnregisterPlugin();
        EXPECT_EQ(device::LiveGdiObjects(), 0u) << missing;
    }
    // Five rounds with five different names prove that each object failed once, whatever order
    // registration makes them in.
    EXPECT_EQ(seen, (std::set<std::string>{"memory context", "bitmap", "brush", "large font", "small font"}));
}

TEST_F(SubtitleNodeTest, ResetMakesTheNextRenderDrawAgain)
{
    Register();
    // Stands in for an earlier render, so that the reset has something to clear.
    node_->RenderedCue = 3;
    node_->TextHeight = 20;
    SubtitleReset(node_);
    EXPECT_EQ(node_->RenderedCue, -1);
    EXPECT_EQ(node_->TextHeight, 0);
    // A null node must be accepted; the check is simply that the call returns.
    SubtitleReset(nullptr);
}

} // namespace
