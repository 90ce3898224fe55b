// The region builder: runs of non-key pixels, bottom row first, in batches of MAX_RECTS.
#include "region/region_builder.h"

#include <cstddef>

#include "image/dib.h"

namespace {

ExtCreateRegionHook g_pfnExtCreateRegion = &ExtCreateRegion;

// The pixel value of a colour: its bytes in memory blue, green, red, 0.
std::uint32_t KeyOf(COLORREF crKey) {
    return (std::uint32_t(GetRValue(crKey)) << 16) | (std::uint32_t(GetGValue(crKey)) << 8) |
           std::uint32_t(GetBValue(crKey));
}

}  // namespace

ExtCreateRegionHook SetExtCreateRegionHook(ExtCreateRegionHook pfnHook) {
    ExtCreateRegionHook pfnOld = g_pfnExtCreateRegion;
    g_pfnExtCreateRegion = pfnHook != nullptr ? pfnHook : &ExtCreateRegion;
    return pfnOld;
}

void RegionBuffer::Init(LONG nWidth, LONG nHeight) {
    dwSize = sizeof(RGNDATAHEADER);
    iType = RDH_RECTANGLES;
    nCount = 0;
    nRgnSize = 0;
    rcBound = RECT{0, 0, nWidth, nHeight};
}

void FlushRegionBuffer(const RegionBuffer& buffer, HRGN& hAccumulated) {
    HRGN hBatch = g_pfnExtCreateRegion(nullptr, sizeof(RegionBuffer), &buffer);
    if (!hBatch) {
        return;
    }
    if (!hAccumulated) {
        hAccumulated = std::move(hBatch);
        return;
    }
    CombineRgn(hAccumulated, hAccumulated, hBatch, RGN_OR);
    DeleteObject(hBatch);
}

HRGN CreateRegionFromBits(const std::uint32_t* pBits, LONG nWidth, LONG nHeight, COLORREF crKey) {
    const std::uint32_t nKey = KeyOf(crKey);
    RegionBuffer buffer;
    buffer.Init(nWidth, nHeight);
    HRGN hRgn;
    for (LONG r = 0; r < nHeight; ++r) {
        if (nWidth <= 0) {
            break;  // no row yields anything, and no pixel is read
        }
        const LONG y = nHeight - 1 - r;
        const std::uint32_t* pRow = pBits + std::size_t(r) * std::size_t(nWidth);
        LONG x = 0;
        while (x < nWidth) {
            LONG j = x;
            while (j < nWidth && pRow[j] != nKey) {
                ++j;
            }
            if (j > x) {
                buffer.AddRect(x, y, j, y + 1);
                if (buffer.nCount == MAX_RECTS) {
                    FlushRegionBuffer(buffer, hRgn);
                    buffer.nCount = 0;
                }
            }
            if (j == nWidth) {
                break;
            }
            x = j + 1;  // the key pixel at j is passed over
        }
    }
    FlushRegionBuffer(buffer, hRgn);
    return hRgn;
}

HRGN CreateRegionFromDIB(const DIB& dib, COLORREF crKey) {
    if (dib.m_pBits == nullptr) {
        return CreateRegionFromBits(nullptr, 0, 0, crKey);
    }
    return CreateRegionFromBits(dib.m_pBits, dib.m_nWidth, dib.m_nHeight, crKey);
}
