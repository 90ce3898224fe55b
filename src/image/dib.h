// A 32-bit image in a DIB section: rows of m_nWidth pixels without gaps, stored bottom-up.
//
// Either empty (no section, m_pBits null, 0 x 0, m_bmi all zero) or holding an image, where
// the pixel at column x of image row y (from the top) is m_pBits[(m_nHeight - 1 - y) * m_nWidth +
// x] and each pixel's bytes are blue, green, red, 0. m_pAlpha is null unless the picture came
// with pixels less than opaque (a PNG): then it holds one byte a pixel, laid out like m_pBits,
// each pixel's opacity, which Draw gives a surface that keeps opacity (a translucent window).
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap.h"

class DIB {
public:
    DIB() = default;
    DIB(const DIB&) = delete;
    DIB& operator=(const DIB&) = delete;
    virtual ~DIB() { Destroy(); }

    bool Create(LONG nWidth, LONG nHeight);
    bool CreateFromDDB(const HBITMAP& hBitmap);
    void CopyFromDDB(const HBITMAP& hBitmap);
    bool Destroy();
    int Draw(HDC hDC, int x, int y) const;

    std::uint32_t* m_pBits = nullptr;
    const BYTE* m_pAlpha = nullptr;  // belongs to the section, like m_pBits
    LONG m_nWidth = 0;
    LONG m_nHeight = 0;
    BITMAPINFO m_bmi{};
    HBITMAP m_hBitmap;
};
