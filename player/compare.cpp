// overlay-play compare: plays one media file through every driver each device offers and
// writes one contact sheet of what each screen showed at one media time, each picture
// labelled with its device, its driver and what the driver reported (DirectDraw's mode,
// a driver that declined, NodeError reports, a failed exit), with the television's frame
// beside the screen for "QORT". Each playback is a `play` of this program, so that every
// one starts on a fresh device; they run in parallel.
#include "commands.h"
#include "labels.h"
#include "media.h"

#include "../overlay/host/services.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace player {
namespace {

// Works in three stages. Compare first checks its arguments, then starts each chosen device in
// this process to learn its drivers, giving one Run for each device and driver. Worker threads
// then hand each Run to Play, which launches a child process and stores its exit status, a short
// report and up to two pictures in that Run. After the threads are joined, the pictures are
// shrunk, laid out in cells, drawn on one sheet and saved. Probing must finish before the workers
// start, since they hold references into the list of runs.
struct CompareSettings {
    std::string Devices = "all";
    int64_t AtMs = -1; // -1: one second in, or the middle of a shorter file
    std::string Out;
    int64_t Height = 240; // the tallest a screen is drawn
    int64_t Width = 1400; // of the sheet, before a row wraps
};

constexpr Option<CompareSettings> COMPARE_OPTIONS[] = {
    {{"--devices", "all|NAME,...", "all", "the device profiles to show, in order"},
     [](CompareSettings& s, const std::string& v) { return s.Devices = v, !v.empty(); }},
    {{"--at", "MS", "1000, or the middle of a shorter file", "the media time each screen is shown at"},
     [](CompareSettings& s, const std::string& v) {
         // Parsing goes into a local so that -1 in AtMs keeps meaning "not given". Comparing the
         // number's text with v accepts one spelling per time: 500 passes, while 0500 does not.
         int64_t n = -1;
         return ParseInt(v, &n) && n >= 0 && std::to_string(n) == v && (s.AtMs = n, true);
     }},
    {{"--out", "FILE.png", nullptr, "where the contact sheet is written (required)"},
     [](CompareSettings& s, const std::string& v) { return s.Out = v, !v.empty(); }},
    {{"--height", "N", "240", "the height each screen is drawn at, at most (40 to 640)"},
     [](CompareSettings& s, const std::string& v) {
         // The value is written before its range is checked, but a refusal ends the command. The
         // upper bound also lets the layout narrow it to 32 bits without loss.
         return ParseInt(v, &s.Height) && s.Height >= 40 && s.Height <= 640;
     }},
    {{"--width", "N", "1400", "the sheet's width before pictures go on a new row (200 to 8000)"},
     [](CompareSettings& s, const std::string& v) {
         return ParseInt(v, &s.Width) && s.Width >= 200 && s.Width <= 8000;
     }},
};

// Asks libpng for tightly packed 8-bit RGB whatever the file holds. A missing or damaged file
// gives false, which callers take as "no picture". The size may already be set by then, so go by
// the result and not by the image's width.
bool ReadPng(const std::string& path, Image* image)
{
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = PNG_FORMAT_RGB;
    image->Width = int32_t(png.width);
    image->Height = int32_t(png.height);
    image->Rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image->Rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

// image shrunk (never enlarged) by factor, each pixel the mean of the pixels it covers.
Image Shrunk(const Image& image, double factor)
{
    if (factor >= 1 || image.Width <= 0)
        return image;
    Image out;
    // Rounding could bring a thin image down to 0, and the divisions below need at least one row
    // and one column.
    out.Width = std::max(1, int32_t(std::lround(image.Width * factor)));
    out.Height = std::max(1, int32_t(std::lround(image.Height * factor)));
    out.Rgb.resize(size_t(out.Width) * size_t(out.Height) * 3);
    for (int32_t y = 0; y < out.Height; ++y) {
        // Integer bounds split the source rows among the output rows without gaps. Shrinking 320
        // rows to 240, output row 1 covers source row 1 and row 2 covers rows 2 and 3. The max
        // keeps at least one row in each span, so n is never 0, and the 64-bit product avoids
        // overflow.
        int32_t y0 = int32_t(int64_t(y) * image.Height / out.Height);
        int32_t y1 = std::max(y0 + 1, int32_t(int64_t(y + 1) * image.Height / out.Height));
        for (int32_t x = 0; x < out.Width; ++x) {
            int32_t x0 = int32_t(int64_t(x) * image.Width / out.Width);
            int32_t x1 = std::max(x0 + 1, int32_t(int64_t(x + 1) * image.Width / out.Width));
            uint32_t sum[3] = {}, n = 0;
            for (int32_t sy = y0; sy < y1; ++sy)
                for (int32_t sx = x0; sx < x1; ++sx, ++n)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += image.Rgb[(size_t(sy) * size_t(image.Width) + size_t(sx)) * 3 + size_t(c)];
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3, not 2.
            for (int c = 0; c < 3; ++c)
                out.Rgb[(size_t(y) * size_t(out.Width) + size_t(x)) * 3 + size_t(c)] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}

// Copies pixel by pixel and drops whatever falls outside the sheet, so a picture that overhangs an
// edge is cut and does not write out of bounds.
void Paste(Image& sheet, const Image& picture, int32_t left, int32_t top)
{
    for (int32_t y = 0; y < picture.Height; ++y)
        for (int32_t x = 0; x < picture.Width; ++x) {
            int32_t tx = left + x, ty = top + y;
            if (tx < 0 || ty < 0 || tx >= sheet.Width || ty >= sheet.Height)
                continue;
            std::copy_n(&picture.Rgb[(size_t(y) * size_t(picture.Width) + size_t(x)) * 3], 3,
                        &sheet.Rgb[(size_t(ty) * size_t(sheet.Width) + size_t(tx)) * 3]);
        }
}

// The rectangle is clipped to the sheet before the loops run. rgb is packed as 0xRRGGBB, so
// 0xFF8080 is red 255, green 128, blue 128.
void Fill(Image& sheet, int32_t left, int32_t top, int32_t width, int32_t height, uint32_t rgb)
{
    for (int32_t y = std::max(top, 0); y < std::min(top + height, sheet.Height); ++y)
        for (int32_t x = std::max(left, 0); x < std::min(left + width, sheet.Width); ++x) {
            uint8_t* p = &sheet.Rgb[(size_t(y) * size_t(sheet.Width) + size_t(x)) * 3];
            p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
        }
}

// One playback of the sheet: a device and a driver, and what came of it.
struct Run {
    // Driver is "none" for a device that registered no driver; the workers skip such a run, and it
    // still gets a cell and a printed line.
    std::string Device, Driver;
    // The child's exit status, or -1 when it could not be started or did not exit normally.
    int Status = -1;
    std::string Reported; // what the player said of the driver
    Image Screen, Television;
    // These flags decide whether a picture is used, because a failed read can leave a size in the
    // image.
    bool HaveScreen = false, HaveTelevision = false;
};

// Children must be this same program, so the path comes from the running executable's link. If
// that cannot be read, the bare name is left for the shell to find on its PATH.
std::string SelfPath()
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "overlay-play" : self.string();
}

// A word for the shell, in single quotes.
std::string Quoted(const std::string& s)
{
    // Within single quotes the shell takes everything literally except the quote itself, so each
    // one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What the play command's output and status say of the driver, briefly.
std::string Summary(const std::string& out, const std::string& errors, int status)
{
    // Parts keep the order in which the player printed its tab-separated lines. A "declined" line
    // whose third field is -5 gives "declined -5" and sets explained, so the exit status that
    // follows from it is not reported a second time.
    std::vector<std::string> parts;
    bool explained = false; // a line above says why the driver shows nothing
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string w; std::getline(fields, w, '\t');)
            f.push_back(w);
        if (f.empty())
            continue;
        if (f[0] == "driver" && f.size() > 2)
            parts.push_back(f[2]);
        else if (f[0] == "declined" && f.size() > 2)
            parts.push_back("declined " + f[2]), explained = true;
        else if (f[0] == "NodeError" && f.size() > 2)
            parts.push_back("NodeError " + f[2]);
    }
    if (errors.find(": Show failed with ") != std::string::npos)
        parts.push_back("Show failed"), explained = true;
    // An unexplained failure is reported by its status and the first line of standard error
    // without the 14-character program prefix: status 1 with "overlay-play: no sound" gives "exit
    // 1: no sound".
    if (status != 0 && !explained) {
        std::string first = errors.substr(0, errors.find('\n'));
        if (first.starts_with("overlay-play: "))
            first = first.substr(14);
        parts.push_back("exit " + std::to_string(status) + (first.empty() ? "" : ": " + first));
    }
    if (parts.empty())
        parts.push_back("shown");
    std::string text;
    for (const std::string& p : parts)
        text += (text.empty() ? "" : ", ") + p;
    return text;
}

// Called on a worker thread and writes to no shared state but its own run, which is why no lock is
// needed. Failures are not returned; they show in Status, Reported and the two flags.
void Play(Run& run, const std::string& media, int64_t atMs, const std::string& dir)
{
    std::string shots = dir + "/" + run.Device + "-" + run.Driver;
    // Standard error goes to a file of its own because the pipe carries standard output alone, and
    // Summary needs the two apart.
    std::string command = Quoted(SelfPath()) + " play " + Quoted(media) + " --device " + Quoted(run.Device) +
                          " --driver " + Quoted(run.Driver) + " --shots " + Quoted(shots) + " --at " +
                          std::to_string(atMs) + " 2>" + Quoted(shots + ".err");
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // The pipe is drained before pclose waits for the child; a child blocked on a full pipe
        // would otherwise never exit.
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        int status = pclose(pipe);
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string errors;
    if (FILE* f = std::fopen((shots + ".err").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
            errors.append(buffer, n);
        std::fclose(f);
    }
    run.Reported = Summary(out, errors, run.Status);
    char at[32];
    // The name must match what the play command writes: at 500 ms the files are at-000500.png and
    // tv-at-000500.png.
    std::snprintf(at, sizeof at, "%06lld.png", static_cast<long long>(atMs));
    run.HaveScreen = ReadPng(shots + "/at-" + at, &run.Screen);
    run.HaveTelevision = ReadPng(shots + "/tv-at-" + at, &run.Television);
}

// The overlay drivers device registers, in the order the player tries them.
std::vector<std::string> DriversOf(const device::Profile& profile, std::string* error)
{
    // Runs in this process and restarts the device for each profile, so it must be called for one
    // device at a time. An empty list means no drivers if error is empty, and a failed load if it
    // is set.
    std::vector<std::string> classes;
    device::Start(profile);
    Plugin plugin;
    if (!LoadPlugin(&plugin, error))
        return classes;
    // A refused registration sets no error and so counts as a device without drivers. UnRegister
    // is called only after a successful Register, while the unload happens in both cases.
    if (plugin.Register(HOST_VERSION) == ERR_NONE) {
        std::vector<device::RegisteredNode> nodes;
        for (const device::RegisteredNode& n : device::Registered())
            if (n.IsOverlay)
                nodes.push_back(n);
        // The sort is stable, so drivers of equal priority stay in the order in which the device
        // lists them.
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const device::RegisteredNode& a, const device::RegisteredNode& b) { return a.Priority > b.Priority; });
        for (const device::RegisteredNode& n : nodes)
            classes.push_back(device::ClassText(n.Class));
        plugin.UnRegister();
    }
    UnloadPlugin(&plugin);
    return classes;
}

} // namespace

