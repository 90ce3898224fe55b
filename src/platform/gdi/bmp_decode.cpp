#include "platform/gdi/bmp_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "platform/gdi/bmp_rows.h"
#include "platform/gdi/channel_reduction.h"
#include "platform/io/little_endian.h"

namespace {

constexpr std::uint32_t Pixel(BYTE r, BYTE g, BYTE b) {
    return std::uint32_t(b) | (std::uint32_t(g) << 8) | (std::uint32_t(r) << 16);
}

// One colour channel taken from a pixel value by its mask.
struct Channel {
    int nShift = 0;                  // where the (at most 8) bits used start
    std::uint32_t nMask = 0;         // those bits, once shifted down
    std::array<BYTE, 256> expand{};  // the bits used as 8 bits

    // False for a mask whose bits are not one contiguous run.
    bool Init(std::uint32_t nChannelMask) {
        if (nChannelMask == 0) {
            return true;  // a zero mask gives 0: nMask 0 selects expand[0], which is 0
        }
        int nLow = std::countr_zero(nChannelMask);
        std::uint32_t nRun = nChannelMask >> nLow;
        if ((nRun & (nRun + 1)) != 0) {
            return false;
        }
        int nWidth = std::popcount(nRun);
        // A channel wider than 8 bits uses its top 8.
        int nUsed = std::min(nWidth, 8);
        nShift = nLow + nWidth - nUsed;
        nMask = (std::uint32_t(1) << nUsed) - 1;
        for (std::uint32_t v = 0; v <= nMask; ++v) {
            expand[v] = ExpandChannel(v, nUsed);
        }
        return true;
    }

    BYTE Get(std::uint32_t nValue) const { return expand[(nValue >> nShift) & nMask]; }
};

struct Masks {
    Channel red, green, blue;
    bool bDefault32 = false;  // 8-8-8 in the usual places: a plain copy

    bool Init(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        if ((r & g) != 0 || (r & b) != 0 || (g & b) != 0) {
            return false;
        }
        bDefault32 = r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF;
        return red.Init(r) && green.Init(g) && blue.Init(b);
    }

    std::uint32_t Convert(std::uint32_t v) const {
        return Pixel(red.Get(v), green.Get(v), blue.Get(v));
    }
};

// What the decoder needs for one picture; the row functions below read it.
struct Decoding {
    LONG nWidth = 0;
    std::array<std::uint32_t, 256> palette{};  // entries past the table stay black
    std::vector<std::uint32_t> lut;            // 1 bit: 256 x 8, 4 bits: 256 x 2, 16 bits: 65536
    Masks masks;
};

using RowFunction = void (*)(const Decoding& d, const BYTE* pSrc, std::uint32_t* pDst);

void Row1(const Decoding& d, const BYTE* pSrc, std::uint32_t* pDst) {
    LONG nWhole = d.nWidth / 8;
    const std::uint32_t* pLut = d.lut.data();
    for (LONG i = 0; i < nWhole; ++i) {
        std::memcpy(pDst + 8 * i, pLut + 8 * std::size_t(pSrc[i]), 8 * sizeof(std::uint32_t));
    }
    if (LONG nRest = d.nWidth % 8) {
        std::memcpy(pDst + 8 * nWhole, pLut + 8 * std::size_t(pSrc[nWhole]),
                    std::size_t(nRest) * sizeof(std::uint32_t));
    }
}

void Row4(const Decoding& d, const BYTE* pSrc, std::uint32_t* pDst) {
    LONG nWhole = d.nWidth / 2;
    const std::uint32_t* pLut = d.lut.data();
    for (LONG i = 0; i < nWhole; ++i) {
        std::memcpy(pDst + 2 * i, pLut + 2 * std::size_t(pSrc[i]), 2 * sizeof(std::uint32_t));
    }
    if (d.nWidth % 2) {
        pDst[2 * nWhole] = d.palette[pSrc[nWhole] >> 4];
    }
}

void Row8(const Decoding& d, const BYTE* pSrc, std::uint32_t* pDst) {
    const std::uint32_t* pPal = d.palette.data();
    StoreRow(pDst, d.nWidth, [=](LONG i) { return pPal[pSrc[i]]; });
}

void Row16(const Decoding& d, const BYTE* pSrc, std::uint32_t* pDst) {
    const std::uint32_t* pLut = d.lut.data();
    StoreRow(pDst, d.nWidth, [=](LONG i) { return pLut[LoadLE16(pSrc + 2 * i)]; });
}

void Row24(const Decoding& d, const BYTE* pSrc, std::uint32_t* pDst) {
    Row24Plain(pSrc, pDst, d.nWidth);
}

void Row24Vector(const Decoding& d, const BYTE* pSrc, std::uint32_t* pDst) {
    Row24Ssse3(pSrc, pDst, d.nWidth);
}

void Row32(const Decoding& d, const BYTE* pSrc, std::uint32_t* pDst) {
    StoreRow(pDst, d.nWidth, [=](LONG i) { return LoadLE32(pSrc + 4 * i) & 0x00FFFFFF; });
}

void Row32Masks(const Decoding& d, const BYTE* pSrc, std::uint32_t* pDst) {
    const Masks& masks = d.masks;
    StoreRow(pDst, d.nWidth, [&](LONG i) { return masks.Convert(LoadLE32(pSrc + 4 * i)); });
}

// Writes pixels front to back, the pixels skipped over left black. Run-length decoding only
// ever moves forward through the rows, which lie one after the other in memory, so every pixel
// is written once and reused memory needs no clearing first; memory known to be zero is not
// written where pixels are skipped.
class ForwardWriter {
public:
    ForwardWriter(std::uint32_t* pBase, std::int64_t nWidth, std::int64_t nHeight, bool bZeroed)
        : m_pBase(pBase), m_nWidth(nWidth), m_nTotal(nWidth * nHeight), m_bZeroed(bZeroed) {}

