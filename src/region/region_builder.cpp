// The region builder: runs of non-key pixels, bottom row first, in batches of MAX_RECTS.
#include "region/region_builder.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "image/dib.h"
#include "region/key_scan.h"

namespace {

ExtCreateRegionHook g_pfnExtCreateRegion = &ExtCreateRegion;

// The pixel value of a colour: its bytes in memory blue, green, red, 0.
std::uint32_t KeyOf(COLORREF crKey) {
    return (std::uint32_t(GetRValue(crKey)) << 16) | (std::uint32_t(GetGValue(crKey)) << 8) |
           std::uint32_t(GetBValue(crKey));
}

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
    void Add(LONG nBase, std::uint64_t bits, unsigned nValid) {
        std::uint64_t t = bits ^ ((bits << 1) | m_nBefore);
        if (nValid < 64) {
            t &= (std::uint64_t(1) << nValid) - 1;
        }
        m_nBefore = (bits >> (nValid - 1)) & 1;
        while (t != 0) {
            if (!m_bIn) {
                m_nStart = nBase + LONG(std::countr_zero(t));
                t &= t - 1;
                m_bIn = true;
                if (t == 0) {
                    break;
                }
            }
            End(nBase + LONG(std::countr_zero(t)));
            t &= t - 1;
        }
    }
    void Finish(LONG nWidth) {
        if (m_bIn) {
            End(nWidth);
        }
    }

private:
    void End(LONG j) {
        m_bIn = false;
        m_buffer.AddRect(m_nStart, m_y, j, m_y + 1);
        if (m_buffer.nCount == MAX_RECTS) {
            FlushRegionBuffer(m_buffer, m_hRgn);
            m_buffer.nCount = 0;
        }
    }

    RegionBuffer& m_buffer;
    HRGN& m_hRgn;
    LONG m_y = 0;
    LONG m_nStart = 0;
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
    const std::uint32_t nKey = KeyOf(crKey);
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
