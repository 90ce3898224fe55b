/*
 * Takes a picture from a device bitmap into a section whose pixels can be reached directly, and
 * draws it from there. Create fills m_bmi, and both the copy and the drawing pass that same
 * header, so header, size and pixel pointers must change together. CreateFromDDB sizes a new
 * section before copying, while CopyFromDDB alone refills the existing one.
 */
#include "image/dib.h"

#include <cstring>

bool DIB::Create(LONG nWidth, LONG nHeight) {
    Destroy();
    BITMAPINFOHEADER& h = m_bmi.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = nWidth;
    h.biHeight = nHeight;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    // Computed without overflow; a size too large for 32 bits is refused by the section anyway.
    h.biSizeImage =
        DWORD(std::uint64_t(std::int64_t(nWidth)) * std::uint64_t(std::int64_t(nHeight)) * 4);
    void* pBits = nullptr;
    {
        ScreenDC hDC;
        m_hBitmap = CreateDIBSection(hDC, &m_bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    }
    // m_bmi is already filled in by now, so a refused size goes through Destroy to zero it again.
    if (!m_hBitmap) {
        Destroy();
        return false;
    }
    m_pBits = static_cast<std::uint32_t*>(pBits);
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    return true;
}

bool DIB::CreateFromDDB(const HBITMAP& hBitmap) {
    BITMAP bm;
    if (GetObject(hBitmap, sizeof bm, &bm) == 0) {
        return false;
    }
    if (!Create(bm.bmWidth, bm.bmHeight)) {
        return false;
    }
    CopyFromDDB(hBitmap);
    return true;
}

void DIB::CopyFromDDB(const HBITMAP& hBitmap) {
    if (!m_hBitmap) {
        return;
    }
    ScreenDC hDC;
    GetDIBits(hDC, hBitmap, 0, UINT(m_nHeight), m_pBits, &m_bmi, DIB_RGB_COLORS);
    // CopyBitmapAlpha drops the section's old opacity even when it returns null, so storing its
    // result keeps m_pAlpha from pointing at freed memory.
    m_pAlpha = CopyBitmapAlpha(hBitmap, m_hBitmap);
}

bool DIB::Destroy() {
    if (m_hBitmap) {
        DeleteObject(m_hBitmap);
    }
    m_pBits = nullptr;
    m_pAlpha = nullptr;
    m_nWidth = 0;
    m_nHeight = 0;
    std::memset(&m_bmi, 0, sizeof m_bmi);
    return true;
}

int DIB::Draw(HDC hDC, int x, int y) const {
    if (m_pAlpha != nullptr) {
        return SetDIBitsAlphaToDevice(hDC, x, y, DWORD(m_nWidth), DWORD(m_nHeight), 0, 0, 0,
                                      UINT(m_nHeight), m_pBits, m_pAlpha, &m_bmi, DIB_RGB_COLORS);
    }
    return SetDIBitsToDevice(hDC, x, y, DWORD(m_nWidth), DWORD(m_nHeight), 0, 0, 0, UINT(m_nHeight),
                             m_pBits, &m_bmi, DIB_RGB_COLORS);
}