    // Pixels x .. x + n - 1 of row y (counted from the bottom), all inside the row. The caller
    // may write nWritten >= n pixels there, as long as they stay inside the row: those past the
    // n are not part of the picture yet and are put right later if nothing else writes them.
    std::uint32_t* At(std::int64_t x, std::int64_t y, std::int64_t n, std::int64_t nWritten) {
        std::int64_t nPos = y * m_nWidth + x;
        BlackTo(nPos);
        m_nDone = nPos + n;
        m_nDirty = std::max(m_nDirty, nPos + nWritten);
        return m_pBase + nPos;
    }

    void Finish() { BlackTo(m_nTotal); }

private:
    void BlackTo(std::int64_t nPos) {
        if (nPos > m_nDone) {
            // Memory known to be zero needs writing only where pixels were written ahead.
            std::int64_t nEnd = m_bZeroed ? std::min(nPos, m_nDirty) : nPos;
            if (nEnd > m_nDone) {
                std::fill(m_pBase + m_nDone, m_pBase + nEnd, 0u);
            }
            m_nDone = nPos;
        }
    }

    std::uint32_t* m_pBase;
    std::int64_t m_nWidth;
    std::int64_t m_nTotal;
    bool m_bZeroed;
    std::int64_t m_nDone = 0;   // every pixel before this one is written
    std::int64_t m_nDirty = 0;  // no pixel from this one on is written
};

// RLE4 data, bottom row first. The picture starts black; runs are clipped at the row's end; a
// delta that leaves the picture, the end of the bitmap, the end of the last row or the end of
// the stream ends the decoding.
void DecodeRle4Stream(const Decoding& d, const BYTE* s, std::size_t n, std::int64_t nWidth,
                      std::int64_t nHeight, ForwardWriter& out) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::size_t i = 0;
    while (i + 2 <= n) {
        std::uint32_t nCount = s[i];
        std::uint32_t nValue = s[i + 1];
        i += 2;
        if (nCount > 0) {  // an encoded run alternates the byte's two nibbles
            std::int64_t nDraw = std::min<std::int64_t>(nCount, nWidth - x);
            std::uint32_t* p = out.At(x, y, nDraw, nDraw);
            std::uint32_t c[2] = {d.palette[nValue >> 4], d.palette[nValue & 15]};
            for (std::int64_t k = 0; k < nDraw; ++k) {
                p[k] = c[k & 1];
            }
            x += nDraw;
            continue;
        }
        if (nValue == 0) {  // end of line
            x = 0;
            if (++y >= nHeight) {
                return;
            }
        } else if (nValue == 1) {  // end of bitmap
            return;
        } else if (nValue == 2) {  // delta: right and up
            if (i + 2 > n) {
                return;
            }
            std::int64_t nx = x + s[i];
            std::int64_t ny = y + s[i + 1];
            i += 2;
            if (nx > nWidth || ny >= nHeight) {
                return;
            }
            x = nx;
            y = ny;
        } else {  // an absolute run of nValue pixels, padded to a whole number of 16-bit words
            std::size_t nBytes = (nValue + 1) / 2;
            std::size_t nAvail = std::min(nBytes, n - i);
            std::int64_t nPixels = std::min<std::int64_t>(nValue, 2 * nAvail);
            std::int64_t nDraw = std::min(nPixels, nWidth - x);
            std::uint32_t* p = out.At(x, y, nDraw, nDraw);
            for (std::int64_t k = 0; k < nDraw; ++k) {
                BYTE b = s[i + std::size_t(k / 2)];
                p[k] = d.palette[(k & 1) ? (b & 15) : (b >> 4)];
            }
            x += nDraw;
            if (nAvail < nBytes) {
                return;  // the stream ended inside the run: keep what was decoded
            }
            i += (nBytes + 1) & ~std::size_t(1);
        }
    }
}

