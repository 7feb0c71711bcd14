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

// A header followed by the red, green and blue masks (BI_BITFIELDS, 16 or 32 bits per pixel)
// or, for 8 bits per pixel, biClrUsed palette entries (0: 256) 0x00RRGGBB; a caller passing a
// palette provides the room for it beyond these three words.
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
    CLR_INVALID = 0xFFFFFFFF,
    // DrawTextW formats
    DT_LEFT = 0x00,
    DT_CENTER = 0x01,
    DT_RIGHT = 0x02,
    DT_VCENTER = 0x04, // with DT_SINGLELINE
    DT_BOTTOM = 0x08,  // with DT_SINGLELINE
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    // LOGFONTW
    FW_NORMAL = 400,
    FW_BOLD = 700,
    DEFAULT_CHARSET = 1,
    DEFAULT_QUALITY = 0,
};

// GetDeviceCaps(RASTERCAPS) bits.
enum : int32_t {
    RC_BITBLT = 0x0001,
    RC_BITMAP64 = 0x0008,
    RC_DI_BITMAP = 0x0080,
    RC_PALETTE = 0x0100,
    RC_DIBTODEV = 0x0200,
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

// Every call refuses (FALSE, 0 or null) a device context or object handle that is not live.
OVL_EXTERN_C {

// The screen's device context (window null, or a window: the whole screen); each one taken
// is given back with ReleaseDC.
HDC GetDC(HWND window);
int32_t ReleaseDC(HWND window, HDC dc); // 1, or 0 for anything but a context from GetDC
// A memory device context (dc null or any live context: compatible with the screen) with a
// 1 x 1 stock bitmap selected; deleted with DeleteDC.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc); // memory contexts only; what was selected into it is free again
// Selects a bitmap (memory contexts only, and into one context at a time), brush or font;
// the object of that kind selected before, or null when refused.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE for an object still selected into a context; stock objects stay (TRUE).
BOOL DeleteObject(HGDIOBJ object);
// The screen's HORZRES, VERTRES, BITSPIXEL, PLANES, NUMCOLORS (-1 above 8 bits) and
// RASTERCAPS, whichever context is asked; 0 for other indices.
int32_t GetDeviceCaps(HDC dc, int32_t index);

// A DIB section of 8, 16, 24 or 32 bits per pixel (BI_BITFIELDS: 16 or 32, with the masks
// of info), top-down when biHeight is negative; rows are padded to 32 bits and start zeroed.
// *bits gets its pixel memory (16-byte aligned), null on failure. dc may be null; section
// must be null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// A device-dependent bitmap (one plane) initialised from bits (may be null: zeroed), rows
// each padded to 16 bits. With the screen's bit count the pixels are in the screen's format
// (palette indices on a palettised screen); 16, 24 or 32 bits are RGB otherwise.
HBITMAP CreateBitmap(int32_t width, int32_t height, UINT planes, UINT bitCount, const void* bits);
// Copies width x height pixels (SRCCOPY only), clipped to both contexts' surfaces and
// converted when their formats differ. TRUE also when nothing is left after clipping.
BOOL BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t srcX,
            int32_t srcY, DWORD rop);
COLORREF GetPixel(HDC dc, int32_t x, int32_t y); // CLR_INVALID outside the surface

HBRUSH CreateSolidBrush(COLORREF color);
// Clipped to the surface; a side given inverted (right < left) runs back from its start.
int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// The colour set before, or CLR_INVALID. The background colour fills each drawn line's cell.
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF SetTextColor(HDC dc, COLORREF color);
// A font of lfFaceName (device faces such as "GULIM" stand for a Korean-capable font),
// lfHeight (positive: the line height in pixels, the cell, as near as an em of whole pixels
// gives it, so a pixel off at some heights; negative: the em; 0: 16; at most 1024), lfWeight
// (600 and above: bold) and lfItalic (an italic face where there is one).
// Every quality draws without anti-aliasing; underline and strike-out are not drawn.
HFONT CreateFontIndirectW(const LOGFONTW* font);
// Draws text (count -1: up to its 0) into rect with the selected font and colours; the
// height of the drawn text (lines x line height, up to the first line that reaches past the
// rectangle's bottom unless DT_NOCLIP or DT_CALCRECT), or 0; an empty text is one line.
// Lines break at CR, LF, CR LF or LF CR (except with DT_SINGLELINE) and, with DT_WORDBREAK,
// at spaces and around East Asian characters; a word too long for the width keeps a line of
// its own. '&&' draws '&', a single '&' is not drawn and underlines the next character, a '&'
// that ends the text is drawn (DT_NOPREFIX: all drawn as written). Clipped to rect (unless
// DT_NOCLIP) and the surface. DT_CALCRECT draws nothing and sets rect's right and bottom to
// the text's extent.
int32_t DrawTextW(HDC dc, const tchar_t* text, int32_t count, RECT* rect, UINT format);

// Passes an escape to the display driver (screen contexts; see display.h): above 0 when it
// was carried out, 0 for an escape the driver does not know, below 0 when it was refused.
int32_t ExtEscape(HDC dc, int32_t escape, int32_t inSize, const char* in, int32_t outSize, char* out);

} // extern "C"
