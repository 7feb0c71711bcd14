// The plug-in's entry points: the library entry, DLLRegister and DLLUnRegister, and the
// order in which display drivers and the subtitle node are probed, registered and withdrawn.
#include "drivers/drivers.h"
#include "host/services.h"
#include "platform/wince.h"
#include "subtitle/subtitle.h"

#define OVL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t PLATFORM_GAME_API_FIRST = 2;

// Registering again before unregistering would make every driver's and the node's objects a
// second time over the first ones; the classes are already there, so it does nothing.
constinit bool Registered = false;

typedef void (*StepFn)();

// The Game API and the raw frame buffer exclude each other: each skips itself when the other
// is already registered, so the platform decides by choosing which runs first. A null step
// is a driver this build does not have.
constexpr StepFn GameApiStep = GAPIRegister;
constexpr StepFn RawStep = RawRegister;

void RegisterGameApiOrRaw()
{
    bool gameApiFirst = QueryPlatform(QP_TYPE) == PLATFORM_GAME_API_FIRST;
    const StepFn order[] = {gameApiFirst ? GameApiStep : RawStep, gameApiFirst ? RawStep : GameApiStep};
    for (StepFn step : order)
        if (step)
            step();
}

// Each driver probes its path and registers itself only when the path is present; results
// are deliberately ignored. The subtitle node is always last: the drivers find it at Init.
const StepFn RegisterOrder[] = {
    DirectDrawRegister,
    FrameBufferRegister,
    RegisterGameApiOrRaw,
    GDIRegister,
    TVRegister,
    XScaleRegister,
    SubtitleRegister,
};

// Every record is withdrawn, registered or not; the subtitle node goes last (in
// DLLUnRegister), after every driver that could still call it.
const StepFn UnRegisterOrder[] = {
    DirectDrawUnRegister,
    RawUnRegister,
    FrameBufferUnRegister,
    GAPIUnRegister,
    GDIUnRegister,
    TVUnRegister,
    XScaleUnRegister,
};

} // namespace

// The library entry: the loader calls it on attach and detach. Per-thread notifications are
// of no use to the plug-in, which keeps no per-thread state.
extern "C" BOOL DllMain(HMODULE module, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(module);
    return 1;
}

OVL_EXPORT int32_t DLLRegister(int32_t version)
{
    if (version != HOST_VERSION)
        return ERR_NOT_COMPATIBLE;
    if (Registered)
        return ERR_NONE;
    for (StepFn step : RegisterOrder)
        step();
    Registered = true;
    return ERR_NONE;
}

OVL_EXPORT int32_t DLLUnRegister()
{
    Registered = false;
    for (StepFn step : UnRegisterOrder)
        step();
    // The subtitle node goes last; its result is the entry point's.
    return SubtitleUnRegister();
}
