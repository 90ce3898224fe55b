/*
 * Makes bitmaps and palettes as objects owned by move-only handles, and copies pixels between them
 * and memory contexts. File data enters through CreateDIBitmap or CreateBitmapFromPng, which pass
 * it to a decoder together with the target's depth and channel layout. GetDIBits and
 * CopyBitmapAlpha then carry pixels and opacity into a section, and DrawDIBits clips and copies
 * those to a context's surface. Failures come back as null or 0, except that running out of memory
 * for a palette record or an opacity copy throws.
 */
#include "platform/gdi/bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/gdi/bitmap_object.h"
#include "platform/gdi/bmp_decode.h"
#include "platform/gdi/png_decode.h"

// The special members of both handles are defined here because the header only declares Bitmap and
// Palette, and unique_ptr needs the complete type to destroy what it holds.
HBITMAP::HBITMAP() noexcept = default;
HBITMAP::HBITMAP(std::nullptr_t) noexcept {}
HBITMAP::HBITMAP(std::unique_ptr<Bitmap> pBitmap) noexcept : m_pBitmap(std::move(pBitmap)) {}
HBITMAP::HBITMAP(HBITMAP&&) noexcept = default;
HBITMAP& HBITMAP::operator=(HBITMAP&&) noexcept = default;
HBITMAP::~HBITMAP() = default;

HPALETTE::HPALETTE() noexcept = default;
HPALETTE::HPALETTE(std::nullptr_t) noexcept {}
HPALETTE::HPALETTE(std::unique_ptr<Palette> pPalette) noexcept : m_pPalette(std::move(pPalette)) {}
HPALETTE::HPALETTE(HPALETTE&&) noexcept = default;
HPALETTE& HPALETTE::operator=(HPALETTE&&) noexcept = default;
HPALETTE::~HPALETTE() = default;

namespace {

// Pairs with the calloc in AllocLogPalette; the default deleter would call delete on memory that
// did not come from new.
void FreeLogPalette(LOGPALETTE* p) {
    std::free(p);
}

// A 32-bit bottom-up BI_RGB description, the only kind of DIB the program exchanges.
bool IsBottomUp32(const BITMAPINFO* pbmi) {
    if (pbmi == nullptr) {
        return false;
    }
    const BITMAPINFOHEADER& h = pbmi->bmiHeader;
    // A negative height, which means top-down rows in a BMP header, fails here, so the row
    // arithmetic of the callers can count from the bottom without looking at a sign.
    return h.biSize >= sizeof(BITMAPINFOHEADER) && h.biPlanes == 1 && h.biBitCount == 32 &&
           h.biCompression == BI_RGB && h.biWidth >= 1 && h.biHeight >= 1;
}

}  // namespace

std::unique_ptr<LOGPALETTE, void (*)(LOGPALETTE*)> AllocLogPalette(UINT nEntries) {
    // The record's own array has one entry, so the size is counted from where the entries start:
    // 256 entries take 4 + 4 * 256 = 1028 bytes, and 0 entries still take 8.
    std::size_t nBytes = offsetof(LOGPALETTE, palPalEntry) +
                         sizeof(PALETTEENTRY) * std::max<std::size_t>(nEntries, 1);
    auto* p = static_cast<LOGPALETTE*>(std::calloc(1, nBytes));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return {p, FreeLogPalette};
}

HPALETTE CreatePalette(const LOGPALETTE* pPalette) {
    if (pPalette == nullptr || pPalette->palVersion != 0x300 || pPalette->palNumEntries == 0) {
        return nullptr;
    }
    auto pObject = std::make_unique<Palette>();
    // The entries follow the record's header whatever the declared array length says.
    const auto* pEntries =
        reinterpret_cast<const BYTE*>(pPalette) + offsetof(LOGPALETTE, palPalEntry);
    pObject->entries.resize(pPalette->palNumEntries);
    // The copy trusts palNumEntries, so the caller's record must really have that many entries
    // behind its header.
    std::memcpy(pObject->entries.data(), pEntries, sizeof(PALETTEENTRY) * pObject->entries.size());
    return HPALETTE(std::move(pObject));
}

Palette* SelectPalette(HDC hDC, Palette* pPalette, BOOL /*bForceBackground*/) {
    if (hDC == nullptr) {
        return nullptr;
    }
    // The caller gets the previous palette back so that it can select it again when done. The
    // context keeps a bare pointer, so a palette has to outlive its selection.
    return std::exchange(hDC->pPalette, pPalette);
}

UINT RealizePalette(HDC hDC) {
    if (hDC == nullptr || hDC->pPalette == nullptr) {
        return 0;
    }
    return UINT(hDC->pPalette->entries.size());
}