void DecodeRle4(const Decoding& d, const BYTE* s, std::size_t n, Bitmap& bitmap) {
    ForwardWriter out(bitmap.memory.get(), bitmap.nWidth, bitmap.nHeight, bitmap.memory.IsZeroed());
    DecodeRle4Stream(d, s, n, bitmap.nWidth, bitmap.nHeight, out);
    out.Finish();
}

// RLE8 decodes a row at a time into a small buffer that stays in the first-level cache, and
// streams each finished row out to the picture. In the buffer the runs are written in whole
// blocks of kBlock pixels, the last block reaching past the run (and past the row's end, into
// the buffer's slack): the pixels past the run are not part of the row yet and are written
// again by what follows, a run or the black of skipped pixels. So the common short run is a
// few stores without a branch on its length, and the picture's memory is written once, without
// being read first.
constexpr std::int64_t kBlock = 32;

class RowBuffer {
public:
    explicit RowBuffer(const Bitmap& bitmap)
        : m_pBase(bitmap.memory.get()),
          m_nWidth(bitmap.nWidth),
          m_bZeroed(bitmap.memory.IsZeroed()),
          m_row(std::size_t(bitmap.nWidth + 2 * kBlock)) {}

    std::uint32_t* Data() { return m_row.data(); }

    // Row y is done: black from x to its end, then out to the picture.
    void EndRow(std::int64_t y, std::int64_t x) {
        std::fill(m_row.data() + x, m_row.data() + m_nWidth, 0u);
        StreamCopy(m_pBase + y * m_nWidth, m_row.data(), m_nWidth);
        m_nRowsDone = y + 1;
    }

    // Rows from the first not yet done up to (not including) y are black.
    void BlackRowsTo(std::int64_t y) {
        if (y > m_nRowsDone && !m_bZeroed) {
            std::uint32_t* p = m_pBase + m_nRowsDone * m_nWidth;
            StreamZero(p, (y - m_nRowsDone) * m_nWidth);
        }
        m_nRowsDone = std::max(m_nRowsDone, y);
    }

private:
    static void StreamCopy(std::uint32_t* pDst, const std::uint32_t* pSrc, std::int64_t n) {
        std::int64_t i = 0;
#ifdef MASKORA_STREAM_STORES
        for (; i < n && (reinterpret_cast<std::uintptr_t>(pDst + i) & 15) != 0; ++i) {
            pDst[i] = pSrc[i];
        }
        for (; i + 4 <= n; i += 4) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(pDst + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i)));
        }
