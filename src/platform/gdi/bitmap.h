// Device bitmaps, DIB sections and palettes, and the BMP pixel decoder behind CreateDIBitmap.
//
// A device bitmap holds a picture in the screen's pixel format: 32-bit BGRX with the fourth
// byte 0 on a screen of 24 bits or more, fewer bits per channel on a shallower screen. A DIB
// section is 32-bit pixel memory, bottom-up, that the program reads and writes directly.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/gdi/dc.h"
#include "platform/gdi/types.h"

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// A palette description with palNumEntries entries; allocate it with AllocLogPalette.
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr DWORD CBM_INIT = 4;
inline constexpr UINT DIB_RGB_COLORS = 0;

class Bitmap;
class Palette;

// Owns one bitmap (device bitmap or DIB section) or nothing.
class HBITMAP {
public:
    HBITMAP() noexcept;
    HBITMAP(std::nullptr_t) noexcept;
    explicit HBITMAP(std::unique_ptr<Bitmap> pBitmap) noexcept;
    HBITMAP(HBITMAP&&) noexcept;
    HBITMAP& operator=(HBITMAP&&) noexcept;
    ~HBITMAP();
    explicit operator bool() const noexcept { return m_pBitmap != nullptr; }
    friend bool operator==(const HBITMAP& h, std::nullptr_t) noexcept { return !h; }
    Bitmap* get() const noexcept { return m_pBitmap.get(); }

private:
    std::unique_ptr<Bitmap> m_pBitmap;
};

// Owns one logical palette or nothing.
class HPALETTE {
public:
    HPALETTE() noexcept;
    HPALETTE(std::nullptr_t) noexcept;
    explicit HPALETTE(std::unique_ptr<Palette> pPalette) noexcept;
    HPALETTE(HPALETTE&&) noexcept;
    HPALETTE& operator=(HPALETTE&&) noexcept;
    ~HPALETTE();
    explicit operator bool() const noexcept { return m_pPalette != nullptr; }
    friend bool operator==(const HPALETTE& h, std::nullptr_t) noexcept { return !h; }
    Palette* get() const noexcept { return m_pPalette.get(); }

private:
    std::unique_ptr<Palette> m_pPalette;
};

// A LOGPALETTE with room for nEntries entries (at least one), zeroed.
std::unique_ptr<LOGPALETTE, void (*)(LOGPALETTE*)> AllocLogPalette(UINT nEntries);

HPALETTE CreatePalette(const LOGPALETTE* pPalette);
// Selects a palette into a context (a non-owning reference); returns the one selected before.
// The screens modelled here have 15 bits per pixel or more, so a realised palette maps no
// colour: CreateDIBitmap takes an indexed picture's colours from the colour table passed with
// it. The calls keep the order of a load as the program makes it.
Palette* SelectPalette(HDC hDC, Palette* pPalette, BOOL bForceBackground);
// The number of entries of the selected palette mapped for the conversion.
UINT RealizePalette(HDC hDC);
// Copies up to nEntries entries from iStart; with pEntries null, returns the palette's size.
UINT GetPaletteEntries(const HPALETTE& hpal, UINT iStart, UINT nEntries, PALETTEENTRY* pEntries);

// Decodes a BMP's pixel data into a device bitmap in hDC's format (the screen's when hDC is
// null). pbmi points to the info block as it stands in the file (info header, masks, colour
// table; any alignment, read as bytes) and nInfoBytes is how many bytes may be read from it;
// pBits and nBits likewise for the pixel data. pbmih gives the bitmap's size and must agree with
// the header at pbmi. Nothing outside those bytes is read. Null for a header, depth,
// compression or size that is not decoded. When there is no memory for a bitmap of an allowed
// size, std::bad_alloc: the program's one error that travels (a valid file is not broken).
HBITMAP CreateDIBitmap(HDC hDC, const BITMAPINFOHEADER* pbmih, DWORD fdwInit, const void* pBits,
                       std::size_t nBits, const void* pbmi, std::size_t nInfoBytes, UINT fuUsage);

// The eight bytes every PNG file begins with.
inline constexpr BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
bool IsPngSignature(const void* pFile, std::size_t nFile);

