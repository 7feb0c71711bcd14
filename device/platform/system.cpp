// System metrics and the little of the window manager the plug-in touches: the screen's
// size, and the shell's taskbar, which can be found and shown. Calls are logged.
#include "../../overlay/platform/wince.h"
#include "../hw/panel.h"
#include "../internal.h"

#include <string>

namespace device {
namespace {

// The taskbar's handle is a token, never a pointer: window records belong to the host.
const HWND Taskbar = reinterpret_cast<HWND>(uintptr_t(0x7A5B0010));
bool TaskbarVisible = true;

std::string Narrow(const tchar_t* s)
{
    if (!s)
        return "(null)";
    std::string out;
    for (; *s; ++s)
        out += *s >= 0x20 && *s < 0x7F ? char(*s) : '?';
    return out;
}

bool Equal(const tchar_t* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (*a != tchar_t(static_cast<unsigned char>(*b)))
            return false;
    return *a == 0 && *b == 0;
}

} // namespace

void ResetWindows(const Profile&) { TaskbarVisible = true; }

} // namespace device

using namespace device;

extern "C" int32_t GetSystemMetrics(int32_t index)
{
    hw::DesktopView d = hw::Desktop();
    switch (index) {
    case SM_CXSCREEN: return d.Width;
    case SM_CYSCREEN: return d.Height;
    default: return 0;
    }
}

extern "C" HWND FindWindowW(const tchar_t* className, const tchar_t* windowName)
{
    Log("FindWindowW " + Narrow(className) + " " + Narrow(windowName));
    if (className && Equal(className, "HHTaskbar") && (!windowName || !*windowName))
        return Taskbar;
    return nullptr;
}

extern "C" BOOL ShowWindow(HWND window, int32_t command)
{
    if (window != Taskbar) {
        Log("ShowWindow unknown " + std::to_string(command));
        return 0;
    }
    Log("ShowWindow HHTaskbar " + std::to_string(command));
    bool was = TaskbarVisible;
    TaskbarVisible = command != SW_HIDE;
    return was;
}
