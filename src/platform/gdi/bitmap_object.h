// The objects behind bitmap and palette handles (internal to the graphics services).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/bitmap_memory.h"

// Every bitmap keeps nWidth x nHeight pixels of 32 bits (blue, green, red, 0), rows bottom-up
// without gaps, so that reading it out is a copy. nBitsPixel is the format it stands for: a
// device bitmap made for a 16-bit screen holds only colours that 5-6-5 can show. alpha is
// empty when every pixel is opaque (always for a BMP); otherwise it holds nWidth x nHeight
// bytes laid out like the pixels, each pixel's opacity (0 transparent, 255 opaque).
class Bitmap {
public:
    enum class Kind { Device, Section };

    Kind kind = Kind::Device;
    LONG nWidth = 0;
    LONG nHeight = 0;
    int nBitsPixel = 32;
    PixelMemory memory;
    PixelMemory alpha;

    std::uint32_t* Row(LONG nRow) const {
        return memory.get() + std::size_t(nRow) * std::size_t(nWidth);
    }
    BYTE* AlphaRow(LONG nRow) const {
        return alpha.Bytes() + std::size_t(nRow) * std::size_t(nWidth);
    }
};

class Palette {
public:
    std::vector<PALETTEENTRY> entries;
};

// Each side at most 32767 pixels, at most 2^28 pixels in all (1 GiB of 32-bit pixels).
inline constexpr std::int64_t kMaxBitmapSide = 32767;
inline constexpr std::int64_t kMaxBitmapPixels = std::int64_t(1) << 28;

inline bool IsBitmapSizeAllowed(std::int64_t nWidth, std::int64_t nHeight) {
    return nWidth >= 1 && nHeight >= 1 && nWidth <= kMaxBitmapSide && nHeight <= kMaxBitmapSide &&
           nWidth * nHeight <= kMaxBitmapPixels;
}

// A bitmap of the given size, or null when the size is not allowed or there is no memory. Its
// pixels are zero with PixelMemory::Init::Zero; with Init::Any the caller writes them all.
std::unique_ptr<Bitmap> MakeBitmap(Bitmap::Kind kind, LONG nWidth, LONG nHeight, int nBitsPixel,
                                   PixelMemory::Init init);
