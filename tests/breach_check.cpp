// Every test fails on a breach the device recorded and the test did not expect: a test that
// provokes one on purpose checks it and clears it (device::ClearBreaches). The device keeps
// breaches until it is started again, so the common fixture looks before it stops the device
// (plugin_fixture.h); this listener covers every other test.
#include <gtest/gtest.h>

#include "device/control/device.h"

namespace {

class BreachCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { device::ClearBreaches(); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        device::CheckPhysicalMemoryEdges();
        for (const std::string& b : device::Breaches())
            ADD_FAILURE() << "device breach: " << b;
        device::ClearBreaches();
    }
};

const bool Installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new BreachCheck);
    return true;
}();

} // namespace
