// The region builder: runs of non-key pixels, bottom row first, in batches of MAX_RECTS.
#include "region/region_builder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "image/dib.h"
#include "platform/gdi/pixel_color.h"
#include "region/key_scan.h"

namespace {

ExtCreateRegionHook g_pfnExtCreateRegion = &ExtCreateRegion;

// The runs of one row, from the key bits of its pixels. A run starts where a non-key pixel
// follows a key pixel (or the row's start) and ends where a key pixel follows a non-key one
// (or the row's end): with t = bits ^ (bits << 1 | the bit before), each set bit of t is such a
// change, found with a count of trailing zeros, so the cost goes by runs, not by pixels. The
// rectangles and their order are those of the steps (j the first key pixel at or after x, the
// key pixel at j passed over), each added and checked against MAX_RECTS as it is found.
class RowRuns {
public:
    RowRuns(RegionBuffer& buffer, HRGN& hRgn) : m_buffer(buffer), m_hRgn(hRgn) {}

    void Start(LONG y) {
        m_y = y;
        m_nBefore = 1;  // the row's start counts as a key pixel
        m_bIn = false;
    }
    // The key bits of nValid pixels (1 to 64) from column nBase; bits from nValid up are 0.
    // The loop keeps the batch's count and the open run in locals: stored through the
    // buffer's fields, every rectangle written would make the compiler load them again.
    void Add(LONG nBase, std::uint64_t bits, unsigned nValid) {
        std::uint64_t t = bits ^ ((bits << 1) | m_nBefore);
        if (nValid < 64) {
            t &= (std::uint64_t(1) << nValid) - 1;
        }
        m_nBefore = (bits >> (nValid - 1)) & 1;
        if (t == 0) {
            return;
        }
        // A rectangle is stored as two 64-bit words, {left, top} and {right, bottom}, with the
        // row and the word's first column already in them: a column is nBase plus a count
        // of trailing zeros, never negative and never past 2^31, so adding it to the low half
        // carries nothing into the high one.
        const std::uint64_t nLo = (std::uint64_t(std::uint32_t(m_y)) << 32) | std::uint32_t(nBase);
        const std::uint64_t nHi =
            (std::uint64_t(std::uint32_t(m_y + 1)) << 32) | std::uint32_t(nBase);
        RECT* pOut = m_buffer.rects + m_buffer.nCount;
        RECT* const pFull = m_buffer.rects + MAX_RECTS;
        if (m_bIn) {
            // The run open since an earlier word ends at the first change.
            m_bIn = false;
            Store(pOut++, m_nOpen, nHi + std::uint64_t(std::countr_zero(t)));
            t &= t - 1;
            if (pOut == pFull) {
                pOut = Flush();
            }
        }
        // A word ends at most 32 runs: with room for them all, the batch needs no check
        // until the word is done.
        if (pFull - pOut > 32) {
            pOut = Pairs<false>(t, nLo, nHi, pOut);
        } else {
            pOut = Pairs<true>(t, nLo, nHi, pOut);
        }
        m_buffer.nCount = DWORD(pOut - m_buffer.rects);
    }
    void Finish(LONG nWidth) {
        if (m_bIn) {
            m_bIn = false;
            m_buffer.AddRect(LONG(std::uint32_t(m_nOpen)), m_y, nWidth, m_y + 1);
            if (m_buffer.nCount == MAX_RECTS) {
                Flush();
            }
        }
    }

private:
    // Changes come in pairs, a start and an end; an odd one out starts a run that the next
    // word (or the row's end) ends. bCheck: the batch may fill up within the word.
    template <bool bCheck>
    RECT* Pairs(std::uint64_t t, std::uint64_t nLo, std::uint64_t nHi, RECT* pOut) {
        while (t != 0) {
            const std::uint64_t nStart = nLo + std::uint64_t(std::countr_zero(t));
            t &= t - 1;
            if (t == 0) {
                m_bIn = true;
                m_nOpen = nStart;
                break;
            }
            Store(pOut++, nStart, nHi + std::uint64_t(std::countr_zero(t)));
            t &= t - 1;
            if (bCheck && pOut == m_buffer.rects + MAX_RECTS) {
                pOut = Flush();
            }
        }
        return pOut;
    }
    // {left, top} and {right, bottom}, each as a RECT holds them in memory.
    static void Store(RECT* p, std::uint64_t nLeftTop, std::uint64_t nRightBottom) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(static_cast<void*>(p), &nLeftTop, 8);
            std::memcpy(reinterpret_cast<unsigned char*>(p) + 8, &nRightBottom, 8);
        } else {
            *p = RECT{LONG(std::uint32_t(nLeftTop)), LONG(std::uint32_t(nLeftTop >> 32)),
                      LONG(std::uint32_t(nRightBottom)), LONG(std::uint32_t(nRightBottom >> 32))};
        }
    }
    // A full batch is made into its region and joined; the next one starts at the front.
    RECT* Flush() {
        m_buffer.nCount = MAX_RECTS;
        FlushRegionBuffer(m_buffer, m_hRgn);
        m_buffer.nCount = 0;
        return m_buffer.rects;
    }

    RegionBuffer& m_buffer;
    HRGN& m_hRgn;
    LONG m_y = 0;
    std::uint64_t m_nOpen = 0;  // the open run's {left, top}, as Store takes it
    std::uint64_t m_nBefore = 1;
    bool m_bIn = false;
};

