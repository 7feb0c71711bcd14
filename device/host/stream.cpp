// The host's file streams over the build machine's files. Device paths use '\' and the
// device's file system ignores case, so each component of a path is looked up in its
// directory without regard to (ASCII) case; an exact match wins, else the first by name.
// Large-file interfaces even on 32-bit builds: without them readdir fails on file systems
// with 64-bit directory offsets, and files past 2 GiB cannot be opened.
#define _FILE_OFFSET_BITS 64

#include "../../overlay/host/services.h"
#include "../internal.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <utility>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct Stream {
    int File;
};

namespace device {
namespace {

std::set<Stream*> Open;
// Device paths shown as other files of the build machine (ShowFileAs), lowered.
std::vector<std::pair<std::string, std::string>> Shown;

std::string Lowered(std::string s)
{
    for (char& c : s)
        c = AsciiLower(c);
    return s;
}

// The path in UTF-8 with '/' separators; false for a broken surrogate pair.
bool HostForm(const tchar_t* path, std::string* out)
{
    for (; *path; ++path) {
        uint32_t c = *path;
        if (c >= 0xD800 && c < 0xDC00 && path[1] >= 0xDC00 && path[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(path[1]) - 0xDC00);
            ++path;
        } else if (c >= 0xD800 && c < 0xE000)
            return false;
        if (c == '\\')
            c = '/';
        if (c < 0x80)
            *out += char(c);
        else if (c < 0x800) {
            *out += char(0xC0 | c >> 6);
            *out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += char(0xE0 | c >> 12);
            *out += char(0x80 | (c >> 6 & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        } else {
            *out += char(0xF0 | c >> 18);
            *out += char(0x80 | (c >> 12 & 0x3F));
            *out += char(0x80 | (c >> 6 & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}

bool SameIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return i == a.size() && !b[i];
}

// The name in directory that matches name without regard to case, or empty.
std::string FindEntry(const std::string& directory, const std::string& name)
{
    struct stat st;
    if (lstat((directory + "/" + name).c_str(), &st) == 0)
        return name;
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return {};
    std::string found;
    while (dirent* entry = readdir(dir))
        if (SameIgnoringCase(name, entry->d_name) && (found.empty() || found > entry->d_name))
            found = entry->d_name;
    closedir(dir);
    return found;
}

// The build machine's path for a device path, components matched without regard to case.
bool Resolve(const std::string& path, std::string* resolved)
{
    bool absolute = !path.empty() && path[0] == '/';
    std::string directory = absolute ? "" : ".";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        std::string entry = component == "." || component == ".." ? component
                                                                    : FindEntry(directory.empty() ? "/" : directory, component);
        if (entry.empty())
            return false;
        directory += "/" + entry;
    }
    *resolved = directory;
    return !directory.empty() && directory != ".";
}

Stream* Live(StreamHandle stream) { return Open.count(stream) ? stream : nullptr; }

} // namespace

int32_t LiveStreams() { return int32_t(Open.size()); }

void ShowFileAs(const std::u16string& devicePath, const std::string& hostPath)
{
    std::string wanted;
    if (HostForm(reinterpret_cast<const tchar_t*>(devicePath.c_str()), &wanted))
        Shown.emplace_back(Lowered(wanted), hostPath);
}

void ResetStreams(const Profile&)
{
    for (Stream* s : Open) {
        close(s->File);
        delete s;
    }
    Open.clear();
    Shown.clear();
}

} // namespace device

using namespace device;

extern "C" StreamHandle StreamOpen(const tchar_t* path, int32_t mode)
{
    std::string wanted, resolved;
    if (!path || !HostForm(path, &wanted) || mode != 0) {
        Log("StreamOpen refused " + wanted);
        return nullptr;
    }
    bool shownAs = false;
    const std::string lowered = Lowered(wanted);
    for (const auto& [device, host] : Shown)
        if (device == lowered)
            resolved = host, shownAs = true;
    if (!shownAs && !Resolve(wanted, &resolved)) {
        Log("StreamOpen " + wanted + " missing");
        return nullptr;
    }
    // Only regular files are files: a directory, FIFO, socket or device is none. Opening
    // without blocking keeps a FIFO without a writer from holding playback for good; the
    // check after the open sees what was opened, whatever the name pointed to before.
    struct stat st;
    int file = -1;
    if (stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        file = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0 || fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (file >= 0)
            close(file);
        Log("StreamOpen " + wanted + " not a readable file");
        return nullptr;
    }
    if (!AllocationAllowed(AllocKind::Stream)) {
        close(file);
        Log("StreamOpen " + wanted + " out of memory");
        return nullptr;
    }
    Log("StreamOpen " + wanted + " -> " + resolved);
    auto* stream = new Stream{file};
    Open.insert(stream);
    return stream;
}

extern "C" int32_t StreamSeek(StreamHandle stream, int32_t offset, int32_t origin)
{
    Stream* s = Live(stream);
    static const int Whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!s || origin < 0 || origin > 2)
        return -1;
    off_t before = lseek(s->File, 0, SEEK_CUR);
    off_t after = lseek(s->File, off_t(offset), Whence[origin]);
    if (after < 0)
        return -1;
    if (after > INT32_MAX) { // not expressible to the caller: stay where it was
        lseek(s->File, before, SEEK_SET);
        return -1;
    }
    return int32_t(after);
}

extern "C" int32_t StreamRead(StreamHandle stream, void* data, int32_t size)
{
    Stream* s = Live(stream);
    if (!s || size < 0 || (!data && size > 0))
        return -1;
    int32_t done = 0;
    while (done < size) {
        ssize_t n = read(s->File, static_cast<char*>(data) + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        done += int32_t(n);
    }
    return done;
}

extern "C" void StreamClose(StreamHandle stream)
{
    Stream* s = Live(stream);
    if (!s) {
        Log("StreamClose unknown stream");
        return;
    }
    close(s->File);
    Open.erase(s);
    delete s;
}
