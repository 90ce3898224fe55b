#include "platform/gdi/png_decode.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/gdi/channel_reduction.h"

namespace {

constexpr BYTE kHalfAlpha = 128;

// Ancillary chunks that say nothing about the pixels as shown here (no gamma, colour profile,
// background or text is applied): libpng skips them unread instead of parsing, inflating and
// keeping them.
constexpr png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0"
    "pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int kIgnoredChunkCount = int(sizeof kIgnoredChunks / 5);

// Everything one decoding keeps between libpng's calls. It lives in DecodePng's frame: the
// functions that call setjmp change it only through a pointer and hold no object with a
// destructor, so a longjmp back to them leaves nothing indeterminate and skips no clean-up.
struct Decoding {
    const BYTE* pFile = nullptr;
    std::size_t nFile = 0;
    std::size_t nAt = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngDecodeInfo* pInfo = nullptr;

    png_uint_32 nWidth = 0;
    png_uint_32 nHeight = 0;
    int nPasses = 1;
    // Rows of palette indices, one byte each, looked up here; otherwise libpng writes 32-bit
    // blue, green, red, alpha pixels straight into the bitmap's rows.
    bool bIndexed = false;
    // Whether any pixel may be less than opaque (an alpha channel or a tRNS chunk).
    bool bMayHaveAlpha = false;
    std::array<std::uint32_t, 256> palette{};  // as shown: the key colour where transparent
    std::array<BYTE, 256> paletteAlpha{};
    std::array<BYTE, 256> used{};  // 1 for each index that a pixel has
    BYTE* pIndexRow = nullptr;

    Bitmap* pBitmap = nullptr;
    const Reduction* pReduction = nullptr;
    // What the rows held: the AND of all alphas, whether a pixel is below half alpha, and
    // whether a pixel of half alpha or more shows the key colour.
    BYTE nAlphaAnd = 255;
    bool bTransparent = false;
    bool bKeyShown = false;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp pszMessage) {
    auto* d = static_cast<Decoding*>(png_get_error_ptr(png));
    std::snprintf(d->pInfo->szReason, sizeof d->pInfo->szReason, "%s",
                  pszMessage != nullptr ? pszMessage : "");
    png_longjmp(png, 1);
}

// Warnings change nothing that is decoded; the result says all a caller needs.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep pOut, std::size_t n) {
    auto* d = static_cast<Decoding*>(png_get_io_ptr(png));
    if (n > d->nFile - d->nAt) {
        png_error(png, "the file ends early");
    }
    std::memcpy(pOut, d->pFile + d->nAt, n);
    d->nAt += n;
}

