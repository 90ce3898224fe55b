// Fuzzes the bitmap reader: any bytes as a whole BMP file image, through the device bitmap
// and the 32-bit image into the region of every pixel but a key colour.
//
// The input's last byte chooses the screen's depth and the key: the colour of one pixel of the
// picture (so that something is keyed out), or the input's last four bytes as a colour. The
// reader sees the whole input, last byte included. Checked for every input: a device bitmap
// comes with a DIB of its size; the DIB's pixels have the fourth byte 0 and, on a shallow
// screen, only colours the screen can show; the region is in banded form and holds exactly
// the pixels that differ from the key.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/ddb.h"
#include "image/dib.h"
#include "picture_checks.h"
#include "platform/gdi/dc.h"
#include "region/region_builder.h"

namespace {

// Pictures larger than this are skipped: the reader allows 2^28 pixels, but every pixel costs
// instrumented work, and a picture of 65536 pixels already has room for several batches of
// the builder's 2000 runs. Sides beyond 32767 still reach the reader when the product is
// small (one side negative, or 40000 x 1); the refusal of larger pictures has its unit tests.
constexpr std::int64_t kMaxFuzzPixels = std::int64_t(1) << 16;

[[noreturn]] void Fail(const char* pWhat) {
    std::fprintf(stderr, "fuzz_bmp: %s\n", pWhat);
    std::abort();
}

std::int32_t ReadI32(const std::uint8_t* p) {
    std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                      (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    return std::int32_t(v);
}

COLORREF ColorOf(std::uint32_t nPixel) {
    return RGB(BYTE(nPixel >> 16), BYTE(nPixel >> 8), BYTE(nPixel));
}

// Every rectangle covers only non-key pixels inside the picture, and the rectangles (which do
// not overlap) add up to the number of non-key pixels: the region is exactly that set.
MASKORA_NO_COVERAGE void CheckRegion(const HRGN& hRgn, const DIB& dib, std::uint32_t nKey) {
    if (!hRgn || !IsRegionCanonical(hRgn)) {
        Fail("the region is missing or not in banded form");
    }
    std::uint64_t nArea = 0;
    for (const RECT& rc : GetRegionRects(hRgn)) {
        if (rc.left < 0 || rc.top < 0 || rc.right > dib.m_nWidth || rc.bottom > dib.m_nHeight) {
            Fail("a rectangle of the region lies outside the picture");
        }
        for (LONG y = rc.top; y < rc.bottom; ++y) {
            const std::uint32_t* pRow =
                dib.m_pBits + std::size_t(dib.m_nHeight - 1 - y) * std::size_t(dib.m_nWidth);
            for (LONG x = rc.left; x < rc.right; ++x) {
                if (pRow[x] == nKey) {
                    Fail("the region holds a key pixel");
                }
            }
        }
        nArea += std::uint64_t(rc.right - rc.left) * std::uint64_t(rc.bottom - rc.top);
    }
    const std::size_t nPixels = std::size_t(dib.m_nWidth) * std::size_t(dib.m_nHeight);
    std::uint64_t nOthers = 0;
    for (std::size_t i = 0; i < nPixels; ++i) {
        nOthers += dib.m_pBits[i] != nKey;
    }
    if (nArea != nOthers) {
        Fail("the region misses pixels that are not the key");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize >= 26) {
        std::int64_t nWidth = ReadI32(pData + 18);
        std::int64_t nHeight = ReadI32(pData + 22);
        if (nHeight < 0) {
            nHeight = -nHeight;
        }
        if (nWidth * nHeight > kMaxFuzzPixels) {
            return 0;
        }
    }
    const std::uint8_t nChoice = nSize > 0 ? pData[nSize - 1] : 0;
    static constexpr int kScreens[] = {32, 32, 24, 16, 15, 8};
    const int nScreenBits = kScreens[(nChoice >> 4) % std::size(kScreens)];
    SetScreenBitsPerPixel(nScreenBits);

    // The reader gets its own copy of exactly the input, so that a read past the end is seen.
    std::unique_ptr<BYTE[]> pFile(new BYTE[nSize > 0 ? nSize : 1]);
    if (nSize > 0) {
        std::memcpy(pFile.get(), pData, nSize);
    }
    DDB ddb;
    bool bRead = ddb.CreateFromMemory(pFile.get(), nSize);
    pFile.reset();
    if (!bRead) {
        if (ddb.m_hBitmap || ddb.m_hPalette) {
            Fail("a refused file left a bitmap or a palette");
        }
        return 0;
    }

    DIB dib;
    bool bDib = dib.CreateFromDDB(ddb.m_hBitmap);
    if (bDib != bool(ddb.m_hBitmap)) {
        Fail("the DIB was not made exactly when there is a device bitmap");
    }
    if (!bDib) {
        if (dib.m_pBits != nullptr || dib.m_nWidth != 0 || dib.m_nHeight != 0) {
            Fail("a failed CreateFromDDB left the DIB with an image");
        }
        HRGN hRgn = CreateRegionFromDIB(dib, 0);
        RECT rc;
        if (!hRgn || GetRgnBox(hRgn, &rc) != NULLREGION) {
            Fail("an empty DIB gives no empty region");
        }
        return 0;
    }
    const std::int64_t nAbsHeight =
        ddb.m_nHeight < 0 ? -std::int64_t(ddb.m_nHeight) : ddb.m_nHeight;
    if (dib.m_nWidth != ddb.m_nWidth || dib.m_nHeight != nAbsHeight || dib.m_pBits == nullptr) {
        Fail("the DIB's size is not the file's");
    }
    if (const char* pszFault = PixelFault(dib, nScreenBits)) {
        Fail(pszFault);
    }
    const std::size_t nPixels = std::size_t(dib.m_nWidth) * std::size_t(dib.m_nHeight);

    COLORREF crKey;
    if ((nChoice & 1) == 0) {
        std::size_t i = std::size_t(nChoice >> 1) * 2654435761u % nPixels;
        crKey = ColorOf(dib.m_pBits[i]);
    } else {
        crKey = nSize >= 4 ? COLORREF(ReadI32(pData + nSize - 4)) : 0;
    }
    // The colour's top byte plays no part.
    const std::uint32_t nKey = (std::uint32_t(GetRValue(crKey)) << 16) |
                               (std::uint32_t(GetGValue(crKey)) << 8) | GetBValue(crKey);
    CheckRegion(CreateRegionFromDIB(dib, crKey), dib, nKey);
    return 0;
}