UINT GetPaletteEntries(const HPALETTE& hpal, UINT iStart, UINT nEntries, PALETTEENTRY* pEntries) {
    if (!hpal) {
        return 0;
    }
    const auto& entries = hpal.get()->entries;
    // The size query comes before the range check, so it answers whatever iStart is.
    if (pEntries == nullptr) {
        return UINT(entries.size());
    }
    if (iStart >= entries.size()) {
        return 0;
    }
    // Cut to what is left after iStart: with 256 entries, iStart 250 and nEntries 16, 6 are
    // copied.
    UINT nCopy = UINT(std::min<std::size_t>(nEntries, entries.size() - iStart));
    std::copy_n(entries.begin() + iStart, nCopy, pEntries);
    return nCopy;
}

HBITMAP CreateDIBitmap(HDC hDC, const BITMAPINFOHEADER* pbmih, DWORD fdwInit, const void* pBits,
                       std::size_t nBits, const void* pbmi, std::size_t nInfoBytes, UINT fuUsage) {
    if (pbmih == nullptr || pbmi == nullptr || fdwInit != CBM_INIT || fuUsage != DIB_RGB_COLORS ||
        nInfoBytes < sizeof(BITMAPINFOHEADER)) {
        return nullptr;
    }
    // The bitmap is made at pbmih's size from the data pbmi describes: they must agree.
    BITMAPINFOHEADER info;
    // Copied out bytewise because pbmi may stand at any alignment in the file image; reading it
    // through a struct pointer could be a misaligned access.
    std::memcpy(&info, pbmi, sizeof info);
    if (info.biWidth != pbmih->biWidth || info.biHeight != pbmih->biHeight) {
        return nullptr;
    }
    const int nBitsPixel = hDC != nullptr ? hDC->nBitsPixel : GetScreenBitsPerPixel();
    const ChannelBits channels =
        hDC != nullptr ? ChannelBitsOf(hDC->nBitsPixel, hDC->channels) : GetScreenChannelBits();
    return HBITMAP(DecodeBmp(static_cast<const BYTE*>(pbmi), nInfoBytes,
                             static_cast<const BYTE*>(pBits), nBits, nBitsPixel, channels));
}

HBITMAP CreateDIBSection(HDC /*hDC*/, const BITMAPINFO* pbmi, UINT iUsage, void** ppBits,
                         void* hSection, DWORD /*dwOffset*/) {
    if (ppBits != nullptr) {
        *ppBits = nullptr;
    }
    if (!IsBottomUp32(pbmi) || iUsage != DIB_RGB_COLORS || hSection != nullptr) {
        return nullptr;
    }
    std::unique_ptr<Bitmap> pBitmap =
        MakeBitmap(Bitmap::Kind::Section, pbmi->bmiHeader.biWidth, pbmi->bmiHeader.biHeight, 32,
                   PixelMemory::Init::Any);
    if (!pBitmap) {
        return nullptr;
    }
    if (ppBits != nullptr) {
        *ppBits = pBitmap->memory.get();
    }
    return HBITMAP(std::move(pBitmap));
}

int GetDIBits(HDC /*hDC*/, const HBITMAP& hbm, UINT uStartScan, UINT cScanLines, void* pBits,
              BITMAPINFO* pbmi, UINT uUsage) {
    if (!hbm || pBits == nullptr || !IsBottomUp32(pbmi) || uUsage != DIB_RGB_COLORS) {
        return 0;
    }
    const Bitmap& bitmap = *hbm.get();
    // Rows are copied below as one block, which is right only when both sides have the same row
    // length; a different width would shear the picture.
    if (pbmi->bmiHeader.biWidth != bitmap.nWidth || uStartScan >= UINT(bitmap.nHeight)) {
        return 0;
    }
    // Requests past the top row are shortened: for 100 rows, uStartScan 90 and cScanLines 20 give
    // 10 lines.
    UINT nLines = std::min<UINT>(cScanLines, UINT(bitmap.nHeight) - uStartScan);
    std::size_t nBytes = std::size_t(nLines) * std::size_t(bitmap.nWidth) * sizeof(std::uint32_t);
    // The stored rows are already bottom-up 32-bit pixels with the fourth byte 0.
    std::memcpy(pBits, bitmap.Row(LONG(uStartScan)), nBytes);
    return int(nLines);
}

