// Switching the emulated handheld on and off, and the call log every part writes to.
#include "internal.h"

#include <stdexcept>

namespace device {
namespace {

const Profile* Running = nullptr;

// The call log: a ring of lines whose strings keep their buffers, so that a device logging
// as it plays allocates nothing once the slots have held lines of that length (each starts
// with room for most lines). The list CallLog returns is made on the first call after a
// Start and from then on kept in step.
constexpr size_t LOG_SLOTS = 2 * CALL_LOG_KEPT;
constexpr size_t SLOT_CHARS = 96;
std::vector<std::string> Slots;
size_t FirstLine = 0, Lines = 0;
std::vector<std::string> Calls;
bool CallsKept = false;

const std::string& Line(size_t i) { return Slots[(FirstLine + i) % LOG_SLOTS]; }

using ResetFn = void (*)(const Profile&);
// Memory first: every later part may allocate; the panel's frame memory comes from the
// physical memory arena; modules last, as installing libraries may use all the rest.
// The free-running scan reads physical memory, so it stops before anything is dropped; the
// LCD controller sets up the panel's frame memory the way its profile has it.
const ResetFn ResetHooks[] = {
    StopScanning, ResetMemory, ResetPhysicalMemory, ResetPanel, ResetLcd, ResetRawFrameBuffer, ResetGameApi, ResetGdi, ResetWindows, ResetStreams, ResetRegistry, ResetPlayNodes, ResetPlatform, ResetClock, ResetModules,
    ResetTelevision,
    ResetDirectDraw,
};

} // namespace

void Start(const Profile& profile)
{
    FirstLine = Lines = 0;
    Calls.clear();
    CallsKept = false;
    ClearBreaches();
    Running = &profile;
    for (ResetFn reset : ResetHooks)
        reset(profile);
}

void Stop()
{
    // The default profile keeps the host callable (as on a device without extras) after a stop.
    Start(*FindProfile("default"));
}

const Profile& Current()
{
    if (!Running)
        Start(*FindProfile("default"));
    return *Running;
}

const std::vector<std::string>& CallLog()
{
    if (!CallsKept) {
        Calls.clear();
        for (size_t i = 0; i < Lines; ++i)
            Calls.push_back(Line(i));
        CallsKept = true;
    }
    return Calls;
}
void Log(std::string_view line)
{
    if (Slots.empty()) {
        Slots.resize(LOG_SLOTS);
        for (std::string& slot : Slots)
            slot.reserve(SLOT_CHARS);
    }
    // The oldest half goes at once, so that each line costs the same however long the
    // device runs.
    if (Lines + 1 >= LOG_SLOTS) {
        const size_t drop = Lines - CALL_LOG_KEPT;
        FirstLine = (FirstLine + drop) % LOG_SLOTS;
        Lines -= drop;
        if (CallsKept)
            Calls.erase(Calls.begin(), Calls.begin() + ptrdiff_t(drop));
    }
    Slots[(FirstLine + Lines) % LOG_SLOTS].assign(line);
    ++Lines;
    if (CallsKept)
        Calls.emplace_back(line);
}
bool Logged(std::string_view prefix)
{
    for (size_t i = 0; i < Lines; ++i)
        if (std::string_view(Line(i)).starts_with(prefix))
            return true;
    return false;
}

} // namespace device