void CompareOptions() { PrintOptions<CompareSettings>(COMPARE_OPTIONS); }

int Compare(const Args& args)
{
    CompareSettings o;
    Args operands;
    std::string error;
    if (!ParseOptions<CompareSettings>(args, COMPARE_OPTIONS, &o, &operands, &error))
        return Fail(EXIT_USAGE, error + " (see overlay-play compare --help)");
    if (operands.size() != 1)
        return Fail(EXIT_USAGE, "compare takes one MEDIA (see overlay-play compare --help)");
    if (o.Out.empty())
        return Fail(EXIT_USAGE, "compare needs --out FILE.png");
    // At least five characters are needed, so that ".png" alone is refused as a name.
    if (o.Out.size() < 5 || o.Out.substr(o.Out.size() - 4) != ".png")
        return Fail(EXIT_USAGE, "--out " + o.Out + ": the name must end in .png");
    std::vector<const device::Profile*> profiles;
    if (o.Devices == "all") {
        for (const device::Profile& p : device::Profiles())
            profiles.push_back(&p);
    } else {
        std::istringstream names(o.Devices);
        for (std::string name; std::getline(names, name, ',');) {
            const device::Profile* p = FindDevice(name, &error);
            if (!p)
                return Fail(EXIT_USAGE, "--devices: " + error);
            profiles.push_back(p);
        }
    }
    const std::string media = operands[0];
    MediaReader reader;
    SetMediaLog(false);
    // The media is opened here for its length, and so that an unreadable file fails once, before
    // any playback.
    if (!reader.Open(media, &error))
        return Fail(EXIT_FAILURE_, error);
    int64_t length = reader.DurationMs();
    // A 1500 ms file is shown at 750 ms, and one of 2000 ms or more at 1000. A negative length
    // skips the range check below.
    if (o.AtMs < 0)
        o.AtMs = length > 0 && length < 2000 ? length / 2 : 1000;
    if (length >= 0 && o.AtMs >= length)
        return Fail(EXIT_USAGE, "--at " + std::to_string(o.AtMs) + ": past the end of " + media + " (" +
                                    std::to_string(length) + " ms)");
    Labels labels;
    if (!labels.Open(&error))
        return Fail(EXIT_FAILURE_, error);

    std::vector<Run> runs;
    for (const device::Profile* p : profiles) {
        std::vector<std::string> drivers = DriversOf(*p, &error);
        // The error is tested, not the list, since an empty list is a valid answer that gets its
        // own cell.
        if (!error.empty())
            return Fail(EXIT_FAILURE_, "cannot load the plug-in: " + error);
        // Status 1 makes this run count as not shown and colours its label as a failure, though no
        // child is launched.
        if (drivers.empty())
            runs.push_back({p->Name, "none", 1, "no display driver registered"});
        for (const std::string& d : drivers)
            runs.push_back({p->Name, d});
    }

    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/overlay-compare-XXXXXX";
    if (!mkdtemp(pattern))
        return Fail(EXIT_FAILURE_, "cannot make a scratch folder");
    const std::string scratch = pattern;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the count is unknown, hence at least one worker.
    for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w)
        workers.emplace_back([&] {
            // The atomic increment gives each index to exactly one worker. The list must not grow
            // or shrink while the threads run.
            for (size_t i; (i = next++) < runs.size();)
                if (runs[i].Driver != "none")
                    Play(runs[i], media, o.AtMs, scratch);
        });
    for (std::thread& t : workers)
        t.join();
    // The pictures are in memory by now, so the files can go; failing to delete them does not fail
    // the command.
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);

    // Cells flow left to right and wrap at the sheet's width; each is the screen (and the
    // television beside it) over two lines of label.
    constexpr int32_t GAP = 8, LABEL = 2 * Labels::LINE + 6, NO_PICTURE_WIDTH = 130;
    const int32_t tallest = int32_t(o.Height);
    struct Cell {
        int32_t X, Y, Width, Height;
        Image Screen, Television;
    };
    std::vector<Cell> cells;
    int32_t x = GAP, y = GAP, rowHeight = 0, sheetWidth = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        Cell c = {};
        int32_t screenHeight = r.HaveScreen ? r.Screen.Height : 240;
        // Screen and television share this factor, taken from the screen's height, so they keep
        // their relative size. At a height of 240, a 480-row screen is halved and a 240-row one is
        // untouched.
        double factor = std::min(1.0, double(tallest) / screenHeight);
        if (r.HaveScreen)
            c.Screen = Shrunk(r.Screen, factor);
        if (r.HaveTelevision)
            c.Television = Shrunk(r.Television, factor);
        int32_t pictures = r.HaveScreen ? c.Screen.Width : NO_PICTURE_WIDTH;
        if (r.HaveTelevision)
            pictures += GAP / 2 + c.Television.Width;
        // The minimum width leaves room for the labels: a cell without a picture asks for 130 and
        // gets 176. Two 320-wide pictures side by side need 320 + 4 + 320 = 644.
        c.Width = std::max(pictures, 176);
        c.Height = (r.HaveScreen ? c.Screen.Height : std::min(tallest, 240)) + LABEL;
        cells.push_back(std::move(c));
    }
    // A device's pictures stay together; devices flow left to right and wrap at the sheet's
    // width, and a device too wide for one row wraps within itself.
    for (size_t first = 0; first < runs.size();) {
        size_t end = first;
        int32_t groupWidth = 0;
        for (; end < runs.size() && runs[end].Device == runs[first].Device; ++end)
            groupWidth += cells[end].Width + GAP;
        // The test on x stops a device too wide for the sheet from wrapping off a row that is
        // still empty, which would leave a blank band.
        if (x > GAP && x + groupWidth > o.Width) {
            x = GAP;
            y += rowHeight + GAP;
            rowHeight = 0;
        }
        for (size_t i = first; i < end; ++i) {
            Cell& c = cells[i];
            // A single cell wider than the sheet is still placed at the start of a row, so the
            // sheet can end up wider than --width.
            if (x > GAP && x + c.Width + GAP > o.Width) {
                x = GAP;
                y += rowHeight + GAP;
                rowHeight = 0;
            }
            c.X = x, c.Y = y;
            x += c.Width + GAP;
            rowHeight = std::max(rowHeight, c.Height);
            // x already includes the gap after the cell, which serves as the right margin. Cells
            // of 176, 320 and 644 end at 8 + 184 + 328 + 652 = 1172. The extra space between
            // devices is added later and does not count.
            sheetWidth = std::max(sheetWidth, x);
        }
        x += 2 * GAP;
        first = end;
    }
    Image sheet;
    sheet.Width = sheetWidth;
    sheet.Height = y + rowHeight + GAP;
    sheet.Rgb.assign(size_t(sheet.Width) * size_t(sheet.Height) * 3, 0x30);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        const Cell& c = cells[i];
        // Must be the same height the layout reserved for this cell, or the labels would leave
        // their space.
        int32_t pictureHeight = r.HaveScreen ? c.Screen.Height : std::min(tallest, 240);
        if (r.HaveScreen) {
            Paste(sheet, c.Screen, c.X, c.Y);
        } else {
            Fill(sheet, c.X, c.Y, c.Width, pictureHeight, 0x181818);
            labels.Draw(sheet, c.X + 6, c.Y + pictureHeight / 2, c.X + c.Width, "no picture", 0x909090);
        }
        if (r.HaveTelevision) {
            Fill(sheet, c.X + c.Screen.Width, c.Y, GAP / 2, c.Television.Height, 0x30);
            Paste(sheet, c.Television, c.X + c.Screen.Width + GAP / 2, c.Y);
        }
        int32_t base = c.Y + pictureHeight + Labels::LINE;
        // A child that exits with 0 but leaves no screen picture is also marked in the failure
        // colour, although the count printed at the end goes by status alone.
        bool bad = r.Status != 0 || !r.HaveScreen;
        labels.Draw(sheet, c.X, base, c.X + c.Width,
                    r.Device + "  " + r.Driver + (r.HaveTelevision ? "  screen | television" : ""), 0xFFFFFF);
        labels.Draw(sheet, c.X, base + Labels::LINE, c.X + c.Width, r.Reported, bad ? 0xFF8080 : 0xB0D0B0);
    }
    if (!WritePng(o.Out, sheet.Rgb.data(), sheet.Width, sheet.Height, &error))
        return Fail(EXIT_FAILURE_, error);
    int failed = 0;
    for (const Run& r : runs) {
        std::printf("%s\t%s\t%d\t%s\n", r.Device.c_str(), r.Driver.c_str(), r.Status, r.Reported.c_str());
        failed += r.Status != 0;
    }
    std::printf("sheet\t%s\t%d x %d\t%zu pictures\t%d not shown\n", o.Out.c_str(), sheet.Width, sheet.Height,
                runs.size(), failed);
    // Drivers that declined or failed are results to show, not errors of this command, so the
    // status is still success once the sheet is written.
    return EXIT_OK;
}

} // namespace player