namespace {

// Draws source pixels, and their opacity where the context keeps it (255 without pAlpha).
int DrawDIBits(HDC hDC, int x, int y, DWORD dx, DWORD dy, int xSrc, int ySrc, UINT uStartScan,
               UINT cScanLines, const void* pBits, const BYTE* pAlpha, const BITMAPINFO* pbmi,
               UINT uUsage) {
    if (hDC == nullptr || hDC->pBits == nullptr || pBits == nullptr || !IsBottomUp32(pbmi) ||
        uUsage != DIB_RGB_COLORS) {
        return 0;
    }
    const std::int64_t nSrcWidth = pbmi->bmiHeader.biWidth;
    const std::int64_t nSrcHeight = pbmi->bmiHeader.biHeight;
    // Source rows present: scan lines uStartScan .. uStartScan + cScanLines - 1, counted from
    // the bottom; pBits holds the first of them.
    const std::int64_t nScanLow = uStartScan;
    // nScanLow is already 64 bits wide, so a large cScanLines cannot wrap the sum round to a small
    // number.
    const std::int64_t nScanHigh = std::min<std::int64_t>(nSrcHeight, nScanLow + cScanLines);
    if (nScanLow >= nScanHigh) {
        return 0;
    }
    // Destination row j (from the top of the rectangle) shows source row ySrc + dy - 1 - j,
    // counted from the bottom, as for any bottom-up DIB; column i shows source column xSrc + i.
    const std::int64_t X = x, Y = y, W = dx, H = dy;
    const std::int64_t nLeftDev = hDC->ptOrigin.x, nTopDev = hDC->ptOrigin.y;
    // i0 and i1 bound the columns to draw, counted from x. Each takes the tightest of four limits:
    // the rectangle, the source picture, the clip rectangle and the surface. With x = -5 and a
    // clip and surface starting at 0, i0 is 5, so the first five columns are skipped.
    std::int64_t i0 =
        std::max<std::int64_t>({0, -std::int64_t(xSrc), hDC->rcClip.left - X, nLeftDev - X});
    std::int64_t i1 = std::min<std::int64_t>(
        {W, nSrcWidth - xSrc, hDC->rcClip.right - X, nLeftDev + hDC->nWidth - X});
    std::int64_t j0 =
        std::max<std::int64_t>({0, ySrc + H - nScanHigh, hDC->rcClip.top - Y, nTopDev - Y});
    std::int64_t j1 = std::min<std::int64_t>(
        {H, ySrc + H - nScanLow, hDC->rcClip.bottom - Y, nTopDev + hDC->nHeight - Y});
    if (i0 >= i1 || j0 >= j1) {
        return 0;
    }
    const auto* pSrc = static_cast<const std::uint32_t*>(pBits);
    const std::size_t nCount = std::size_t(i1 - i0);
    for (std::int64_t j = j0; j < j1; ++j) {
        // Subtracting nScanLow makes the row relative to pBits, which starts at the first scan
        // line supplied and not at the picture's bottom row.
        const std::int64_t nSrcRow = ySrc + H - 1 - j - nScanLow;
        const std::int64_t nSrcAt = nSrcRow * nSrcWidth + xSrc + i0;
        const std::int64_t nDstRow = Y + j - nTopDev;
        const std::int64_t nDstCol = X + i0 - nLeftDev;
        // Surface rows run from the top down, so this loop also flips the picture. nStride counts
        // pixels, whereas nAlphaStride below counts bytes.
        std::memcpy(hDC->pBits + nDstRow * std::int64_t(hDC->nStride) + nDstCol, pSrc + nSrcAt,
                    nCount * sizeof(std::uint32_t));
        if (hDC->pAlpha != nullptr) {
            BYTE* pTo = hDC->pAlpha + nDstRow * std::int64_t(hDC->nAlphaStride) + nDstCol;
            if (pAlpha != nullptr) {
                std::memcpy(pTo, pAlpha + nSrcAt, nCount);
            } else {
                // Written even though the source has no opacity; otherwise the new pixels would
                // keep the opacity of what was drawn there before.
                std::memset(pTo, 0xFF, nCount);
            }
        }
    }
    return int(j1 - j0);
}

}  // namespace

int SetDIBitsToDevice(HDC hDC, int x, int y, DWORD dx, DWORD dy, int xSrc, int ySrc,
                      UINT uStartScan, UINT cScanLines, const void* pBits, const BITMAPINFO* pbmi,
                      UINT uUsage) {
    return DrawDIBits(hDC, x, y, dx, dy, xSrc, ySrc, uStartScan, cScanLines, pBits, nullptr, pbmi,
                      uUsage);
}

