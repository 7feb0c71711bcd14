// The host's file streams: names resolved without regard to case, device paths with '\',
// seeking and reading, and refusals of what cannot be opened or is not a live stream.
// Files past 2 GiB are made here on 32-bit builds too.
#define _FILE_OFFSET_BITS 64
#include "plugin_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "overlay/subtitle/file.h"

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            out += char16_t(c);
        else if ((c & 0xE0) == 0xC0) {
            out += char16_t((c & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
            i += 1;
        } else {
            out += char16_t((c & 0x0F) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6 |
                            (static_cast<unsigned char>(s[i + 2]) & 0x3F));
            i += 2;
        }
    }
    return out;
}

// As the device writes it: '\' between the components.
std::u16string DevicePath(const fs::path& p)
{
    std::u16string s = Wide(p.string());
    for (char16_t& c : s)
        if (c == u'/')
            c = u'\\';
    return s;
}

class Streams : public DeviceTest {
protected:
    void SetUp() override
    {
        StartDevice("default");
        char pattern[] = "/tmp/overlay-streams-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "Media" / "Clips");
        Write(root_ / "Media" / "Clips" / "clip.smi", "<SAMI>0123456789</SAMI>");
        Write(root_ / "Media" / "Clips" / "Both.txt", "mixed");
        Write(root_ / "Media" / "Clips" / "both.txt", "lower");
        Write(root_ / "Media" / "\xec\x9e\x90\xeb\xa7\x89.SMI", "korean"); // "jamak.SMI"
    }
    void TearDown() override
    {
        fs::remove_all(root_);
        DeviceTest::TearDown();
    }
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::string ReadAll(const std::u16string& path)
    {
        StreamHandle s = StreamOpen(path.c_str(), 0);
        if (!s)
            return "<none>";
        char buffer[64] = {};
        int32_t n = StreamRead(s, buffer, sizeof buffer);
        StreamClose(s);
        return n < 0 ? "<error>" : std::string(buffer, size_t(n));
    }
    fs::path root_;
};

TEST_F(Streams, NamesResolveWithoutRegardToCase)
{
    std::u16string media = DevicePath(root_) + u"\\";
    EXPECT_EQ(ReadAll(media + u"Media\\Clips\\clip.smi"), "<SAMI>0123456789</SAMI>");
    EXPECT_EQ(ReadAll(media + u"MEDIA\\clips\\CLIP.SMI"), "<SAMI>0123456789</SAMI>");
    EXPECT_EQ(ReadAll(Wide((root_ / "media/CLIPS/Clip.Smi").string())), "<SAMI>0123456789</SAMI>") << "'/' too";
    EXPECT_EQ(ReadAll(media + u"media\\\\clips\\.\\..\\Clips\\clip.smi"), "<SAMI>0123456789</SAMI>");
    EXPECT_EQ(ReadAll(media + u"Media\\\uc790\ub9c9.smi"), "korean");
    // An exact match wins; otherwise the first name in order.
    EXPECT_EQ(ReadAll(media + u"Media\\Clips\\both.txt"), "lower");
    EXPECT_EQ(ReadAll(media + u"Media\\Clips\\Both.txt"), "mixed");
    EXPECT_EQ(ReadAll(media + u"Media\\Clips\\BOTH.TXT"), "mixed");
    EXPECT_EQ(device::LiveStreams(), 0);
}

TEST_F(Streams, WhatCannotBeOpenedGivesNull)
{
    std::u16string media = DevicePath(root_) + u"\\Media\\";
    for (std::u16string path : {media + u"Clips\\clip.sub", media + u"Nowhere\\clip.smi", media + u"Clips",
                                media + u"Clips\\clip.smi\\more", std::u16string(u"\\"), std::u16string(u""),
                                media + u"Clips\\clip\xd800.smi"})
        EXPECT_EQ(StreamOpen(path.c_str(), 0), nullptr) << std::string(path.begin(), path.end());
    EXPECT_EQ(StreamOpen(nullptr, 0), nullptr);
    EXPECT_EQ(StreamOpen((media + u"Clips\\clip.smi").c_str(), 1), nullptr) << "reading only";
    EXPECT_EQ(device::LiveStreams(), 0);
}

// A directory, a FIFO (without a writer: opening it for reading would wait for one), a
// name leading to one, a socket and a device are no files, and opening them returns at once.
TEST_F(Streams, OnlyRegularFilesAreFiles)
{
    fs::path clips = root_ / "Media" / "Clips";
    ASSERT_EQ(mkfifo((clips / "fifo.smi").c_str(), 0600), 0);
    fs::create_symlink(clips / "fifo.smi", clips / "link.smi");
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string socketPath = (clips / "sock.smi").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::u16string media = DevicePath(clips) + u"\\";
    for (std::u16string path : {media + u"fifo.smi", media + u"link.smi", media + u"sock.smi",
                                DevicePath(clips), std::u16string(u"\\dev\\null")}) {
        EXPECT_EQ(StreamOpen(path.c_str(), 0), nullptr) << std::string(path.begin(), path.end());
    }
    close(sock);
    EXPECT_EQ(device::LiveStreams(), 0);
}