std::uint32_t LoadBE32(const BYTE* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// The bytes of image data (IDAT chunks) the file holds, as far as its chunks lie inside it.
std::uint64_t ImageDataBytes(const BYTE* pFile, std::size_t nFile) {
    std::uint64_t nTotal = 0;
    std::size_t nAt = 8;
    while (nFile - nAt >= 12) {
        const std::uint64_t nLength = LoadBE32(pFile + nAt);
        const bool bIdat = std::memcmp(pFile + nAt + 4, "IDAT", 4) == 0;
        const std::uint64_t nLeft = nFile - nAt - 12;
        if (bIdat) {
            nTotal += std::min(nLength, nLeft);
        }
        if (nLength > nLeft || std::memcmp(pFile + nAt + 4, "IEND", 4) == 0) {
            break;
        }
        nAt += std::size_t(12 + nLength);
    }
    return nTotal;
}

// The fewest bytes that the rows of a picture with this header inflate to: its pixels' bits,
// without the filter bytes and padding; 0 for a colour type or depth libpng will refuse.
std::uint64_t LeastRawBytes(std::uint64_t nWidth, std::uint64_t nHeight, BYTE nDepth,
                            BYTE nColorType) {
    const int nChannels = nColorType == 0 || nColorType == 3 ? 1
                          : nColorType == 4                  ? 2
                          : nColorType == 2                  ? 3
                          : nColorType == 6                  ? 4
                                                             : 0;
    if (nChannels == 0 || nDepth == 0 || nDepth > 16) {
        return 0;
    }
    return (nWidth * nHeight * std::uint64_t(nChannels) * nDepth) / 8;
}

// A deflate stream makes at most 1032 bytes of each of its bytes.
constexpr std::uint64_t kMostInflation = 1032;

std::uint32_t Shown(const Decoding& d, std::uint32_t c) {
    return d.pReduction != nullptr ? d.pReduction->Of(c) : c;
}

// Reads the chunks before the pixels and sets the transformations; false when libpng refuses.
bool ReadHeader(Decoding* d) {
    if (setjmp(png_jmpbuf(d->png))) {
        return false;
    }
    png_set_read_fn(d->png, d, ReadFromMemory);
    png_set_user_limits(d->png, png_uint_32(kMaxBitmapSide), png_uint_32(kMaxBitmapSide));
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
#ifdef PNG_IGNORE_ADLER32
    // Every chunk's CRC-32, checked as before, already covers the compressed bytes; the zlib
    // stream's own Adler-32 over the inflated rows costs a tenth of a load and finds nothing
    // the CRCs let through.
    png_set_option(d->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(d->png, d->info);

    png_uint_32 nWidth = 0, nHeight = 0;
    int nBitDepth = 0, nColorType = 0, nInterlace = 0;
    png_get_IHDR(d->png, d->info, &nWidth, &nHeight, &nBitDepth, &nColorType, &nInterlace, nullptr,
                 nullptr);
    d->nWidth = nWidth;
    d->nHeight = nHeight;
    d->pInfo->nWidth = nWidth;
    d->pInfo->nHeight = nHeight;
    if (!IsBitmapSizeAllowed(nWidth, nHeight)) {
        d->pInfo->refusal = PngDecodeInfo::Refusal::TooLarge;
        return false;
    }
    const bool bTrns = png_get_valid(d->png, d->info, PNG_INFO_tRNS) != 0;
    d->bMayHaveAlpha = bTrns || (nColorType & PNG_COLOR_MASK_ALPHA) != 0;

    // Palette pictures are looked up here, one step a pixel; an interlaced one goes through
    // libpng's expansion, whose rows can be filled pass by pass in place.
    d->bIndexed = nColorType == PNG_COLOR_TYPE_PALETTE && nInterlace == PNG_INTERLACE_NONE;
    if (d->bIndexed) {
        png_colorp pEntries = nullptr;
        int nEntries = 0;
        png_get_PLTE(d->png, d->info, &pEntries, &nEntries);
        png_bytep pTrans = nullptr;
        int nTrans = 0;
        if (bTrns) {
            png_get_tRNS(d->png, d->info, &pTrans, &nTrans, nullptr);
        }
        // Indices past the palette show black, as libpng's own expansion gives them.
        for (int i = 0; i < 256; ++i) {
            const BYTE a = pTrans != nullptr && i < nTrans ? pTrans[i] : BYTE(255);
            std::uint32_t c = 0;
            if (pEntries != nullptr && i < nEntries) {
                c = (std::uint32_t(pEntries[i].red) << 16) |
                    (std::uint32_t(pEntries[i].green) << 8) | pEntries[i].blue;
            }
            d->paletteAlpha[std::size_t(i)] = a;
            d->palette[std::size_t(i)] = a < kHalfAlpha ? kPngKeyColor : Shown(*d, c);
        }
        if (nBitDepth < 8) {
            png_set_packing(d->png);
        }
    } else {
        png_set_expand(d->png);
        png_set_scale_16(d->png);
        png_set_gray_to_rgb(d->png);
        png_set_bgr(d->png);
        png_set_add_alpha(d->png, 0xFF, PNG_FILLER_AFTER);
        d->nPasses = png_set_interlace_handling(d->png);
    }
    png_read_update_info(d->png, d->info);
    const std::size_t nRowBytes = png_get_rowbytes(d->png, d->info);
    if (nRowBytes != std::size_t(nWidth) * (d->bIndexed ? 1 : 4)) {
        png_error(d->png, "unexpected row layout");
    }
    return true;
}

// One row of 32-bit blue, green, red, alpha pixels, in place, to the bitmap's form. Written
// without branches and with word-sized flags, so that the compiler makes it vector code.
template <bool bAlpha, bool bReduce>
void FinishRow(Decoding* d, png_uint_32 y) {
    const LONG nRow = LONG(d->nHeight - 1 - y);
    std::uint32_t* p = d->pBitmap->Row(nRow);
    BYTE* pAlpha = bAlpha ? d->pBitmap->AlphaRow(nRow) : nullptr;
    std::uint32_t nAnd = 255;
    std::uint32_t nTransparent = 0;
    std::uint32_t nKeyShown = 0;
    const png_uint_32 nWidth = d->nWidth;
    for (png_uint_32 x = 0; x < nWidth; ++x) {
        const std::uint32_t v = p[x];
        std::uint32_t c = v & 0x00FFFFFF;
        if constexpr (bReduce) {
            c = d->pReduction->Of(c);
        }
        if constexpr (bAlpha) {
            const std::uint32_t a = v >> 24;
            pAlpha[x] = BYTE(a);
            nAnd &= a;
            const std::uint32_t nBelow = a < kHalfAlpha ? 1 : 0;
            nTransparent |= nBelow;
            nKeyShown |= (nBelow ^ 1) & (c == kPngKeyColor ? 1 : 0);
            c = nBelow ? kPngKeyColor : c;
        }
        p[x] = c;
    }
    d->nAlphaAnd &= BYTE(nAnd);
    d->bTransparent |= nTransparent != 0;
    d->bKeyShown |= nKeyShown != 0;
}

using FinishRowFunction = void (*)(Decoding*, png_uint_32);

FinishRowFunction ChooseFinishRow(const Decoding& d) {
    if (d.bMayHaveAlpha) {
        return d.pReduction ? FinishRow<true, true> : FinishRow<true, false>;
    }
    return d.pReduction ? FinishRow<false, true> : FinishRow<false, false>;
}

void LookUpRow(Decoding* d, png_uint_32 y) {
    const LONG nRow = LONG(d->nHeight - 1 - y);
    std::uint32_t* p = d->pBitmap->Row(nRow);
    const BYTE* pIndex = d->pIndexRow;
    if (d->bMayHaveAlpha) {
        BYTE* pAlpha = d->pBitmap->AlphaRow(nRow);
        for (png_uint_32 x = 0; x < d->nWidth; ++x) {
            const BYTE i = pIndex[x];
            p[x] = d->palette[i];
            pAlpha[x] = d->paletteAlpha[i];
            d->used[i] = 1;
        }
    } else {
        for (png_uint_32 x = 0; x < d->nWidth; ++x) {
            p[x] = d->palette[pIndex[x]];
            d->used[pIndex[x]] = 1;
        }
    }
}

// Reads every row (every pass of an interlaced picture) into the bitmap; false when libpng
// refuses the data. What lies after the pixels is not read: a picture whose pixels are whole
// and whose checksums hold shows, whatever follows it.
bool ReadRows(Decoding* d) {
    if (setjmp(png_jmpbuf(d->png))) {
        return false;
    }
    const FinishRowFunction pFinish = ChooseFinishRow(*d);
    for (int nPass = 0; nPass < d->nPasses; ++nPass) {
        for (png_uint_32 y = 0; y < d->nHeight; ++y) {
            if (d->bIndexed) {
                png_read_row(d->png, d->pIndexRow, nullptr);
                LookUpRow(d, y);
            } else {
                png_read_row(d->png,
                             reinterpret_cast<png_bytep>(d->pBitmap->Row(LONG(d->nHeight - 1 - y))),
                             nullptr);
                if (d->nPasses == 1) {
                    pFinish(d, y);
                }
            }
        }
    }
    if (d->nPasses > 1) {
        for (png_uint_32 y = 0; y < d->nHeight; ++y) {
            pFinish(d, y);
        }
    }
    return true;
}

// The key colour when the preferred one is shown by a pixel of half alpha or more: the lowest
// colour that no such pixel shows and that the screen can show; the preferred one when none is
// left. Every pixel below half alpha takes it.
void ReplaceShownKey(Bitmap& bitmap, const Reduction* pReduction) {
    const std::size_t nPixels = std::size_t(bitmap.nWidth) * std::size_t(bitmap.nHeight);
    std::uint32_t* pPixels = bitmap.memory.get();
    const BYTE* pAlpha = bitmap.alpha.Bytes();
    std::vector<std::uint64_t> shown(std::size_t(1) << 18, 0);  // one bit for each colour
    for (std::size_t i = 0; i < nPixels; ++i) {
        if (pAlpha[i] >= kHalfAlpha) {
            shown[pPixels[i] >> 6] |= std::uint64_t(1) << (pPixels[i] & 63);
        }
    }
    std::uint32_t nKey = kPngKeyColor;
    for (std::uint32_t c = 0; c < (std::uint32_t(1) << 24); ++c) {
        if (shown[c >> 6] == ~std::uint64_t(0)) {
            c |= 63;  // a whole word of shown colours
            continue;
        }
        if (((shown[c >> 6] >> (c & 63)) & 1) == 0 &&
            (pReduction == nullptr || pReduction->Of(c) == c)) {
            nKey = c;
            break;
        }
    }
    for (std::size_t i = 0; i < nPixels; ++i) {
        if (pAlpha[i] < kHalfAlpha) {
            pPixels[i] = nKey;
        }
    }
}

// Owns libpng's structures for one decoding.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
    ReadStructs() = default;
    ~ReadStructs() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
};

}  // namespace