int SetDIBitsAlphaToDevice(HDC hDC, int x, int y, DWORD dx, DWORD dy, int xSrc, int ySrc,
                           UINT uStartScan, UINT cScanLines, const void* pBits, const BYTE* pAlpha,
                           const BITMAPINFO* pbmi, UINT uUsage) {
    return DrawDIBits(hDC, x, y, dx, dy, xSrc, ySrc, uStartScan, cScanLines, pBits, pAlpha, pbmi,
                      uUsage);
}

bool IsPngSignature(const void* pFile, std::size_t nFile) {
    // The length is tested first, so a file shorter than eight bytes is never compared past its
    // end.
    return pFile != nullptr && nFile >= sizeof kPngSignature &&
           std::memcmp(pFile, kPngSignature, sizeof kPngSignature) == 0;
}

HBITMAP CreateBitmapFromPng(HDC hDC, const void* pFile, std::size_t nFile, PngDecodeInfo* pInfo) {
    // The decoder reports into a local record, since pInfo may be null.
    PngDecodeInfo info;
    const int nBitsPixel = hDC != nullptr ? hDC->nBitsPixel : GetScreenBitsPerPixel();
    const ChannelBits channels =
        hDC != nullptr ? ChannelBitsOf(hDC->nBitsPixel, hDC->channels) : GetScreenChannelBits();
    HBITMAP hBitmap(DecodePng(static_cast<const BYTE*>(pFile), nFile, nBitsPixel, channels, info));
    if (pInfo != nullptr) {
        *pInfo = info;
    }
    return hBitmap;
}

const BYTE* GetBitmapAlpha(const HBITMAP& hbm) {
    return hbm && hbm.get()->alpha ? hbm.get()->alpha.Bytes() : nullptr;
}

const BYTE* CopyBitmapAlpha(const HBITMAP& hbm, HBITMAP& hSection) {
    if (!hSection) {
        return nullptr;
    }
    Bitmap& section = *hSection.get();
    // Dropped before the sizes are compared, so each way out below leaves the section without
    // stale opacity. Pointers returned by an earlier call are dead from here on.
    section.alpha = PixelMemory();
    const BYTE* pFrom = GetBitmapAlpha(hbm);
    if (pFrom == nullptr || hbm.get()->nWidth != section.nWidth ||
        hbm.get()->nHeight != section.nHeight) {
        return nullptr;
    }
    const std::size_t nBytes = std::size_t(section.nWidth) * std::size_t(section.nHeight);
    section.alpha = PixelMemory::Allocate(nBytes, PixelMemory::Init::Any);
    // Allocate also returns an empty block for zero bytes, but a section from CreateDIBSection is
    // at least 1 x 1, so for one of those this means memory ran out.
    if (!section.alpha) {
        throw std::bad_alloc();
    }
    std::memcpy(section.alpha.Bytes(), pFrom, nBytes);
    return section.alpha.Bytes();
}

int GetObject(const HBITMAP& hbm, int cbBuffer, BITMAP* pBitmap) {
    if (!hbm || pBitmap == nullptr || cbBuffer < int(sizeof(BITMAP))) {
        return 0;
    }
    const Bitmap& bitmap = *hbm.get();
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = bitmap.nWidth;
    bm.bmHeight = bitmap.nHeight;
    int nBytesPixel = bitmap.nBitsPixel >= 24 ? 4 : 2;
    // Rows of a device bitmap are padded to 16 bits, those of a section to 32 bits.
    bm.bmWidthBytes = LONG((std::int64_t(bitmap.nWidth) * nBytesPixel + 1) & ~std::int64_t(1));
    bm.bmPlanes = 1;
    // Describes the screen format and not the storage, which GetDIBits copies as 32-bit pixels at
    // any depth. A bitmap 3 pixels wide reports 32 bits and 12 bytes a row at depth 24, but 16
    // bits and 6 bytes at depth 16.
    bm.bmBitsPixel = WORD(bitmap.nBitsPixel >= 24 ? 32 : bitmap.nBitsPixel);
    bm.bmBits = bitmap.kind == Bitmap::Kind::Section ? bitmap.memory.get() : nullptr;
    *pBitmap = bm;
    return int(sizeof(BITMAP));
}

BOOL DeleteObject(HBITMAP& hbm) {
    if (!hbm) {
        return FALSE;
    }
    // Assigning an empty handle destroys the Bitmap, and with it the memory behind bmBits, *ppBits
    // and the opacity pointer.
    hbm = HBITMAP();
    return TRUE;
}

BOOL DeleteObject(HPALETTE& hpal) {
    if (!hpal) {
        return FALSE;
    }
    // No context is told, so a palette that is still selected must be replaced through
    // SelectPalette before this.
    hpal = HPALETTE();
    return TRUE;
}
