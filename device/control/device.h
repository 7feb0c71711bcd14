// The emulated handheld's control surface for the player, the tests, the benchmarks and the
// fuzz targets: switching a device on with a profile, loading plug-ins as the device's
// loader does, reading what the host recorded, and injecting faults. The other headers of
// device/control/ add what one display path shows and lets fail; nothing else of device/ is
// theirs to include.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../../overlay/host/records.h"
#include "profile.h"

namespace device {

// Switches the device on with profile: every earlier state (registry, memory accounting,
// modules, panel, clock, logs, faults) is dropped. Stop switches it off.
void Start(const Profile& profile);
void Stop();
const Profile& Current();

// ---- Host registry ----

struct RegisteredNode {
    Node* Record;
    FourCC Class;
    int32_t Priority;
    bool IsOverlay;
    int32_t Flag; // OvlInit's flag
};
// Registered nodes and overlays, in registration order.
std::vector<RegisteredNode> Registered();
// A class code (or any FourCC) as its four characters.
std::string ClassText(FourCC code);
// Whether driver found a node of class cls with NodeFind while the host ran its Init, since
// Start: a driver that draws a node's output looks it up there (the subtitle node, for one).
bool LookedUp(const Overlay* driver, FourCC cls);
// The ids of a node's own parameters (beyond the host's common rows), in enumeration order.
std::vector<int32_t> OwnParams(Node* node);

// A node's parameter through its slot, or the host's default for an overlay without one.
int32_t GetParam(Node* node, int32_t id, void* data, int32_t size);
int32_t SetParam(Node* node, int32_t id, const void* data, int32_t size);

struct ErrorReport {
    Node* Source;
    FourCC Class;
    int32_t Number;
};
const std::vector<ErrorReport>& ErrorReports();

// OvlInvalidate / OvlValidate calls, in order.
struct RepaintRecord {
    Overlay* Record;
    bool Validate;
    Rect Area;
    int32_t Kind; // OvlInvalidate's last argument
};
const std::vector<RepaintRecord>& Repaints();

// A readable trail of host and platform calls, for statements like "calls no X". Only the
// most recent lines are kept, at least CALL_LOG_KEPT of them (and never twice as many), so
// that a device running for hours keeps its memory.
constexpr size_t CALL_LOG_KEPT = 16384;
const std::vector<std::string>& CallLog();
void Log(std::string_view line);
bool Logged(std::string_view prefix);

// ---- Breaches ----

// What the device saw a driver (or the host) do that the real hardware or library would
// refuse or be harmed by: a DMA read of freed memory, a write to a register the controller
// does not have, a protocol call out of order. Each part records one with Breach, in a short
// text naming the part first ("lcd: ..."). Breaches keeps each distinct text once, in the
// order first seen, since Start or the last ClearBreaches; any thread may record one.
void Breach(const char* what);
std::vector<std::string> Breaches();
void ClearBreaches();

// ---- Memory ----

// Blitter: BlitCreate's records; Surface: DirectDraw's CreateSurface; Library: LoadLibraryW;
// Stream: StreamOpen (each of these fails as it would for want of memory).
enum class AllocKind { Alloc, Alloc16, PhyMem, Gdi, Blitter, Surface, Library, Stream, Count };
struct MemoryStats {
    size_t LiveBlocks;
    size_t LiveBytes;
    size_t TotalAllocations;
    size_t BadFrees; // frees of unknown pointers or with the wrong function
};
MemoryStats Memory();
// The n-th allocation of kind from now fails (1: the next one); 0 switches it off.
void FailAllocation(AllocKind kind, int n);
// The n-th allocation of kind from now and every one after it fail, until FailAllocation
// (kind, 0) or Start.
void FailAllocationsFrom(AllocKind kind, int n);
// Called by every allocator of the device: false when this allocation is to fail.
bool AllocationAllowed(AllocKind kind);
// Allocations of kind asked for since Start, those that failed included.
size_t AllocationRequests(AllocKind kind);
// ---- Physical memory ----

// The program's view of size bytes of physical memory at address, for a test that sets up
// what the hardware finds there (the LCD controller's descriptors); null unless they lie in
// one live block.
uint8_t* PhysicalMemoryAt(uint32_t address, uint32_t size);

int32_t PhysicalMappings(); // PhyMemBegin/PhyMemBeginEx results not yet ended
// Records a breach for every block of physical memory whose pages were written outside it
// (where its alignment keeps it from ending on a page end, so the write did not fault at
// once); releasing a block checks the same.
void CheckPhysicalMemoryEdges();
int32_t PhysicalAllocations(); // PhyMemAlloc results not yet freed

// ---- GDI ----

// Objects and device contexts made through the platform's GDI and not yet deleted or
// released (stock objects are not counted), with tallies since Start.
struct GdiStats {
    size_t Bitmaps, Brushes, Fonts;
    size_t MemoryDCs; // CreateCompatibleDC not yet undone by DeleteDC
    size_t ScreenDCs; // GetDC not yet undone by ReleaseDC
    size_t Refused;   // calls refused for a handle that is not live (or not of that use)
    size_t BitBlts;   // BitBlt calls carried out
    size_t TextDraws; // DrawTextW calls carried out
};
GdiStats Gdi();
size_t LiveGdiObjects(); // all five live counts of GdiStats together

// ---- Streams ----

int32_t LiveStreams(); // StreamOpen handles not yet closed

// ---- Processor and frame buffer ----

int32_t CurrentKernelMode();
int32_t FrameBufferLocks(); // LockFrameBuffer calls not yet undone

// ---- Modules ----

// Loads a plug-in file as the device's loader does: maps it, then calls its library entry
// (the image's entry point) for process attach. Null with *error set on failure.
HMODULE LoadPlugin(const std::string& path, std::string* error);
void FreePlugin(HMODULE module);
// An exported symbol of a loaded plug-in.
void* PluginSymbol(HMODULE module, const char* name);
bool ThreadCallsDisabled(HMODULE module);

// An emulated platform library: its file name and exports.
struct Export {
    const char16_t* Name;
    void* Address;
};
struct EmulatedLibrary {
    const char* FileName;
    std::vector<Export> Exports;
};
// Makes a library loadable with LoadLibraryW while this device runs (the profile's list
// decides which are installed at Start).
void InstallLibrary(EmulatedLibrary library);
// Fault: a library or one export is missing.
void HideLibrary(std::string_view fileName);
void HideExport(std::string_view fileName, std::u16string_view exportName);
// (An export hidden while its library is loaded is missing from the next lookup on.)
int32_t LoadedModules(); // LoadLibraryW handles not yet freed

// ---- Clock ----

uint32_t ClockMs(); // device time, advanced by Sleep

// ---- Screen ----

// The panel's frame memory as the hardware scans it.
struct PanelView {
    uint8_t* Memory;
    int32_t Width;
    int32_t Height;
    int32_t Pitch;
    uint32_t BitCount;
    uint32_t PhysicalAddress;
    int32_t ScreenWidth;  // the desktop as the user holds the device (Width and Height
    int32_t ScreenHeight; // exchanged on a turned desktop)
};
PanelView Panel();
// The pixel at (x, y) of the desktop as the user holds the device, as 0x00RRGGBB.
uint32_t PanelPixel(int32_t x, int32_t y);

// The desktop's orientation on the frame memory (ORIENT_ bits, as in a VideoFormat: the
// profile's at Start). Turning it is what the user does in the device's settings: GDI,
// the screen's metrics and QueryDesktop follow at once, IsOrientationChanged reports it
// once, and the frame memory keeps what it holds.
void SetDesktopOrientation(uint32_t orientation);
uint32_t DesktopOrientation();

// ---- Pictures ----

// The host's source format of a width x height I420 picture (luma pitch, 0: the width).
VideoFormat I420Format(int32_t width, int32_t height, int32_t pitch = 0);

// What the host's blitter behind a handle holds: the orientation and scales BlitCreate took,
// the rectangles the last BlitAlign left, and the pictures the last BlitImage that drew was
// handed. All zero for a null handle or one that is gone.
struct BlitterView {
    uint32_t Orientation; // of the whole blit, source memory to output memory
    int32_t ScaleX, ScaleY;
    Rect Source, Target;
    bool Aligned; // BlitAlign gave rectangles that can be drawn
    bool LastHadPrevious; // the last BlitImage was given a previous picture to go by
    bool Aligned16Out; // the output format has PF_ALIGNED16: start and pitch multiples of 16
    uint32_t Images;   // BlitImage calls that drew
    void* Source0;     // first plane of the last source picture
    void* Previous0;   // first plane of the previous picture handed with it, or null
};
BlitterView ViewBlitter(BlitHandle blitter);

// ---- The player's nodes ----

// The host's 'PLAY' node answers PLAY_SOURCE with the media source node, whose own parameter
// MEDIA_PATH (at enumeration index 4, after the common node and flow rows) is the path of the
// media being played as a zero-terminated wide string.
constexpr FourCC PLAY_CLASS = MakeFourCC("PLAY");
constexpr FourCC MEDIA_SOURCE_CLASS = MakeFourCC("FILE");
constexpr int32_t MEDIA_PATH = 0x80;
// Registers both nodes (once per Start) and makes path the media being played.
void SetMediaPath(std::u16string path);
// Withdraws both nodes: nothing is being played.
void ClearMediaPath();
// The file system shows the build machine's file hostPath at devicePath (a device path,
// matched without regard to case) until the next Start: a subtitle file of any name can be
// found under the name the subtitle node looks for.
void ShowFileAs(const std::u16string& devicePath, const std::string& hostPath);

// ---- Presenting pictures: the host's side of a driver ----

// What the host asks of the picture.
struct PresentSettings {
    FourCC Driver = 0;    // the one class to use; 0: the highest priority whose Init succeeds
    Rect View = {};       // the video's screen area in virtual coordinates; empty: the whole screen
    int32_t Rotation = 0; // degrees clockwise: 0, 90, 180 or 270
    int32_t Scale = 0;    // 16.16 factor; 0: as large as fits into View, keeping the aspect
    // Start shows the picture as well (Shown set, Show called). A driver chosen by priority
    // whose first Show fails is declined like one whose Init fails (Show's result in its
    // attempt) and the next one tried; the asked Driver is kept, shown or not.
    bool Shown = false;
};

// The orientation bits of Effects that turn a picture clockwise by degrees (0, 90, 180,
// 270), or -1 for other angles.
int32_t RotationOrientation(int32_t degrees);

// The host's video window, which the presenter hands its driver in Window. A token, never
// a pointer, like every window handle of the device.
HWND VideoWindow();

// One driver Start tried, with what its WindowChanged or Init returned.
// (Or its first Show, when that failed and Start went on to the next driver.)
struct DriverAttempt {
    FourCC Class;
    int32_t Priority;
    int32_t Result;
};

// Drives one registered overlay as the host does: WindowChanged (when the slot is set) and
// Init, Update after every change of source format, view, scale or rotation, Blit per
// picture or Lock, BlitImage and Unlock for drivers without Blit, Show when the picture is
// shown or hidden, Done at the end. The host's defaults stand in for empty slots. Works on
// the registered records of the running device; the plug-in stays registered throughout.
class Presenter {
public:
    Presenter() = default;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;
    ~Presenter() { Stop(); }

