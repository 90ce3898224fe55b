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

// The scans test eight pixels at a time while none of them ends the stretch, then go one by
// one through the block that does: still one pass over the row, every pixel compared with the
// key as a whole 32-bit value.
constexpr LONG kBlock = 8;

// The first column at or after x whose pixel equals the key; nWidth if none.
LONG FindKeyPixel(const std::uint32_t* pRow, LONG x, LONG nWidth, std::uint32_t nKey) {
    // Short stretches are common (a dithered picture): the first pixels one by one.
    for (LONG nEnd = nWidth - x > kBlock ? x + kBlock : nWidth; x < nEnd; ++x) {
        if (pRow[x] == nKey) {
            return x;
        }
    }
    while (nWidth - x >= kBlock) {
        bool bAny = false;
        for (LONG i = 0; i < kBlock; ++i) {
            bAny |= pRow[x + i] == nKey;
        }
        if (bAny) {
            break;
        }
        x += kBlock;
    }
    while (x < nWidth && pRow[x] != nKey) {
        ++x;
    }
    return x;
}

// The first column at or after x whose pixel differs from the key; nWidth if none.
LONG PassKeyPixels(const std::uint32_t* pRow, LONG x, LONG nWidth, std::uint32_t nKey) {
    for (LONG nEnd = nWidth - x > kBlock ? x + kBlock : nWidth; x < nEnd; ++x) {
        if (pRow[x] != nKey) {
            return x;
        }
    }
    while (nWidth - x >= kBlock) {
        std::uint32_t nDiff = 0;
        for (LONG i = 0; i < kBlock; ++i) {
            nDiff |= pRow[x + i] ^ nKey;
        }
        if (nDiff != 0) {
            break;
        }
        x += kBlock;
    }
    while (x < nWidth && pRow[x] == nKey) {
        ++x;
    }
    return x;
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
        // The runs and their order are those of the steps (j the first key pixel at or after
        // x, the key pixel at j passed over); a stretch of key pixels is passed over in one go.
        LONG x = PassKeyPixels(pRow, 0, nWidth, nKey);
        while (x < nWidth) {
            LONG j = FindKeyPixel(pRow, x, nWidth, nKey);
            buffer.AddRect(x, y, j, y + 1);
            if (buffer.nCount == MAX_RECTS) {
                FlushRegionBuffer(buffer, hRgn);
                buffer.nCount = 0;
            }
            x = PassKeyPixels(pRow, j, nWidth, nKey);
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
