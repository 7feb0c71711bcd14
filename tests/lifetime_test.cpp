// What playback costs over time on every device: once a driver has shown its first pictures,
// showing more allocates nothing further on the device, and unregistration leaves nothing
// behind, whichever driver played.
#include "picture_fixture.h"
#include "subtitle_fixture.h"

#include "holdings_fixture.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

// Every allocation of the process is counted, so that a test can see that a stretch of
// playback made none: the C allocator's entry points, which operator new, the device's heap,
// FreeType and FFmpeg all use. Where a sanitizer owns the allocator only the device's own
// accounting is looked at.
namespace {
std::atomic<uint64_t> ProcessAllocations{0};
}

#if defined(__SANITIZE_ADDRESS__)
#define OVERLAY_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVERLAY_COUNT_MALLOC 0
#endif
#endif
#ifndef OVERLAY_COUNT_MALLOC
#define OVERLAY_COUNT_MALLOC 1
#endif

#if OVERLAY_COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t size)
{
    ProcessAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size)
{
    ProcessAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size)
{
    ProcessAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void* aligned_alloc(size_t align, size_t size)
{
    ProcessAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(align, size);
}
int posix_memalign(void** p, size_t align, size_t size)
{
    ProcessAllocations.fetch_add(1, std::memory_order_relaxed);
    *p = __libc_memalign(align, size);
    return *p ? 0 : ENOMEM;
}
}
#endif

namespace {

// The first pictures may set up what a driver keeps; as many again hold no more.
constexpr int32_t WARM_UP = 6;

class Lifetime : public SubtitleTest {
protected:
    // Subtitles beside the media, so that the drivers that draw them do, then stop changing.
    void WithSubtitles()
    {
        Write("clip.smi", "<SAMI><BODY><SYNC Start=0><P Class=ENCC>first line"
                          "<SYNC Start=120><P Class=ENCC>second<br>and third"
                          "<SYNC Start=240><P Class=ENCC>&nbsp;</BODY></SAMI>");
        Play("clip.avi");
    }
    // Shows count more pictures, two alternating ones a frame interval apart, as the player does.
    void Show(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i, ++shown_) {
            const I420Picture& p = shown_ % 2 ? static_cast<const I420Picture&>(odd_) : even_;
            ASSERT_EQ(presenter_.SetSource(p.Format()), 0);
            ASSERT_EQ(presenter_.Present(p.Data, Tick(shown_ * TICKS_PER_SECOND / 25)), 0) << "picture " << shown_;
            Sleep(40);
        }
    }

    // Plays every driver registered on every device in turn (the Game API driver also with each
    // of its back-buffer settings), with subtitles beside the media: its first WARM_UP pictures,
    // then playing() (which shows more); then stops, unregisters and runs stopped(). A driver
    // that cannot start on a device is passed over: its fallback is tested elsewhere.
    template <typename Playing, typename Stopped> void EveryDriver(Playing playing, Stopped stopped)
    {
        for (const device::Profile& profile : device::Profiles()) {
            SCOPED_TRACE(profile.Name);
            RegisterPlugin(profile.Name);
            std::vector<DriverRun> runs = RegisteredDrivers();
            for (const DriverRun& run : runs) {
                SCOPED_TRACE(run.Name);
                RegisterPlugin(profile.Name);
                WithSubtitles();
                for (auto [id, value] : run.Settings)
                    ASSERT_EQ(device::SetParam(NodeFind(run.Class), id, &value, sizeof value), 0);
                shown_ = 0;
                if (presenter_.Start({.Driver = run.Class}, even_.Format()) != 0) {
                    presenter_.Stop();
                    continue;
                }
                presenter_.SetShown(true);
                Show(WARM_UP);
                playing();
                presenter_.Stop();
                device::ClearMediaPath();
                UnregisterPlugin();
                stopped();
            }
        }
    }

    QuadrantPicture even_{320, 240}, odd_{320, 240, 90};
    device::Presenter presenter_;
    int64_t shown_ = 0;
};

TEST_F(Lifetime, EveryDriverOnEveryDeviceHoldsNoMoreAfterItsFirstPicturesAndNothingAfterUnregistration)
{
    EveryDriver(
        [&] {
            Holdings warm = Held();
            Show(WARM_UP);
            EXPECT_EQ(Held(), warm) << "after " << WARM_UP << ": " << Text(warm) << "\nafter " << 2 * WARM_UP
                                    << ": " << Text(Held());
        },
        [&] {
            Holdings none = {};
            EXPECT_EQ(Held(), none) << Text(Held());
            EXPECT_EQ(device::Memory().BadFrees, 0u);
            EXPECT_EQ(device::Gdi().Refused, 0u);
            EXPECT_EQ(device::DirectDrawBadReleases(), 0);
        });
}

// After its first pictures, every driver on every device shows more without allocating: on
// the device's heap (Alloc, GDI objects, surfaces, physical memory) and in the process's own
// allocator (the emulated device's libraries and the host included).
TEST_F(Lifetime, EveryDriverOnEveryDeviceAllocatesNothingPerPictureAfterItsFirst)
{
    EveryDriver(
        [&] {
            const size_t hostBefore = device::Memory().TotalAllocations;
            const uint64_t processBefore = ProcessAllocations.load();
            Show(WARM_UP);
            const size_t host = device::Memory().TotalAllocations - hostBefore;
            const uint64_t process = ProcessAllocations.load() - processBefore;
            EXPECT_EQ(host, 0u) << "on the device's heap in " << WARM_UP << " pictures";
            if (OVERLAY_COUNT_MALLOC) {
                EXPECT_EQ(process, 0u) << "in the process in " << WARM_UP << " pictures";
            }
        },
        [] {});
}

} // namespace