#endif
        for (; i < n; ++i) {
            pDst[i] = pSrc[i];
        }
    }

    static void StreamZero(std::uint32_t* pDst, std::int64_t n) {
        std::int64_t i = 0;
#ifdef MASKORA_STREAM_STORES
        for (; i < n && (reinterpret_cast<std::uintptr_t>(pDst + i) & 15) != 0; ++i) {
            pDst[i] = 0;
        }
        for (; i + 4 <= n; i += 4) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(pDst + i), _mm_setzero_si128());
        }
#endif
        for (; i < n; ++i) {
            pDst[i] = 0;
        }
    }

    std::uint32_t* m_pBase;
    std::int64_t m_nWidth;
    bool m_bZeroed;
    std::int64_t m_nRowsDone = 0;  // rows below this one are in the picture
    std::vector<std::uint32_t> m_row;
};

// kBlock copies of c from p; the buffer has room for them.
inline void FillBlock(std::uint32_t* p, std::uint32_t c) {
#ifdef MASKORA_STREAM_STORES
    __m128i v = _mm_set1_epi32(int(c));
    for (int k = 0; k < kBlock; k += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), v);
    }
#else
    std::fill_n(p, kBlock, c);
#endif
}

void DecodeRle8(const Decoding& d, const BYTE* s, std::size_t n, Bitmap& bitmap) {
    const std::int64_t nWidth = bitmap.nWidth;
    const std::int64_t nHeight = bitmap.nHeight;
    const std::uint32_t* pPal = d.palette.data();
    RowBuffer rows(bitmap);
    std::uint32_t* pRow = rows.Data();
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::size_t i = 0;
    while (i + 2 <= n) {
        std::uint32_t nCount = s[i];
        std::uint32_t nValue = s[i + 1];
        i += 2;
        if (nCount > 0) {
            std::int64_t nDraw = std::min<std::int64_t>(nCount, nWidth - x);
            std::uint32_t c = pPal[nValue];
            std::uint32_t* p = pRow + x;
            FillBlock(p, c);
            for (std::int64_t k = kBlock; k < nDraw; k += kBlock) {
                FillBlock(p + k, c);
            }
            x += nDraw;
            continue;
        }
        if (nValue == 0) {  // end of line
            rows.EndRow(y, x);
            x = 0;
            if (++y >= nHeight) {
                return;
            }
        } else if (nValue == 1) {  // end of bitmap
            break;
        } else if (nValue == 2) {  // delta: right and up
            if (i + 2 > n) {
                break;
            }
            std::int64_t nx = x + s[i];
            std::int64_t ny = y + s[i + 1];
            i += 2;
            if (nx > nWidth || ny >= nHeight) {
                break;
            }
            if (ny > y) {
                rows.EndRow(y, x);
                rows.BlackRowsTo(ny);
                x = 0;
                y = ny;
            }
            std::fill(pRow + x, pRow + nx, 0u);
            x = nx;
        } else {  // an absolute run of nValue pixels, padded to a whole number of 16-bit words
            std::size_t nBytes = nValue;
            std::size_t nAvail = std::min(nBytes, n - i);
            std::int64_t nDraw = std::min(std::int64_t(nAvail), nWidth - x);
            const BYTE* q = s + i;
            std::uint32_t* p = pRow + x;
            // Whole groups of eight pixels where the stream has the bytes for them (those past
            // the run are read but not drawn); the buffer always has the room.
            std::int64_t nWhole = (nDraw + 7) & ~std::int64_t(7);
            if (i + std::size_t(nWhole) <= n) {
                for (std::int64_t k = 0; k < nWhole; k += 8) {
                    for (int j = 0; j < 8; ++j) {
                        p[k + j] = pPal[q[k + j]];
                    }
                }
            } else {
                for (std::int64_t k = 0; k < nDraw; ++k) {
                    p[k] = pPal[q[k]];
                }
            }
            x += nDraw;
            if (nAvail < nBytes) {
                break;  // the stream ended inside the run: keep what was decoded
            }
            i += (nBytes + 1) & ~std::size_t(1);
        }
    }
    // The end of the bitmap or of the stream: the row reached is kept, the rest is black.
    rows.EndRow(y, x);
    rows.BlackRowsTo(nHeight);
}

