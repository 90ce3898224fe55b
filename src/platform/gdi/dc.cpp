/*
 * Keeps one process-wide screen format, a depth and the bits of each colour channel, and makes
 * device contexts. The setters replace depth and channels together under one lock; channels of all
 * 0 mean none were given, and ChannelBitsOf then derives them from the depth. GetDC copies the
 * format as it stands, so a later change does not reach contexts already handed out.
 */
#include "platform/gdi/dc.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>

struct DesktopWindow {};

namespace {

DesktopWindow g_desktop;
std::atomic<int> g_nScreenBitsPerPixel{32};
// All 0 unless the screen's masks were given.
std::mutex g_channelsLock;
ChannelBits g_screenChannels;

// Counts the set bits wherever they stand: 0xF800 gives 5, a ten-bit mask is capped at 8.
int MaskBits(DWORD dwMask) {
    return std::min(8, std::popcount(dwMask));
}

}  // namespace

HDESKTOP GetDesktopWindow() {
    return &g_desktop;
}

HDC GetDC(HDESKTOP /*hWnd*/) {
    auto* pDC = new DeviceContext();
    pDC->nBitsPixel = GetScreenBitsPerPixel();
    pDC->channels = GetScreenChannelBits();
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
    std::lock_guard<std::mutex> lock(g_channelsLock);
    g_nScreenBitsPerPixel.store(nBitsPixel);
    g_screenChannels = ChannelBits{};
}

void SetScreenFormat(int nBitsPixel, DWORD dwRedMask, DWORD dwGreenMask, DWORD dwBlueMask) {
    std::lock_guard<std::mutex> lock(g_channelsLock);
    g_nScreenBitsPerPixel.store(nBitsPixel);
    if ((dwRedMask | dwGreenMask | dwBlueMask) == 0) {
        // Stored as 8-8-8 because all 0 would make ChannelBitsOf fall back on the depth, giving
        // 5-6-5 on an 8-bit screen.
        g_screenChannels = ChannelBits{8, 8, 8};
    } else {
        g_screenChannels =
            ChannelBits{MaskBits(dwRedMask), MaskBits(dwGreenMask), MaskBits(dwBlueMask)};
    }
}

ChannelBits GetScreenChannelBits() {
    std::lock_guard<std::mutex> lock(g_channelsLock);
    return ChannelBitsOf(g_nScreenBitsPerPixel.load(), g_screenChannels);
}

ChannelBits ChannelBitsOf(int nBitsPixel, const ChannelBits& channels) {
    if (channels != ChannelBits{}) {
        return channels;
    }
    if (nBitsPixel >= 24) {
        return ChannelBits{8, 8, 8};
    }
    return nBitsPixel == 15 ? ChannelBits{5, 5, 5} : ChannelBits{5, 6, 5};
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