std::unique_ptr<Bitmap> DecodePng(const BYTE* pFile, std::size_t nFile, int nBitsPixel,
                                  ChannelBits channels, PngDecodeInfo& info) {
    info = PngDecodeInfo{};
    if (!IsPngSignature(pFile, nFile)) {
        info.refusal = PngDecodeInfo::Refusal::NotPng;
        return nullptr;
    }
    // The header chunk comes first: its size is checked before libpng reads anything, so that a
    // picture beyond the limits is refused before a row buffer is allocated for it.
    if (nFile >= 26 && std::memcmp(pFile + 12, "IHDR", 4) == 0) {
        info.nWidth = LoadBE32(pFile + 16);
        info.nHeight = LoadBE32(pFile + 20);
        if (info.nWidth > 0 && info.nHeight > 0 &&
            !IsBitmapSizeAllowed(info.nWidth, info.nHeight)) {
            info.refusal = PngDecodeInfo::Refusal::TooLarge;
            return nullptr;
        }
        // Image data that cannot hold the rows even at deflate's best: refused before the
        // picture's memory is asked for, so that a few bytes cannot claim a gigabyte.
        const std::uint64_t nLeast = LeastRawBytes(
            std::uint64_t(info.nWidth), std::uint64_t(info.nHeight), pFile[24], pFile[25]);
        if (nLeast > (ImageDataBytes(pFile, nFile) + 1) * kMostInflation) {
            info.refusal = PngDecodeInfo::Refusal::NotDecoded;
            std::snprintf(info.szReason, sizeof info.szReason,
                          "too little image data for a %lld x %lld picture",
                          static_cast<long long>(info.nWidth),
                          static_cast<long long>(info.nHeight));
            return nullptr;
        }
    }

    Decoding d;
    d.pFile = pFile;
    d.nFile = nFile;
    d.pInfo = &info;
    ReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, OnPngError, OnPngWarning);
    if (structs.png == nullptr) {
        throw std::bad_alloc();
    }
    structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) {
        throw std::bad_alloc();
    }
    d.png = structs.png;
    d.info = structs.info;
    std::optional<Reduction> reduction;
    if (Reduction::IsNeeded(channels)) {
        reduction.emplace(channels);
        d.pReduction = &*reduction;
    }

    if (!ReadHeader(&d)) {
        if (info.refusal == PngDecodeInfo::Refusal::None) {
            info.refusal = PngDecodeInfo::Refusal::NotDecoded;
        }
        return nullptr;
    }

    // The size is allowed, so a missing block is only a shortage of memory: it travels to where
    // the program reports it, rather than refusing a valid file as if it were broken.
    std::unique_ptr<Bitmap> pBitmap = MakeBitmap(
        Bitmap::Kind::Device, LONG(d.nWidth), LONG(d.nHeight), nBitsPixel, PixelMemory::Init::Any);
    if (!pBitmap) {
        throw std::bad_alloc();
    }
    if (d.bMayHaveAlpha) {
        pBitmap->alpha = PixelMemory::Allocate(std::size_t(d.nWidth) * std::size_t(d.nHeight),
                                               PixelMemory::Init::Any);
        if (!pBitmap->alpha) {
            throw std::bad_alloc();
        }
    }
    std::vector<BYTE> indexRow(d.bIndexed ? std::size_t(d.nWidth) : 0);
    d.pIndexRow = indexRow.data();
    d.pBitmap = pBitmap.get();

    if (!ReadRows(&d)) {
        info.refusal = PngDecodeInfo::Refusal::NotDecoded;
        return nullptr;
    }

    if (d.bIndexed) {
        for (std::size_t i = 0; i < 256; ++i) {
            if (d.used[i] != 0) {
                const BYTE a = d.paletteAlpha[i];
                d.nAlphaAnd &= a;
                d.bTransparent |= a < kHalfAlpha;
                d.bKeyShown |= a >= kHalfAlpha && d.palette[i] == kPngKeyColor;
            }
        }
    }
    if (d.bTransparent && d.bKeyShown) {
        ReplaceShownKey(*pBitmap, d.pReduction);
    }
    if (d.nAlphaAnd == 255) {
        pBitmap->alpha = PixelMemory();  // every pixel opaque: nothing to blend
    }
    return pBitmap;
}
