// Fuzz target: the media file name the subtitle node derives the subtitle file's from: any
// UTF-16 text of any length (up to 600 characters, empty, without extension, non-ASCII,
// broken surrogate pairs, separators of both kinds), now and then in a folder where the
// derived file exists. The documented result: a name of fewer than three characters, or a
// path longer than the node's path buffer holds, opens nothing; any other opens the name with its
// last three characters replaced by "SMI", once, and closes it again.
// max_len: 1400
#include "device_fuzz.h"
#include "overlay/subtitle/node.h"

namespace {

std::string Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/media-path-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        std::ofstream(std::string(pattern) + "/clip.smi") << "<SAMI><BODY><SYNC Start=0><P>one\n<SYNC Start=2000><P>two";
        return std::string(pattern);
    }();
    return folder;
}

int32_t Opens()
{
    int32_t n = 0;
    for (const std::string& line : device::CallLog())
        n += line.starts_with("StreamOpen ");
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    std::u16string path;
    if (in.Bool())
        for (char c : Folder() + "/")
            path += char16_t(c);
    while (in.Left() >= 2 && path.size() < 600)
        path += in.Take<char16_t>();
    // The node reads the name up to its first 0.
    std::u16string name = path.substr(0, path.find(u'\0'));

    device::Start(*device::FindProfile("default"));
    fuzz::Check(DLLRegister(HOST_VERSION) == 0);
    auto* node = reinterpret_cast<SubtitleNode*>(NodeFind(MakeFourCC("SUBT")));
    fuzz::Check(node != nullptr);
    device::SetMediaPath(path);
    SubtitleFindCue(node, 0);
    SubtitleFindCue(node, 1001);
    SubtitleFindCue(node, 2500);
    // The player answers a path its buffer cannot hold in whole (what follows a 0 included)
    // as an empty one.
    bool derivable = name.size() >= 3 && path.size() < size_t(SUBT_PATH_CHARS);
    fuzz::Check(Opens() == (derivable ? 1 : 0));
    fuzz::Check(node->LoadState != SUBT_UNLOADED);
    if (derivable && std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F && c != '\\'; })) {
        std::string wanted(name.begin(), name.end() - 3);
        fuzz::Check(device::Logged("StreamOpen " + wanted + "SMI "));
    }
    fuzz::Check(device::LiveStreams() == 0);
    fuzz::UnregisterAndCheck();
    return 0;
}
