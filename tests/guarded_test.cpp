// The guarded word access: a word of memory is inverted, an address that is not memory (or
// cannot be written) faults without harm, and the process's own fault handling is as it was.
#include <gtest/gtest.h>

#include "overlay/platform/guarded.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

size_t PageSize() { return size_t(sysconf(_SC_PAGESIZE)); }

// Two pages of 0x5A bytes, the first writable, the second with the protection given.
struct Pages {
    explicit Pages(int second)
    {
        void* p = mmap(nullptr, 2 * PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Memory = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (!Memory)
            return;
        std::memset(Memory, 0x5A, 2 * PageSize());
        mprotect(Memory + PageSize(), PageSize(), second);
    }
    ~Pages()
    {
        if (Memory)
            munmap(Memory, 2 * PageSize());
    }
    uint8_t* Memory;
};

void OwnHandler(int) {}

TEST(GuardedAccess, InvertsMemoryAndSurvivesAddressesThatAreNot)
{
    struct Case {
        const char* What;
        int Protection;   // of the second page
        ptrdiff_t Offset; // of the word from the second page's start
        bool Inverted;
    };
    const Case cases[] = {
        {"writable word", PROT_READ | PROT_WRITE, 64, true},
        {"word at an odd address", PROT_READ | PROT_WRITE, 65, true},
        {"no access", PROT_NONE, 64, false},
        {"read-only", PROT_READ, 64, false},
        {"word running into a page without access", PROT_NONE, -2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Pages pages(c.Protection);
        ASSERT_NE(pages.Memory, nullptr);
        uint8_t* at = pages.Memory + PageSize() + c.Offset;
        EXPECT_EQ(GuardedInvertWord(at), c.Inverted ? 1 : 0);
        // What can be read afterwards is as it was, or inverted.
        bool readable = c.Protection != PROT_NONE;
        uint8_t expect = c.Inverted ? 0xA5 : 0x5A;
        for (ptrdiff_t i = -1; i < 5; ++i) {
            if (readable || c.Offset + i < 0) {
                EXPECT_EQ(at[i], i >= 0 && i < 4 ? expect : 0x5A) << i;
            }
        }
        if (c.Inverted) {
            EXPECT_EQ(GuardedInvertWord(at), 1);
            EXPECT_EQ(at[0], 0x5A) << "inverted back";
        }
    }
    EXPECT_EQ(GuardedInvertWord(nullptr), 0);
}

TEST(GuardedAccess, LeavesTheProcesssHandlersAndSignalMaskAsTheyWere)
{
    struct sigaction own = {}, before = {};
    own.sa_handler = OwnHandler;
    sigemptyset(&own.sa_mask);
    sigaction(SIGSEGV, &own, &before);
    struct sigaction beforeBus = {};
    sigaction(SIGBUS, &own, &beforeBus);

    Pages pages(PROT_NONE);
    ASSERT_NE(pages.Memory, nullptr);
    EXPECT_EQ(GuardedInvertWord(pages.Memory + PageSize()), 0);
    EXPECT_EQ(GuardedInvertWord(pages.Memory + PageSize()), 0) << "a second fault is caught as well";

    struct sigaction now = {};
    sigaction(SIGSEGV, nullptr, &now);
    EXPECT_EQ(now.sa_handler, OwnHandler);
    sigaction(SIGBUS, nullptr, &now);
    EXPECT_EQ(now.sa_handler, OwnHandler);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGSEGV)) << "the jump out of the handler unblocked it";

    sigaction(SIGSEGV, &before, nullptr);
    sigaction(SIGBUS, &beforeBus, nullptr);
}

} // namespace
