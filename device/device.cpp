// Switching the emulated handheld on and off, and the call log every part writes to.
#include "internal.h"

#include <stdexcept>

namespace device {
namespace {

const Profile* Running = nullptr;
std::vector<std::string> Calls;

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
    Calls.clear();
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

const std::vector<std::string>& CallLog() { return Calls; }
void Log(std::string line)
{
    // The oldest half goes at once, so that each line costs the same however long the
    // device runs.
    if (Calls.size() + 1 >= 2 * CALL_LOG_KEPT)
        Calls.erase(Calls.begin(), Calls.begin() + ptrdiff_t(Calls.size() - CALL_LOG_KEPT));
    Calls.push_back(std::move(line));
}
bool Logged(std::string_view prefix)
{
    for (const std::string& c : Calls)
        if (std::string_view(c).starts_with(prefix))
            return true;
    return false;
}

} // namespace device