// Key bits are worked out this many 64-pixel words at a time, in the builder's own storage.
constexpr std::size_t kMaskWords = 16;

}  // namespace

ExtCreateRegionHook SetExtCreateRegionHook(ExtCreateRegionHook pfnHook) {
    ExtCreateRegionHook pfnOld = g_pfnExtCreateRegion;
    g_pfnExtCreateRegion = pfnHook != nullptr ? pfnHook : &ExtCreateRegion;
    return pfnOld;
}

void RegionBuffer::Init(LONG nWidth, LONG nHeight) {
    dwSize = sizeof(RGNDATAHEADER);
    iType = RDH_RECTANGLES;
    nCount = 0;
    nRgnSize = 0;
    rcBound = RECT{0, 0, nWidth, nHeight};
}

void FlushRegionBuffer(const RegionBuffer& buffer, HRGN& hAccumulated) {
    HRGN hBatch = g_pfnExtCreateRegion(nullptr, sizeof(RegionBuffer), &buffer);
    if (!hBatch) {
        return;
    }
    if (!hAccumulated) {
        hAccumulated = std::move(hBatch);
        return;
    }
    CombineRgn(hAccumulated, hAccumulated, hBatch, RGN_OR);
    DeleteObject(hBatch);
}

HRGN CreateRegionFromBits(const std::uint32_t* pBits, LONG nWidth, LONG nHeight, COLORREF crKey) {
    const std::uint32_t nKey = PixelOfColor(crKey);
    RegionBuffer buffer;
    buffer.Init(nWidth, nHeight);
    HRGN hRgn;
    RowRuns runs(buffer, hRgn);
    std::uint64_t masks[kMaskWords];
    for (LONG r = 0; r < nHeight; ++r) {
        if (nWidth <= 0) {
            break;  // no row yields anything, and no pixel is read
        }
        const LONG y = nHeight - 1 - r;
        const std::uint32_t* pRow = pBits + std::size_t(r) * std::size_t(nWidth);
        runs.Start(y);
        // Every pixel is compared once, as a whole 32-bit value, in one pass along the row.
        const std::size_t nWords = std::size_t(nWidth) / 64;
        for (std::size_t k = 0; k < nWords; k += kMaskWords) {
            const std::size_t n = std::min(kMaskWords, nWords - k);
            KeyMaskWords(pRow + 64 * k, n, nKey, masks);
            for (std::size_t i = 0; i < n; ++i) {
                runs.Add(LONG(64 * (k + i)), masks[i], 64);
            }
        }
        if (const unsigned nTail = unsigned(std::size_t(nWidth) % 64); nTail != 0) {
            runs.Add(LONG(64 * nWords), KeyMaskTail(pRow + 64 * nWords, nTail, nKey), nTail);
        }
        runs.Finish(nWidth);
    }
    FlushRegionBuffer(buffer, hRgn);
    return hRgn;
}

HRGN CreateRegionFromDIB(const DIB& dib, COLORREF crKey) {
    if (dib.m_pBits == nullptr) {
        return CreateRegionFromBits(nullptr, 0, 0, crKey);
    }
    return CreateRegionFromBits(dib.m_pBits, dib.m_nWidth, dib.m_nHeight, crKey);
}
