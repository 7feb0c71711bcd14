// Physical memory's edges: blocks lie apart in physical memory, a range reaching past a block
// is not memory, a released block is gone, and a write into the part of a block's pages
// outside it (where its alignment keeps it from ending on a page end) is recorded when the
// block is released.
#include "plugin_fixture.h"

#include "device/hw/physmem.h"

namespace {

using namespace device::hw;

class PhysicalMemory : public ::testing::Test {
protected:
    void SetUp() override { device::Start(*device::FindProfile("default")); }
    void TearDown() override { device::Stop(); }
};

TEST_F(PhysicalMemory, BlocksLieAPageApartAndRangesStayInsideOneBlock)
{
    uint32_t a = PhysAllocate(1008, 16), b = PhysAllocate(1008, 16);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ((a + 1008) % PAGE_BYTES, 0u) << "a block ends on a page end where its alignment allows";
    EXPECT_GE(b, a + 1008 + PAGE_BYTES) << "an unused page between blocks";
    EXPECT_NE(PhysToVirt(a, 1008), nullptr);
    EXPECT_NE(PhysToVirt(a + 1007, 1), nullptr);
    EXPECT_EQ(PhysToVirt(a, 1009), nullptr);
    EXPECT_EQ(PhysToVirt(a + 1008, 1), nullptr);
    EXPECT_EQ(PhysToVirt(a - 1, 1), nullptr);
    EXPECT_TRUE(PhysAllocated(a, 1008));
    EXPECT_FALSE(PhysAllocated(a, 1009));
    uint8_t* p = PhysToVirt(a, 1008);
    EXPECT_EQ(VirtToPhys(p + 10), a + 10);
    EXPECT_EQ(VirtToPhys(p + 1008), 0u);
    PhysRelease(a);
    EXPECT_EQ(PhysToVirt(a, 1), nullptr) << "a released block is no memory";
    EXPECT_FALSE(PhysAllocated(a, 1));
    EXPECT_TRUE(device::Breaches().empty());
}

TEST_F(PhysicalMemory, AWriteBesideAPageAlignedBlockIsRecordedAtItsRelease)
{
    uint32_t a = PhysAllocate(100, PAGE_BYTES);
    ASSERT_EQ(a % PAGE_BYTES, 0u);
    uint8_t* p = PhysToVirt(a, 100);
    std::fill_n(p, 100, uint8_t(1)); // inside: nothing to say
    PhysRelease(a);
    EXPECT_TRUE(device::Breaches().empty());

    a = PhysAllocate(100, PAGE_BYTES);
    p = PhysToVirt(a, 100);
    volatile uint8_t* past = p + 100; // the same page: no fault, but seen
#if defined(__SANITIZE_ADDRESS__)
    // Poisoned: AddressSanitizer stops the write at once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(*past = 1, "use-after-poison");
#else
    *past = 1;
    device::CheckPhysicalMemoryEdges();
    EXPECT_EQ(device::Breaches(), std::vector<std::string>{"memory: a write beside a block of physical memory"});
    device::ClearBreaches();
    PhysRelease(a); // seen when released, too
    EXPECT_EQ(device::Breaches(), std::vector<std::string>{"memory: a write beside a block of physical memory"});
    device::ClearBreaches();
#endif
}

TEST_F(PhysicalMemory, AWriteToAReleasedBlockFaults)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uint32_t a = PhysAllocate(4096, 16);
    uint8_t* p = PhysToVirt(a, 4096);
    PhysRelease(a);
    EXPECT_DEATH(p[0] = 1, "");
}

} // namespace
