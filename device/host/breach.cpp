// The device's record of breaches: what a driver did that the real hardware or libraries
// would refuse or be harmed by. Kept apart from the call log, which only the newest lines
// survive in and which nothing checks: a breach is kept until the tests or the player read it.
#include "../control/device.h"

#include <algorithm>
#include <mutex>

namespace device {
namespace {

std::mutex Lock; // the free-running scan records from a thread of its own
std::vector<std::string> Seen;

} // namespace

void Breach(const char* what)
{
    std::lock_guard<std::mutex> hold(Lock);
    // Each distinct breach once: one repeated every frame must not grow without bound.
    if (std::find(Seen.begin(), Seen.end(), what) == Seen.end())
        Seen.emplace_back(what);
}

std::vector<std::string> Breaches()
{
    std::lock_guard<std::mutex> hold(Lock);
    return Seen;
}

void ClearBreaches()
{
    std::lock_guard<std::mutex> hold(Lock);
    Seen.clear();
}

} // namespace device
