// The guarded word access: the platform catches the access fault of an address that is not
// memory and lets the caller go on. Here the fault is a signal (SIGSEGV, or SIGBUS for memory
// that is mapped but cannot be reached), taken by a handler that is installed only around
// the one access and jumps back out of it.
#include "../../overlay/platform/guarded.h"

#include <atomic>
#include <csetjmp>
#include <csignal>

// Under a memory checker the access that faults is the one meant to: it is not reported.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define VALGRIND_DISABLE_ERROR_REPORTING
#define VALGRIND_ENABLE_ERROR_REPORTING
#endif

namespace {

// Set on the thread making a guarded access while it makes it: a fault on any other thread,
// or outside the access, is not the guard's. Initial-exec, so that the handler reading it
// never makes the C library allocate the thread's copy.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* ActiveGuard = nullptr;

// The handlers the guard stands in for while it is installed. The device makes guarded
// accesses from one thread at a time, as the plug-in runs on one.
struct sigaction PreviousSegv, PreviousBus;

void OnFault(int signal, siginfo_t*, void*)
{
    if (sigjmp_buf* guard = ActiveGuard) {
        ActiveGuard = nullptr;
        siglongjmp(*guard, 1);
    }
    // Not a fault of the guarded access: give the signal back to whoever had it before; the
    // faulting instruction runs again and faults into that handler.
    sigaction(signal, signal == SIGBUS ? &PreviousBus : &PreviousSegv, nullptr);
}

} // namespace

// The access itself is not checked by AddressSanitizer either: like the device's, it may
// touch any memory (the bytes beside a block of physical memory among them) and leaves it as
// it was; a fault is what it is there to catch.
extern "C" __attribute__((no_sanitize("address"))) BOOL GuardedInvertWord(void* address)
{
    if (!address)
        return 0;
    struct sigaction onFault = {};
    onFault.sa_sigaction = OnFault;
    onFault.sa_flags = SA_SIGINFO;
    sigemptyset(&onFault.sa_mask);
    sigaction(SIGSEGV, &onFault, &PreviousSegv);
    sigaction(SIGBUS, &onFault, &PreviousBus);

    volatile BOOL inverted = 0;
    sigjmp_buf guard;
    // The signal mask is saved, so that the jump out of the handler unblocks the signal again.
    if (sigsetjmp(guard, 1) == 0) {
        ActiveGuard = &guard;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // Read whole before anything is written: a fault then leaves the memory as it was.
        VALGRIND_DISABLE_ERROR_REPORTING;
        // Byte by byte, so that no checked copy stands in for the access.
        volatile uint8_t* bytes = static_cast<volatile uint8_t*>(address);
        uint8_t word[4];
        for (int i = 0; i < 4; ++i)
            word[i] = uint8_t(~bytes[i]);
        for (int i = 0; i < 4; ++i)
            bytes[i] = word[i];
        std::atomic_signal_fence(std::memory_order_seq_cst);
        ActiveGuard = nullptr;
        inverted = 1;
    }
    VALGRIND_ENABLE_ERROR_REPORTING;
    sigaction(SIGBUS, &PreviousBus, nullptr);
    sigaction(SIGSEGV, &PreviousSegv, nullptr);
    return inverted;
}
