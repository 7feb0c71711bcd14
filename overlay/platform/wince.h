// The Windows CE subset the plug-in calls, declared by us: modules, timing, windows, system
// metrics and code pages. Wide characters are 16-bit as on the device.
#pragma once

#include "../host/types.h"

typedef void* HANDLE;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;

enum : DWORD {
    DLL_PROCESS_DETACH = 0,
    DLL_PROCESS_ATTACH = 1,
    DLL_THREAD_ATTACH = 2,
    DLL_THREAD_DETACH = 3,
};

// The library entry every module may have; the loader calls it on attach and detach.
typedef BOOL (*DllEntryFn)(HMODULE module, DWORD reason, void* reserved);

enum : int32_t {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
};

enum : UINT {
    CP_ACP = 0,
    CP_OEMCP = 1,
    CP_UTF8 = 65001,
    MB_PRECOMPOSED = 0x1,
    MB_COMPOSITE = 0x2,
    MB_USEGLYPHCHARS = 0x4,
    MB_ERR_INVALID_CHARS = 0x8,
};

enum : int32_t {
    SW_HIDE = 0,
    SW_SHOW = 5,
    SW_SHOWNA = 8,
};

OVL_EXTERN_C {

HMODULE LoadLibraryW(const tchar_t* name);
BOOL FreeLibrary(HMODULE module);
// Stops thread attach and detach notifications to the module's entry.
BOOL DisableThreadLibraryCalls(HMODULE module);
// Looks up an export of a module by name; null when missing.
void* GetProcAddressW(HMODULE module, const tchar_t* name);
void Sleep(DWORD milliseconds);
DWORD GetTickCount();

// The window of a class (and title, when not null), or null. The shell's "HHTaskbar" is
// the only window of the emulated device.
HWND FindWindowW(const tchar_t* className, const tchar_t* windowName);
// Non-zero when the window was visible before.
BOOL ShowWindow(HWND window, int32_t command);
// SM_CXSCREEN, SM_CYSCREEN: the screen's size in pixels; 0 for other indices.
int32_t GetSystemMetrics(int32_t index);

UINT GetOEMCP();
// Converts length bytes of text (-1: up to and with its 0) in codePage (CP_ACP and CP_OEMCP:
// the device's code page) to wideLength wide characters; wideLength 0 asks for the count
// only. The count of wide characters, or 0 on bad arguments, an unknown code page or too
// small a buffer. Invalid or cut-off byte sequences become U+FFFD in UTF-8 and the code
// page's default character in the others ('?'; U+30FB in 932), a lead byte taking the next
// byte with it; or they fail the call (0) with MB_ERR_INVALID_CHARS.
int32_t MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int32_t length,
                            tchar_t* wide, int32_t wideLength);

} // extern "C"