    // Chooses and starts a driver for pictures of source: by priority, falling back to the
    // next when WindowChanged or Init fails, or only settings.Driver. 0; ERR_NOT_SUPPORTED
    // when no overlay (of that class) is registered; ERR_INVALID_PARAM for bad settings;
    // otherwise the last failure of a driver (see Attempts).
    int32_t Start(const PresentSettings& settings, const VideoFormat& source);
    // These run Update when something changed; its result, or 0.
    int32_t SetSource(const VideoFormat& source);
    int32_t SetView(const Rect& view); // empty: the whole screen
    int32_t SetEffects(int32_t rotation, int32_t scale);
    // Hands one picture in the source format to the driver with its playback time. The
    // picture's memory must stay unchanged until the next Present, which passes it as the
    // previous picture. 0 or the driver's error. When the desktop turned since the last
    // picture, the driver is started again (Done, Init, Update) first.
    int32_t Present(const Planes picture, Tick time);
    // Playback goes on from another time (a seek): the next picture is drawn whole.
    void Restart() { havePrevious_ = false; }
    // Sets Shown and calls Show; the result of Show, or 0.
    int32_t SetShown(bool shown);
    // Hides the picture, runs Done and closes the window. Safe to call again.
    void Stop();

    Overlay* Driver() const { return driver_; }
    const std::vector<DriverAttempt>& Attempts() const { return attempts_; }
    // What the last Show with Shown set returned: a driver kept because it was asked for
    // may be started but unable to show anything.
    int32_t ShowResult() const { return showResult_; }
    int32_t Updates() const { return updates_; } // Update calls (or host defaults) so far

private:
    int32_t TryDriver(Overlay* overlay);
    int32_t Update();
    int32_t SetWindow(Overlay* overlay, HWND window);

    Overlay* driver_ = nullptr;
    std::vector<DriverAttempt> attempts_;
    Planes previous_ = {};
    bool havePrevious_ = false;
    int32_t updates_ = 0;
    int32_t updateResult_ = 0;
    bool wholeScreen_ = false; // the view is the whole screen, and turns with the desktop
    int32_t scale_ = 0;        // the factor asked for; 0: the one that fits, given in Effects
    int32_t showResult_ = 0;   // of the last Show with Shown set
};

} // namespace device
