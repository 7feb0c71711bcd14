// The one memory access the plug-in makes to an address it cannot be sure is memory, with
// the access fault that memory which is not there raises caught, as the platform's
// structured fault handling catches it on the device.
#pragma once

#include "../host/types.h"

OVL_EXTERN_C {

// Inverts every bit of the 32-bit word at address. TRUE when it was inverted; FALSE when
// touching it faulted, and then nothing was written.
BOOL GuardedInvertWord(void* address);

} // extern "C"
