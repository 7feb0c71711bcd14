// Helpers of the subtitle tests: the registered node, SAMI files in a directory of the test's
// own, the media being played, and a driver's record with a blitter of the host's layout.
#pragma once

#include "plugin_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "overlay/subtitle/node.h"
#include "overlay/subtitle/sami.h"

// The host's blitter record as far as the node reads it.
struct FakeBlitter {
    alignas(8) unsigned char Bytes[356] = {};
    FakeBlitter(int32_t pitchBytes, int32_t bitCount, int32_t swapXY)
    {
        Set(BLITTER_OUT_PITCH, pitchBytes);
        Set(BLITTER_OUT_BIT_COUNT, bitCount);
        Set(BLITTER_SWAP_XY, swapXY);
    }
    void Set(size_t offset, int32_t v) { std::memcpy(Bytes + offset, &v, sizeof v); }
    BlitHandle Handle() { return reinterpret_cast<BlitHandle>(Bytes); }
};

class SubtitleTest : public DeviceTest {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/subtitle-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        DeviceTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void Register(const char* profile = "default")
    {
        RegisterPlugin(profile);
        node_ = reinterpret_cast<SubtitleNode*>(NodeFind(MakeFourCC("SUBT")));
        ASSERT_NE(node_, nullptr);
    }
    SubtitleNode* Subtitles() { return node_; }

    std::string Path(const std::string& name) { return dir_ + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    // Makes the media at dir/name the one being played.
    void Play(const std::string& name)
    {
        std::string p = Path(name);
        device::SetMediaPath(std::u16string(p.begin(), p.end()));
    }
    int Logged(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& line : device::CallLog())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    std::string CueText(int32_t i)
    {
        uint32_t offset = node_->CueText[i];
        return offset < uint32_t(node_->TextSize) ? reinterpret_cast<const char*>(node_->Text + offset) : "";
    }

    std::string dir_;
    SubtitleNode* node_ = nullptr;
};

// A file of cues at the given milliseconds with texts "c1", "c2", ...
inline std::string CueFile(const std::vector<uint32_t>& ms)
{
    std::string f = "<SAMI><BODY>\r\n";
    for (size_t i = 0; i < ms.size(); ++i)
        f += "<SYNC Start=" + std::to_string(ms[i]) + "><P>c" + std::to_string(i + 1) + "\r\n";
    return f + "</BODY></SAMI>\r\n";
}
