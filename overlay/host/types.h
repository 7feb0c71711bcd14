// Basic types shared by the plug-in and its host: fixed-width words, wide characters as
// on the device (16 bits), handles, FourCC codes and the host's error codes.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __cplusplus
#define OVL_EXTERN_C extern "C"
#else
#define OVL_EXTERN_C
#endif

// Wide characters are 16-bit on the device, whatever the build machine's wchar_t is.
typedef char16_t tchar_t;

typedef int32_t BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t COLORREF; // 0x00BBGGRR

typedef struct Module* HMODULE;
typedef struct Window* HWND;

// Four ASCII characters in a 32-bit word, the first one in the lowest byte.
typedef uint32_t FourCC;
constexpr FourCC MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr FourCC MakeFourCC(const char (&s)[5]) { return MakeFourCC(s[0], s[1], s[2], s[3]); }

// Results: 0 for success or one of these.
enum : int32_t {
    ERR_NONE = 0,
    ERR_OUT_OF_MEMORY = -2,
    ERR_INVALID_PARAM = -4,
    ERR_DEVICE_ERROR = -5,
    ERR_NOT_SUPPORTED = -10,
    ERR_NOT_COMPATIBLE = -15,
};

// An ASCII letter in the other case; every other character as it is. Device names (files,
// libraries, fonts) and the tags of subtitle files fold only these.
template <typename Char> constexpr Char AsciiLower(Char c) { return c >= 'A' && c <= 'Z' ? Char(c + ('a' - 'A')) : c; }
template <typename Char> constexpr Char AsciiUpper(Char c) { return c >= 'a' && c <= 'z' ? Char(c - ('a' - 'A')) : c; }

// The host's time unit: 1/16384 second.
typedef int32_t Tick;
constexpr int32_t TICKS_PER_SECOND = 16384;

// Layout checks are real only where pointers are as wide as on the device.
#define OVL_POINTERS_32 (UINTPTR_MAX == 0xFFFFFFFFu)