struct Header {
    std::uint32_t nSize;
    std::int32_t nWidth;
    std::int32_t nHeight;
    std::uint16_t nPlanes;
    std::uint16_t nBitCount;
    std::uint32_t nCompression;
    std::uint32_t nClrUsed;
};

bool IsHeaderSize(std::uint32_t n) {
    return n == 40 || n == 52 || n == 56 || n == 108 || n == 124;
}

bool IsFormat(std::uint32_t nBitCount, std::uint32_t nCompression) {
    switch (nCompression) {
        case BI_RGB:
            return nBitCount == 1 || nBitCount == 4 || nBitCount == 8 || nBitCount == 16 ||
                   nBitCount == 24 || nBitCount == 32;
        case BI_RLE8:
            return nBitCount == 8;
        case BI_RLE4:
            return nBitCount == 4;
        case BI_BITFIELDS:
            return nBitCount == 16 || nBitCount == 32;
        default:
            return false;
    }
}

}  // namespace

std::unique_ptr<Bitmap> MakeBitmap(Bitmap::Kind kind, LONG nWidth, LONG nHeight, int nBitsPixel,
                                   PixelMemory::Init init) {
    if (!IsBitmapSizeAllowed(nWidth, nHeight)) {
        return nullptr;
    }
    PixelMemory memory = PixelMemory::Allocate(
        std::size_t(nWidth) * std::size_t(nHeight) * sizeof(std::uint32_t), init);
    if (!memory) {
        return nullptr;
    }
    auto pBitmap = std::make_unique<Bitmap>();
    pBitmap->kind = kind;
    pBitmap->nWidth = nWidth;
    pBitmap->nHeight = nHeight;
    pBitmap->nBitsPixel = nBitsPixel;
    pBitmap->memory = std::move(memory);
    return pBitmap;
}

