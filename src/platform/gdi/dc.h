// Device contexts: where pictures are drawn.
//
// A device context is either the screen (no pixels of its own, only the screen's depth) or a
// memory surface of 32-bit BGRX pixels, rows top-down, that the window layer hands to the
// window system. Drawing is clipped to the surface and to the clip rectangle.
#pragma once

#include "platform/gdi/types.h"

class Palette;

struct DeviceContext {
    std::uint32_t* pBits = nullptr;  // null for the screen
    LONG nWidth = 0;
    LONG nHeight = 0;
    LONG nStride = 0;  // in pixels
    POINT ptOrigin{};  // surface pixel (0,0) is logical point ptOrigin
    RECT rcClip{};     // in logical coordinates; drawing outside it is dropped
    int nBitsPixel = 32;
    Palette* pPalette = nullptr;  // selected in, not owned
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
