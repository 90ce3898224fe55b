// Device contexts: where pictures are drawn.
//
// A device context is either the screen (no pixels of its own, only the screen's depth) or a
// memory surface of 32-bit BGRX pixels, rows top-down, that the window layer hands to the
// window system. Drawing is clipped to the surface and to the clip rectangle. A surface of a
// translucent window also keeps each pixel's opacity (pAlpha, one byte a pixel): every drawing
// call makes the pixels it draws opaque, except a picture drawn with its own opacity.
#pragma once

#include "platform/gdi/types.h"

class Palette;

// How many bits of red, green and blue a device's pixel holds. All 0: those of the common
// format of the device's depth (8-8-8 at 24 bits or more, 5-5-5 at 15, 5-6-5 below).
struct ChannelBits {
    int nRed = 0;
    int nGreen = 0;
    int nBlue = 0;
    friend bool operator==(const ChannelBits&, const ChannelBits&) = default;
};

struct DeviceContext {
    std::uint32_t* pBits = nullptr;  // null for the screen
    LONG nWidth = 0;
    LONG nHeight = 0;
    LONG nStride = 0;  // in pixels
    POINT ptOrigin{};  // surface pixel (0,0) is logical point ptOrigin
    RECT rcClip{};     // in logical coordinates; drawing outside it is dropped
    int nBitsPixel = 32;
    ChannelBits channels{};
    Palette* pPalette = nullptr;  // selected in, not owned
    BYTE* pAlpha = nullptr;       // null on a surface whose pixels all show opaque
    LONG nAlphaStride = 0;        // in bytes
};
using HDC = DeviceContext*;

struct DesktopWindow;
using HDESKTOP = DesktopWindow*;

HDESKTOP GetDesktopWindow();
// A context for the screen: no pixels, the screen's bits per pixel. Release it with ReleaseDC.
HDC GetDC(HDESKTOP hWnd);
int ReleaseDC(HDESKTOP hWnd, HDC hDC);

// The screen's depth that GetDC reports, 32 unless the window layer or a test says otherwise.
// At 24 bits or more a device bitmap holds every colour; at 15 bits it holds what 5-5-5 can
// show, at any other depth below 24 what 5-6-5 can show.
void SetScreenBitsPerPixel(int nBitsPixel);
int GetScreenBitsPerPixel();

// The screen's format as the window layer reads it from the display at start: its depth and
// where red, green and blue stand in a pixel value. A device bitmap then holds the colours as
// that screen shows them: each channel's top bits, as many as its mask has (at most 8 count).
// Masks that are all 0 (a screen whose colours come from a colour map, which no mask
// describes) keep every colour.
void SetScreenFormat(int nBitsPixel, DWORD dwRedMask, DWORD dwGreenMask, DWORD dwBlueMask);
// The channels of the screen's pixels, never 0: those of its depth's common format unless
// SetScreenFormat gave masks.
ChannelBits GetScreenChannelBits();
// The channels a context's pixels hold, never 0.
ChannelBits ChannelBitsOf(int nBitsPixel, const ChannelBits& channels);

// A context over caller-owned 32-bit pixels (rows top-down), clip = the whole surface.
DeviceContext MakeMemoryDC(std::uint32_t* pBits, LONG nWidth, LONG nHeight, LONG nStride);

// The screen's context for one scope: taken on construction, released on destruction.
class ScreenDC {
public:
    ScreenDC() : m_hWnd(GetDesktopWindow()), m_hDC(GetDC(m_hWnd)) {}
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    ~ScreenDC() { ReleaseDC(m_hWnd, m_hDC); }
    operator HDC() const { return m_hDC; }

private:
    HDESKTOP m_hWnd;
    HDC m_hDC;
};
