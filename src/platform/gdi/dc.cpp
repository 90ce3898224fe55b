#include "platform/gdi/dc.h"

#include <atomic>

struct DesktopWindow {};

namespace {

DesktopWindow g_desktop;
std::atomic<int> g_nScreenBitsPerPixel{32};

}  // namespace

HDESKTOP GetDesktopWindow() {
    return &g_desktop;
}

HDC GetDC(HDESKTOP /*hWnd*/) {
    auto* pDC = new DeviceContext();
    pDC->nBitsPixel = GetScreenBitsPerPixel();
    return pDC;
}

int ReleaseDC(HDESKTOP /*hWnd*/, HDC hDC) {
    if (hDC == nullptr) {
        return 0;
    }
    delete hDC;
    return 1;
}

void SetScreenBitsPerPixel(int nBitsPixel) {
    g_nScreenBitsPerPixel.store(nBitsPixel);
}

int GetScreenBitsPerPixel() {
    return g_nScreenBitsPerPixel.load();
}

DeviceContext MakeMemoryDC(std::uint32_t* pBits, LONG nWidth, LONG nHeight, LONG nStride) {
    DeviceContext dc;
    dc.pBits = pBits;
    dc.nWidth = nWidth;
    dc.nHeight = nHeight;
    dc.nStride = nStride;
    dc.rcClip = RECT{0, 0, nWidth, nHeight};
    dc.nBitsPixel = 32;
    return dc;
}