// What CreateBitmapFromPng found: why it made no bitmap (refusal None when it made one), the
// picture's size once its header was read (-1 before), and for NotDecoded the decoder's reason.
struct PngDecodeInfo {
    enum class Refusal {
        None,
        NotPng,      // no PNG signature
        TooLarge,    // a side above 32767 pixels or more than 2^28 pixels: nothing allocated
        NotDecoded,  // a broken or cut-short file: szReason says what the decoder found
    };
    Refusal refusal = Refusal::None;
    std::int64_t nWidth = -1;
    std::int64_t nHeight = -1;
    char szReason[128] = {};
};

// Decodes a whole PNG file image (nFile bytes at pFile, nothing past them is read) into a device
// bitmap in hDC's format (the screen's when hDC is null), with its opacity: every colour type and
// bit depth, interlaced or not, palette and colour-key transparency, 16-bit channels rounded to 8,
// no gamma or colour profile applied. A pixel with alpha below one half shows a key colour the
// picture does not otherwise show (png_decode.h says which). Null when refused, with *pInfo
// saying why. When there is no memory for a picture of an allowed size, std::bad_alloc.
HBITMAP CreateBitmapFromPng(HDC hDC, const void* pFile, std::size_t nFile, PngDecodeInfo* pInfo);

// The opacity of a bitmap's pixels: one byte a pixel (0 transparent, 255 opaque), rows
// bottom-up like its pixels; null when every pixel is opaque (always for a BMP) or for a null
// handle.
const BYTE* GetBitmapAlpha(const HBITMAP& hbm);
// Gives the DIB section hSection a copy of the opacity of hbm, a bitmap of the same size, or
// takes its own away when hbm has none. Returns the section's opacity, null when it has none or
// the sizes differ. When there is no memory for the copy, std::bad_alloc.
const BYTE* CopyBitmapAlpha(const HBITMAP& hbm, HBITMAP& hSection);

// A 32-bit DIB section as described by pbmi (biBitCount 32, BI_RGB, positive height: rows
// bottom-up); *ppBits gets its memory, or null on failure. Each side at most 32767 pixels and at
// most 2^28 pixels in all; no file mapping (hSection must be null). Its pixels are unspecified
// until written: memory of a freed section may be reused as it stands, since the program fills
// every section from a device bitmap at once and clearing it first would cost a pass.
HBITMAP CreateDIBSection(HDC hDC, const BITMAPINFO* pbmi, UINT iUsage, void** ppBits,
                         void* hSection, DWORD dwOffset);

// Copies scan lines (counted from the bottom) of a bitmap into 32-bit bottom-up pixels
// described by pbmi, whose width must be the bitmap's. Returns the lines copied, 0 on failure.
int GetDIBits(HDC hDC, const HBITMAP& hbm, UINT uStartScan, UINT cScanLines, void* pBits,
              BITMAPINFO* pbmi, UINT uUsage);

// Draws the dx x dy part of 32-bit bottom-up pixels whose lower-left corner is source point
// (xSrc, ySrc), unscaled, with its top-left corner at logical point (x, y) of a memory context.
// pBits holds scan lines uStartScan .. uStartScan + cScanLines - 1. Clipped to the context's
// surface and clip rectangle; returns the rows drawn (0 on the screen's context). On a context
// that keeps opacity the pixels drawn become opaque.
int SetDIBitsToDevice(HDC hDC, int x, int y, DWORD dx, DWORD dy, int xSrc, int ySrc,
                      UINT uStartScan, UINT cScanLines, const void* pBits, const BITMAPINFO* pbmi,
                      UINT uUsage);

// SetDIBitsToDevice with the opacity of each source pixel (pAlpha: one byte a pixel, laid out
// like pBits): on a context that keeps opacity the pixels drawn take it, on any other it is
// ignored and they show opaque.
int SetDIBitsAlphaToDevice(HDC hDC, int x, int y, DWORD dx, DWORD dy, int xSrc, int ySrc,
                           UINT uStartScan, UINT cScanLines, const void* pBits, const BYTE* pAlpha,
                           const BITMAPINFO* pbmi, UINT uUsage);

// Fills *pBitmap for a bitmap handle (bmBitsPixel is the format's depth, bmBits set for a DIB
// section only); returns the bytes written, 0 for a null handle or too small a buffer.
int GetObject(const HBITMAP& hbm, int cbBuffer, BITMAP* pBitmap);

// Frees the object and leaves the handle null; FALSE when it was null already.
BOOL DeleteObject(HBITMAP& hbm);
BOOL DeleteObject(HPALETTE& hpal);
