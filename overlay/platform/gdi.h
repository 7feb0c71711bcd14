// The graphics device interface subset of Windows CE that the plug-in calls, declared by us:
// device contexts, bitmaps and DIB sections, brushes, fonts, text and display escapes.
#pragma once

#include "wince.h"

typedef struct GdiObject* HGDIOBJ;
typedef struct GdiObject* HBITMAP;
typedef struct GdiObject* HBRUSH;
typedef struct GdiObject* HFONT;
typedef struct DeviceContext* HDC;

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct BITMAPINFOHEADER {
    uint32_t biSize; // 40
    int32_t biWidth;
    int32_t biHeight; // negative: rows run top-down
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// A header followed by the red, green and blue masks (BI_BITFIELDS) or palette entries.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    uint32_t bmiColors[3];
};

struct LOGFONTW {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    tchar_t lfFaceName[32];
};
static_assert(sizeof(LOGFONTW) == 92);

enum : uint32_t {
    BI_RGB = 0,
    BI_BITFIELDS = 3,
    DIB_RGB_COLORS = 0,
    SRCCOPY = 0x00CC0020,
    DT_CENTER = 0x01,
    DT_WORDBREAK = 0x10,
    FW_BOLD = 700,
    DEFAULT_CHARSET = 1,
    DEFAULT_QUALITY = 0,
};

// GetDeviceCaps indices.
enum : int32_t {
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    NUMCOLORS = 24,
    RASTERCAPS = 38,
};

OVL_EXTERN_C {

HDC GetDC(HWND window); // null: the whole screen
int32_t ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc); // null: compatible with the screen
BOOL DeleteDC(HDC dc);
// Selects a bitmap, brush or font; the object of that kind selected before, or null.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int32_t GetDeviceCaps(HDC dc, int32_t index);

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// A device-dependent bitmap initialised from bits (rows of the screen's format, each padded
// to 16 bits).
HBITMAP CreateBitmap(int32_t width, int32_t height, UINT planes, UINT bitCount, const void* bits);
BOOL BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t srcX,
            int32_t srcY, DWORD rop);
COLORREF GetPixel(HDC dc, int32_t x, int32_t y);

HBRUSH CreateSolidBrush(COLORREF color);
int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF SetTextColor(HDC dc, COLORREF color);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// Draws text (count -1: up to its 0) into rect; the height of the drawn text, or 0.
int32_t DrawTextW(HDC dc, const tchar_t* text, int32_t count, RECT* rect, UINT format);

int32_t ExtEscape(HDC dc, int32_t escape, int32_t inSize, const char* in, int32_t outSize, char* out);

} // extern "C"
