// The player's host nodes as the subtitle node walks them: 'PLAY' to the media source node,
// its fifth enumeration row to the path parameter, and the path as a wide string.
#include "plugin_fixture.h"

#include <cstring>

namespace {

class PlayNodes : public DeviceTest {
protected:
    void SetUp() override { StartDevice("default"); }

    // The media path exactly as the subtitle node reads it, or "<none>" when a step fails.
    static std::u16string PathAsSubtitlesSeeIt(int32_t size = 512)
    {
        Node* play = NodeFind(MakeFourCC("PLAY"));
        if (!play)
            return u"<none>";
        Node* source = nullptr;
        if (play->Get(play, PLAY_SOURCE, &source, sizeof source) != 0 || !source)
            return u"<none>";
        ParamDef row = {};
        if (source->Enum(source, 4, &row) != 0)
            return u"<none>";
        std::vector<char16_t> buffer(size_t(size) / 2 + 1, u'#');
        source->Get(source, row.Id, buffer.data(), size);
        return buffer.data();
    }
};

TEST_F(PlayNodes, AnswerTheMediaPathThroughTheSourceNode)
{
    EXPECT_EQ(NodeFind(MakeFourCC("PLAY")), nullptr);
    device::SetMediaPath(u"/media/Clip.avi");
    EXPECT_EQ(PathAsSubtitlesSeeIt(), u"/media/Clip.avi");

    Node* source = NodeFind(device::MEDIA_SOURCE_CLASS);
    ASSERT_NE(source, nullptr);
    ParamDef row = {};
    ASSERT_EQ(source->Enum(source, 4, &row), 0);
    EXPECT_EQ(row.Id, device::MEDIA_PATH);
    EXPECT_EQ(row.Type, uint32_t(TYPE_STRING));
    EXPECT_TRUE(row.Flags & PARAM_READONLY);
    EXPECT_EQ(source->Enum(source, 5, &row), ERR_INVALID_PARAM);

    // A new media keeps the same nodes, so a source node found earlier stays valid.
    device::SetMediaPath(u"/media/other.mp4");
    EXPECT_EQ(NodeFind(device::MEDIA_SOURCE_CLASS), source);
    EXPECT_EQ(PathAsSubtitlesSeeIt(), u"/media/other.mp4");
}

TEST_F(PlayNodes, SourceIsAnsweredOnlyAtThePointersSize)
{
    device::SetMediaPath(u"a.avi");
    Node* play = NodeFind(MakeFourCC("PLAY"));
    ASSERT_NE(play, nullptr);
    unsigned char bytes[16];
    std::memset(bytes, 0xAB, sizeof bytes);
    if (sizeof(Node*) != 4) {
        EXPECT_EQ(play->Get(play, PLAY_SOURCE, bytes, 4), ERR_INVALID_PARAM);
        EXPECT_EQ(bytes[0], 0xAB);
    }
    EXPECT_EQ(play->Get(play, PLAY_SOURCE, bytes, 2), ERR_INVALID_PARAM);
    EXPECT_EQ(bytes[0], 0xAB);
    uint32_t cls = 0;
    EXPECT_EQ(play->Get(play, NODE_CLASS, &cls, 4), 0);
    EXPECT_EQ(cls, MakeFourCC("PLAY"));
}

TEST_F(PlayNodes, PathThatDoesNotFitIsAnsweredEmpty)
{
    struct Case {
        size_t Length;
        int32_t Size;
        bool Fits;
    };
    const Case cases[] = {
        {255, 512, true}, // with its terminator exactly 512 bytes
        {256, 512, false},
        {0, 2, true},
        {1, 2, false},
        {3, 9, true}, // an odd size offers whole characters only
        {4, 9, false},
    };
    for (const Case& c : cases) {
        std::u16string path(c.Length, u'x');
        device::SetMediaPath(path);
        EXPECT_EQ(PathAsSubtitlesSeeIt(c.Size), c.Fits ? path : u"") << c.Length << " in " << c.Size;
    }
    Node* source = NodeFind(device::MEDIA_SOURCE_CLASS);
    char16_t one = u'#';
    EXPECT_EQ(source->Get(source, device::MEDIA_PATH, &one, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(one, u'#');
}

TEST_F(PlayNodes, WithdrawnWhenNothingPlaysAndAfterARestart)
{
    device::SetMediaPath(u"a.avi");
    size_t withNodes = device::Registered().size();
    device::ClearMediaPath();
    EXPECT_EQ(NodeFind(MakeFourCC("PLAY")), nullptr);
    EXPECT_EQ(NodeFind(device::MEDIA_SOURCE_CLASS), nullptr);
    EXPECT_EQ(device::Registered().size(), withNodes - 2);

    device::SetMediaPath(u"b.avi");
    StartDevice("default");
    EXPECT_EQ(NodeFind(MakeFourCC("PLAY")), nullptr);
    device::SetMediaPath(u"c.avi");
    EXPECT_EQ(PathAsSubtitlesSeeIt(), u"c.avi");
}

} // namespace