std::unique_ptr<Bitmap> DecodeBmp(const BYTE* pInfo, std::size_t nInfo, const BYTE* pBits,
                                  std::size_t nBits, int nBitsPixel, ChannelBits channels) {
    if (pInfo == nullptr || nInfo < 40) {
        return nullptr;
    }
    Header h;
    h.nSize = LoadLE32(pInfo);
    h.nWidth = std::int32_t(LoadLE32(pInfo + 4));
    h.nHeight = std::int32_t(LoadLE32(pInfo + 8));
    h.nPlanes = LoadLE16(pInfo + 12);
    h.nBitCount = LoadLE16(pInfo + 14);
    h.nCompression = LoadLE32(pInfo + 16);
    h.nClrUsed = LoadLE32(pInfo + 32);
    if (!IsHeaderSize(h.nSize) || nInfo < h.nSize || h.nPlanes != 1 ||
        !IsFormat(h.nBitCount, h.nCompression)) {
        return nullptr;
    }
    const bool bTopDown = h.nHeight < 0;
    const std::int64_t nWidth = h.nWidth;
    const std::int64_t nHeight = bTopDown ? -std::int64_t(h.nHeight) : std::int64_t(h.nHeight);
    const bool bRle = h.nCompression == BI_RLE8 || h.nCompression == BI_RLE4;
    if (!IsBitmapSizeAllowed(nWidth, nHeight) || (bRle && bTopDown)) {
        return nullptr;
    }

    Decoding d;
    d.nWidth = LONG(nWidth);

    // Masks: inside a longer header, after a 40-byte one.
    std::size_t nTable = h.nSize;
    if (h.nCompression == BI_BITFIELDS) {
        if (h.nSize == 40) {
            if (nInfo < 52) {
                return nullptr;
            }
            nTable = 52;
        }
        if (!d.masks.Init(LoadLE32(pInfo + 40), LoadLE32(pInfo + 44), LoadLE32(pInfo + 48))) {
            return nullptr;
        }
    } else if (h.nBitCount == 16) {
        d.masks.Init(0x7C00, 0x03E0, 0x001F);
    } else if (h.nBitCount == 32) {
        d.masks.Init(0x00FF0000, 0x0000FF00, 0x000000FF);
    }

    // The colour table: the entries the header names, as far as they lie inside the info block.
    if (h.nBitCount <= 8) {
        std::uint64_t nEntries = h.nClrUsed != 0 ? h.nClrUsed : (std::uint64_t(1) << h.nBitCount);
        nEntries = std::min<std::uint64_t>(nEntries, std::uint64_t(1) << h.nBitCount);
        nEntries = std::min<std::uint64_t>(nEntries, (nInfo - nTable) / 4);
        for (std::size_t k = 0; k < nEntries; ++k) {
            const BYTE* q = pInfo + nTable + 4 * k;
            d.palette[k] = Pixel(q[2], q[1], q[0]);
        }
    }

    // Uncompressed rows must all lie inside the data: the last row's padding need not.
    const std::uint64_t nRowBits = std::uint64_t(nWidth) * h.nBitCount;
    const std::uint64_t nRowBytes = (nRowBits + 7) / 8;
    const std::uint64_t nStride = (nRowBits + 31) / 32 * 4;
    if (!bRle && (pBits == nullptr || nStride * std::uint64_t(nHeight - 1) + nRowBytes > nBits)) {
        return nullptr;
    }
    if (pBits == nullptr) {
        nBits = 0;
    }

    // Every pixel is written, also those that run-length data leaves out (black).
    std::unique_ptr<Bitmap> pBitmap = MakeBitmap(Bitmap::Kind::Device, LONG(nWidth), LONG(nHeight),
                                                 nBitsPixel, PixelMemory::Init::Any);
    if (!pBitmap) {
        // The size is allowed, so only the memory is missing: a valid file is not refused as
        // if it were broken, the shortage travels to where the program reports it.
        throw std::bad_alloc();
    }

    if (bRle) {
        if (h.nCompression == BI_RLE8) {
            DecodeRle8(d, pBits, nBits, *pBitmap);
        } else {
            DecodeRle4(d, pBits, nBits, *pBitmap);
        }
    } else {
        RowFunction pRow = nullptr;
        switch (h.nBitCount) {
            case 1:
                d.lut.resize(256 * 8);
                for (std::size_t b = 0; b < 256; ++b) {
                    for (std::size_t k = 0; k < 8; ++k) {
                        d.lut[8 * b + k] = d.palette[(b >> (7 - k)) & 1];
                    }
                }
                pRow = Row1;
                break;
            case 4:
                d.lut.resize(256 * 2);
                for (std::size_t b = 0; b < 256; ++b) {
                    d.lut[2 * b] = d.palette[b >> 4];
                    d.lut[2 * b + 1] = d.palette[b & 15];
                }
                pRow = Row4;
                break;
            case 8:
                pRow = Row8;
                break;
            case 16:
                // Every 16-bit value converted once: one lookup per pixel whatever the masks.
                d.lut.resize(65536);
                for (std::uint32_t v = 0; v < 65536; ++v) {
                    d.lut[v] = d.masks.Convert(v);
                }
                pRow = Row16;
                break;
            case 24:
                pRow = HasSsse3() ? Row24Vector : Row24;
                break;
            case 32:
                pRow = d.masks.bDefault32 ? Row32 : Row32Masks;
                break;
        }
        for (std::int64_t r = 0; r < nHeight; ++r) {
            LONG nDstRow = LONG(bTopDown ? nHeight - 1 - r : r);
            pRow(d, pBits + std::size_t(r) * nStride, pBitmap->Row(nDstRow));
        }
    }

    StreamFence();

    if (Reduction::IsNeeded(channels)) {
        Reduction reduction(channels);
        reduction.Apply(pBitmap->memory.get(), std::size_t(nWidth) * std::size_t(nHeight));
    }
    return pBitmap;
}
