// The allocation sweep: on every profile, for registration and for every registered driver
// (its start: WindowChanged, Init, Update; and its pictures: Blit or the host's drawing,
// with the subtitles beside the media loaded and drawn), a clean run counts the allocations
// of each kind the device accounts for (host memory, 16-aligned memory, physical memory, GDI
// objects, blitters, DirectDraw surfaces, library loads, stream opens); then each of them
// fails in turn, once and from then on. Every such run must end with the documented result
// (registration succeeds; a start or a picture succeeds or reports a failure, never an
// unknown code), leave the plug-in usable once memory is back (the driver starts and shows
// pictures again as on the clean run, registration registers the same drivers), and leave nothing allocated,
// open or loaded after DLLUnRegister. One test per profile, so that they run in parallel.
#include "holdings_fixture.h"
#include "picture_fixture.h"
#include "subtitle_fixture.h"

#include <array>
#include <set>

namespace {

using device::AllocKind;

constexpr AllocKind Kinds[] = {AllocKind::Alloc, AllocKind::Alloc16, AllocKind::PhyMem,  AllocKind::Gdi,
                               AllocKind::Blitter, AllocKind::Surface, AllocKind::Library, AllocKind::Stream};
constexpr const char* KindNames[] = {"Alloc", "Alloc16", "PhyMem", "Gdi", "Blitter", "Surface", "Library", "Stream"};
static_assert(std::size(Kinds) == size_t(AllocKind::Count));

// Where in a run the failure is armed.
enum Phase { REGISTER, START, PICTURES, PHASES };
constexpr const char* PhaseNames[] = {"registration", "start", "pictures"};

using Counts = std::array<std::array<size_t, std::size(Kinds)>, PHASES>;

// What a driver may answer when something it needs cannot be had.
const std::set<int32_t> FailureResults = {ERR_NONE, ERR_OUT_OF_MEMORY, ERR_DEVICE_ERROR, ERR_NOT_SUPPORTED};

// The one failure of a run: the n-th allocation of Kind from the start of Phase on (n 0:
// none), once or from then on.
struct Failure {
    Phase At = REGISTER;
    AllocKind Kind = AllocKind::Alloc;
    int N = 0;
    bool FromThenOn = false;
};

std::string Describe(const Failure& f)
{
    return std::string(KindNames[size_t(f.Kind)]) + " #" + std::to_string(f.N) + (f.FromThenOn ? " and later" : "") +
           " failing from the " + PhaseNames[f.At];
}

// The classes the plug-in registered, in order (the player's own nodes left out).
std::vector<std::string> PluginClasses()
{
    std::vector<std::string> out;
    for (const std::string& c : RegisteredClasses())
        if (c != device::ClassText(device::PLAY_CLASS) && c != device::ClassText(device::MEDIA_SOURCE_CLASS))
            out.push_back(c);
    return out;
}

std::vector<const char*> ProfileNames()
{
    std::vector<const char*> names;
    for (const device::Profile& p : device::Profiles())
        names.push_back(p.Name);
    return names;
}

class AllocationSweep : public SubtitleTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        SubtitleTest::SetUp();
        Write("clip.smi", CueFile({0, 1000, 1500, 2000}));
    }

    size_t Requests(AllocKind kind) { return device::AllocationRequests(kind); }
    void Arm(const Failure& f, Phase now)
    {
        if (f.N == 0 || f.At != now)
            return;
        for (AllocKind k : Kinds)
            device::FailAllocation(k, 0);
        if (f.FromThenOn)
            device::FailAllocationsFrom(f.Kind, f.N);
        else
            device::FailAllocation(f.Kind, f.N);
    }
    void Disarm()
    {
        for (AllocKind k : Kinds)
            device::FailAllocation(k, 0);
    }
    // Requests of each kind since before, into counts[phase].
    void Count(Phase phase, const std::array<size_t, std::size(Kinds)>& before, Counts* counts)
    {
        if (counts)
            for (size_t k = 0; k < std::size(Kinds); ++k)
                (*counts)[phase][k] = Requests(Kinds[k]) - before[k];
    }
    std::array<size_t, std::size(Kinds)> Now()
    {
        std::array<size_t, std::size(Kinds)> r;
        for (size_t k = 0; k < std::size(Kinds); ++k)
            r[k] = Requests(Kinds[k]);
        return r;
    }

    // Three pictures a second apart: the second loads the subtitles, each draws its cue.
    std::vector<int32_t> Pictures(device::Presenter& presenter)
    {
        std::vector<int32_t> results;
        for (int32_t i = 0; i < 3; ++i)
            results.push_back(presenter.Present(picture_.Data, Tick(i * TICKS_PER_SECOND)));
        return results;
    }

    // One run of registration and, with a driver, its start and pictures, with failure armed;
    // counts the requests of each phase. Checks the results, the use once memory is back and
    // what is left after DLLUnRegister.
    void Run(const DriverRun* run, const Failure& failure, Counts* counts = nullptr)
    {
        SCOPED_TRACE(failure.N ? Describe(failure) : "no failure");
        device::Start(*device::FindProfile(GetParam()));
        Play("clip.avi");
        auto before = Now();
        Arm(failure, REGISTER);
        EXPECT_EQ(DLLRegister(HOST_VERSION), ERR_NONE);
        registered_ = true;
        Count(REGISTER, before, counts);
        if (!run) {
            // Once memory is back, registering again registers every driver.
            Disarm();
            EXPECT_EQ(DLLUnRegister(), ERR_NONE);
            EXPECT_EQ(DLLRegister(HOST_VERSION), ERR_NONE);
            EXPECT_EQ(PluginClasses(), classes_);
        } else if (NodeFind(run->Class)) {
            for (auto [id, value] : run->Settings)
                EXPECT_EQ(device::SetParam(NodeFind(run->Class), id, &value, sizeof value), 0);
            device::Presenter presenter;
            before = Now();
            Arm(failure, START);
            int32_t started = presenter.Start({.Driver = run->Class, .Shown = true}, picture_.Format());
            EXPECT_TRUE(FailureResults.count(started)) << "start answered " << started;
            Count(START, before, counts);
            before = Now();
            Arm(failure, PICTURES);
            if (started == ERR_NONE) {
                for (int32_t result : Pictures(presenter))
                    EXPECT_TRUE(FailureResults.count(result)) << "a picture answered " << result;
            }
            Count(PICTURES, before, counts);
            Disarm();
            presenter.Stop();
            // Memory is back: the driver starts and shows pictures as it does on a clean run.
            int32_t again = presenter.Start({.Driver = run->Class, .Shown = true}, picture_.Format());
            std::vector<int32_t> pictures = again == ERR_NONE ? Pictures(presenter) : std::vector<int32_t>{};
            if (failure.N == 0) {
                cleanStart_ = again;
                cleanPictures_ = pictures;
            } else {
                EXPECT_EQ(again, cleanStart_);
                EXPECT_EQ(pictures, cleanPictures_);
            }
            presenter.Stop();
        } else {
            ADD_FAILURE() << run->Name << " did not register";
        }
        device::ClearMediaPath();
        UnregisterPlugin();
        EXPECT_EQ(Held(), Holdings{}) << Text(Held());
        EXPECT_EQ(device::Memory().BadFrees, 0u);
        EXPECT_EQ(device::DirectDrawBadReleases(), 0);
        ++runs_;
    }

    // Every allocation of the phases counted, failing in turn once and from then on.
    void Sweep(const DriverRun* run, std::initializer_list<Phase> phases)
    {
        Counts counts = {};
        Run(run, {}, &counts);
        if (HasFailure())
            return;
        for (Phase phase : phases) {
                printf("%s %s:", run ? run->Name.c_str() : "-", PhaseNames[phase]);
                for (size_t k = 0; k < std::size(Kinds); ++k) printf(" %s=%zu", KindNames[k], counts[phase][k]);
                printf("\n");
            }
        for (Phase phase : phases)
            for (size_t k = 0; k < std::size(Kinds); ++k)
                for (int n = 1; n <= int(counts[phase][k]); ++n)
                    for (bool fromThenOn : {false, true}) {
                        Run(run, {phase, Kinds[k], n, fromThenOn});
                        if (HasFailure())
                            return; // the first failing allocation tells; the rest would repeat it
                    }
        for (Phase phase : phases)
            for (size_t k = 0; k < std::size(Kinds); ++k)
                sites_[k] += counts[phase][k];
    }

    I420Picture picture_{176, 144, 120};
    std::vector<std::string> classes_;
    int32_t cleanStart_ = ERR_NONE;     // the driver's start and pictures on the clean run
    std::vector<int32_t> cleanPictures_;
    int runs_ = 0;
    std::array<size_t, std::size(Kinds)> sites_ = {}; // allocations swept, by kind
};

TEST_P(AllocationSweep, EveryAllocationFailingOnceOrForGoodEndsInTheDocumentedResultAndLeavesNothing)
{
    RegisterPlugin(GetParam());
    classes_ = PluginClasses();
    std::vector<DriverRun> drivers = RegisteredDrivers();
    ASSERT_EQ(DLLUnRegister(), ERR_NONE);
    registered_ = false;

    Sweep(nullptr, {REGISTER});
    for (const DriverRun& run : drivers) {
        SCOPED_TRACE(run.Name);
        Sweep(&run, {START, PICTURES});
    }
    // The figures of the sweep, for the record.
    std::string kinds;
    size_t total = 0;
    for (size_t k = 0; k < std::size(Kinds); ++k) {
        total += sites_[k];
        kinds += " " + std::string(KindNames[k]) + " " + std::to_string(sites_[k]);
    }
    RecordProperty("allocations", int(total));
    RecordProperty("runs", runs_);
    std::printf("sweep %s: %zu allocations (%s) in %d runs\n", GetParam(), total, kinds.c_str() + 1, runs_);
}

INSTANTIATE_TEST_SUITE_P(Profiles, AllocationSweep, testing::ValuesIn(ProfileNames()),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