TEST_F(Streams, SeekingFindsTheSizeAndReadsFromThePosition)
{
    std::u16string path = DevicePath(root_) + u"\\media\\clips\\CLIP.smi";
    StreamHandle s = StreamOpen(path.c_str(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(device::LiveStreams(), 1);
    // The way the subtitle node learns the size.
    EXPECT_EQ(StreamSeek(s, 0, 2), 23);
    EXPECT_EQ(StreamSeek(s, 0, 1), 23);
    EXPECT_EQ(StreamSeek(s, 0, 0), 0);
    char buffer[32] = {};
    EXPECT_EQ(StreamRead(s, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "<SAMI>");
    EXPECT_EQ(StreamSeek(s, 4, 1), 10);
    EXPECT_EQ(StreamRead(s, buffer, 32), 13) << "up to the end";
    EXPECT_EQ(std::string(buffer, 4), "4567");
    EXPECT_EQ(StreamRead(s, buffer, 32), 0);
    EXPECT_EQ(StreamSeek(s, -3, 2), 20);
    EXPECT_EQ(StreamSeek(s, -1, 0), -1) << "before the start";
    EXPECT_EQ(StreamSeek(s, 0, 1), 20) << "and the position kept";
    EXPECT_EQ(StreamSeek(s, 0, 3), -1);
    EXPECT_EQ(StreamRead(s, nullptr, 4), -1);
    EXPECT_EQ(StreamRead(s, buffer, -1), -1);
    EXPECT_EQ(StreamRead(s, buffer, 0), 0);
    StreamClose(s);
    EXPECT_EQ(device::LiveStreams(), 0);

    // A closed or made-up stream is refused.
    for (StreamHandle bad : {s, reinterpret_cast<StreamHandle>(uintptr_t(0x40)), static_cast<StreamHandle>(nullptr)}) {
        EXPECT_EQ(StreamSeek(bad, 0, 0), -1);
        EXPECT_EQ(StreamRead(bad, buffer, 4), -1);
        StreamClose(bad);
    }
}

// Files larger than a 32-bit position holds, made sparse: seeking to the end tells the real
// size up to INT32_MAX and fails past it, keeping the position (never the size cut to 32
// bits: 4 GiB and 100 bytes is not 100 bytes), and the subtitle file reader refuses every
// file past the most it holds without keeping memory or a stream.
TEST_F(Streams, SizesPastA32BitPositionAreRefusedNotCut)
{
    const int64_t most = SUBT_MAX_TEXT;
    const struct Case {
        int64_t Size;
        int32_t End; // what seeking to the end answers
    } cases[] = {
        {most + 1, int32_t(most + 1)},
        {INT32_MAX, INT32_MAX},
        {int64_t(INT32_MAX) + 1, -1},
        {int64_t(3) << 30, -1},
        {(int64_t(1) << 32) + 100, -1},
    };
    const fs::path file = root_ / "large.smi";
    const std::u16string path = DevicePath(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Size);
        int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(c.Size)), 0);
        close(fd);
        StreamHandle s = StreamOpen(path.c_str(), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(StreamSeek(s, 10, 0), 10);
        EXPECT_EQ(StreamSeek(s, 0, 2), c.End);
        EXPECT_EQ(StreamSeek(s, 0, 1), c.End < 0 ? 10 : c.End) << "the position kept";
        StreamClose(s);
        SubtitleText text;
        EXPECT_EQ(SubtitleReadFile(reinterpret_cast<const tchar_t*>(path.c_str()), &text), SUBT_READ_TOO_LARGE);
        EXPECT_EQ(text.Text, nullptr);
        EXPECT_EQ(device::Memory().LiveBlocks, 0u);
        EXPECT_EQ(device::LiveStreams(), 0);
    }
}

TEST_F(Streams, StartClosesWhatWasLeftOpen)
{
    std::u16string path = DevicePath(root_) + u"\\Media\\Clips\\clip.smi";
    ASSERT_NE(StreamOpen(path.c_str(), 0), nullptr);
    ASSERT_NE(StreamOpen(path.c_str(), 0), nullptr);
    EXPECT_EQ(device::LiveStreams(), 2);
    StartDevice("default");
    EXPECT_EQ(device::LiveStreams(), 0);
}

} // namespace
