// Keys one colour out of a 32-bit image: the region of every pixel of another colour.
//
// Each row is cut into maximal runs of non-key pixels, one rectangle per run, bottom row first;
// the rectangles reach ExtCreateRegion in batches of MAX_RECTS and are joined by union.
#pragma once

#include <cstdint>

#include "platform/gdi/region.h"

class DIB;

inline constexpr DWORD MAX_RECTS = 2000;

// One batch, laid out byte for byte as a region record.
struct RegionBuffer {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
    RECT rects[MAX_RECTS];

    void Init(LONG nWidth, LONG nHeight);
    // Stores one rectangle in slot nCount; the caller never lets nCount pass MAX_RECTS.
    void AddRect(LONG left, LONG top, LONG right, LONG bottom) {
        rects[nCount++] = RECT{left, top, right, bottom};
    }
};
static_assert(sizeof(RegionBuffer) == 32 + 16 * MAX_RECTS);

// Makes a region of the whole buffer (all 32,032 bytes) and joins it into hAccumulated.
void FlushRegionBuffer(const RegionBuffer& buffer, HRGN& hAccumulated);

// pBits: nWidth x nHeight pixels, memory row 0 the bottom row. No pixel is read when either
// side is 0 or negative.
// A test seam: the function FlushRegionBuffer hands each batch to (ExtCreateRegion unless
// replaced). Null restores ExtCreateRegion; the previous hook is returned.
using ExtCreateRegionHook = HRGN (*)(const void* pXform, DWORD nCount, const void* pData);
ExtCreateRegionHook SetExtCreateRegionHook(ExtCreateRegionHook pfnHook);

HRGN CreateRegionFromBits(const std::uint32_t* pBits, LONG nWidth, LONG nHeight, COLORREF crKey);
HRGN CreateRegionFromDIB(const DIB& dib, COLORREF crKey);
