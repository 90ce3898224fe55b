// Fuzzes the PNG reader: any bytes as a whole file image, through the device bitmap and the
// 32-bit image into the region that a click on a transparent pixel makes.
//
// Inputs that begin with the PNG signature; the last byte chooses the screen's depth. Checked for
// every input: a refused file leaves no bitmap; a device bitmap comes with a DIB of the header's
// size; the DIB's pixels have the fourth byte 0 and, on a shallow screen, only colours the screen
// can show; every pixel below half alpha holds one key colour that no other pixel holds, an opaque
// picture has no opacity plane; the region of every pixel but the key is in banded form and holds
// exactly the pixels of half alpha or more.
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

// Pictures of more pixels are skipped: every pixel costs instrumented work, and with at most
// 2^16 pixels, one of them transparent, some colour of even a 5-6-5 screen is left for the key.
// The refusal of larger pictures has its unit tests.
constexpr std::uint64_t kMaxFuzzPixels = std::uint64_t(1) << 16;

[[noreturn]] void Fail(const char* pWhat) {
    std::fprintf(stderr, "fuzz_png: %s\n", pWhat);
    std::abort();
}

std::uint32_t ReadBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// The key (the colour of the pixels below half alpha) is held by them and by no other pixel;
// an opacity plane only where some pixel is less than opaque. Returns whether there is a key.
MASKORA_NO_COVERAGE bool CheckKey(const DIB& dib, std::uint32_t& nKey) {
    const std::size_t nPixels = std::size_t(dib.m_nWidth) * std::size_t(dib.m_nHeight);
    if (dib.m_pAlpha == nullptr) {
        return false;
    }
    bool bKey = false;
    bool bLessThanOpaque = false;
    for (std::size_t i = 0; i < nPixels; ++i) {
        bLessThanOpaque |= dib.m_pAlpha[i] != 255;
        if (dib.m_pAlpha[i] < 128) {
            if (!bKey) {
                nKey = dib.m_pBits[i];
                bKey = true;
            } else if (dib.m_pBits[i] != nKey) {
                Fail("two pixels below half alpha show different colours");
            }
        }
    }
    if (!bLessThanOpaque) {
        Fail("an opaque picture has an opacity plane");
    }
    if (bKey) {
        for (std::size_t i = 0; i < nPixels; ++i) {
            if (dib.m_pAlpha[i] >= 128 && dib.m_pBits[i] == nKey) {
                Fail("a pixel of half alpha or more shows the key colour");
            }
        }
    }
    return bKey;
}

// The region of every pixel but the key is exactly the pixels of half alpha or more.
MASKORA_NO_COVERAGE void CheckRegion(const HRGN& hRgn, const DIB& dib) {
    if (!hRgn || !IsRegionCanonical(hRgn)) {
        Fail("the region is missing or not in banded form");
    }
    std::uint64_t nArea = 0;
    for (const RECT& rc : GetRegionRects(hRgn)) {
        if (rc.left < 0 || rc.top < 0 || rc.right > dib.m_nWidth || rc.bottom > dib.m_nHeight) {
            Fail("a rectangle of the region lies outside the picture");
        }
        for (LONG y = rc.top; y < rc.bottom; ++y) {
            const BYTE* pRow =
                dib.m_pAlpha + std::size_t(dib.m_nHeight - 1 - y) * std::size_t(dib.m_nWidth);
            for (LONG x = rc.left; x < rc.right; ++x) {
                if (pRow[x] < 128) {
                    Fail("the region holds a pixel below half alpha");
                }
            }
        }
        nArea += std::uint64_t(rc.right - rc.left) * std::uint64_t(rc.bottom - rc.top);
    }
    const std::size_t nPixels = std::size_t(dib.m_nWidth) * std::size_t(dib.m_nHeight);
    std::uint64_t nShown = 0;
    for (std::size_t i = 0; i < nPixels; ++i) {
        nShown += dib.m_pAlpha[i] >= 128;
    }
    if (nArea != nShown) {
        Fail("the region misses pixels of half alpha or more");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    // Other files go to the BMP reader, which fuzz_bmp covers.
    if (!IsPngSignature(pData, nSize)) {
        return 0;
    }
    if (nSize >= 24 && std::uint64_t(ReadBE32(pData + 16)) * std::uint64_t(ReadBE32(pData + 20)) >
                           kMaxFuzzPixels) {
        return 0;
    }
    const std::uint8_t nChoice = nSize > 0 ? pData[nSize - 1] : 0;
    static constexpr int kScreens[] = {32, 32, 24, 16, 15, 8};
    const int nScreenBits = kScreens[nChoice % std::size(kScreens)];
    SetScreenBitsPerPixel(nScreenBits);

    // The reader gets its own copy of exactly the input, so that a read past the end is seen.
    std::unique_ptr<BYTE[]> pFile(new BYTE[nSize > 0 ? nSize : 1]);
    if (nSize > 0) {
        std::memcpy(pFile.get(), pData, nSize);
    }
    DDB ddb;
    const BitmapLoadResult result = ddb.CreateFromMemoryChecked(pFile.get(), nSize);
    pFile.reset();
    if (result.Ok() != bool(ddb.m_hBitmap)) {
        Fail("a bitmap exactly when the file is taken");
    }
    if (!result.Ok()) {
        if (ddb.m_hPalette) {
            Fail("a refused file left a palette");
        }
        return 0;
    }
    DIB dib;
    if (!dib.CreateFromDDB(ddb.m_hBitmap)) {
        Fail("no DIB from a device bitmap");
    }
    if (dib.m_nWidth != ddb.m_nWidth || dib.m_nHeight != ddb.m_nHeight || dib.m_pBits == nullptr) {
        Fail("the DIB's size is not the file's");
    }
    if (const char* pszFault = PixelFault(dib, nScreenBits)) {
        Fail(pszFault);
    }
    std::uint32_t nKey = 0;
    if (CheckKey(dib, nKey)) {
        const COLORREF crKey = RGB(BYTE(nKey >> 16), BYTE(nKey >> 8), BYTE(nKey));
        CheckRegion(CreateRegionFromDIB(dib, crKey), dib);
    }
    return 0;
}
