// Records in and out: ExtCreateRegion's three builders, from the one-pass reader of records
// whose bands are apart already (the builder's batches, saved files) through the reader of
// banded records to the general one, and GetRegionData. Apart from the algebra because their
// cost is in reading bytes that may be unaligned and in checking what a file says, not in
// combining bands; the bands they write go through the algebra's band writer and joins.
#include "platform/gdi/region_records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "platform/gdi/region_bands.h"

namespace {

LONG ReadLong(const unsigned char* p) {
    LONG v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

RECT ReadRect(const unsigned char* p) {
    return RECT{ReadLong(p), ReadLong(p + 4), ReadLong(p + 8), ReadLong(p + 12)};
}

// The rectangles of a record, read where they stand (they may be unaligned).
class RecordRects {
public:
    RecordRects(const unsigned char* p, std::size_t n) : m_p(p), m_n(n) {}
    std::size_t Size() const { return m_n; }
    RECT operator[](std::size_t i) const { return ReadRect(m_p + 16 * i); }

private:
    const unsigned char* m_p;
    std::size_t m_n;
};

// The band of a record that starts at rectangle s, two rectangles at a time while both are in
// it: each is compared whole, its top and bottom against the band's first and its left and
// right against the right before it, with no branch but the band's end. Returns where it
// stopped (the rectangle after the last pair taken; the caller goes on one at a time from
// there), with nRight the last right taken and bBad set when two spans touch, overlap or are
// out of order, or one is empty. Without SSE2 it takes nothing.
std::size_t ScanBandPairs(const unsigned char* pRects, std::size_t s, std::size_t n,
                          const RECT& first, LONG& nRight, bool& bBad) {
    std::size_t e = s + 1;
#if defined(__SSE2__)
    // Lanes left, top, right, bottom, as a RECT lies in memory.
    const __m128i band = _mm_set_epi32(first.bottom, 0, first.top, 0);
    __m128i prev = _mm_set_epi32(0, nRight, 0, 0);
    __m128i good = _mm_set1_epi32(-1);
    for (; e + 2 <= n; e += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRects + 16 * e));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRects + 16 * e + 16));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(a, band), _mm_cmpeq_epi32(b, band));
        if ((_mm_movemask_ps(_mm_castsi128_ps(same)) & 0xA) != 0xA) {
            break;
        }
        // {right before, -, left, -}: a's left must be past the right before it, its right
        // past its left.
        const __m128i aBefore = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(prev), _mm_castsi128_ps(a), _MM_SHUFFLE(0, 0, 2, 2)));
        const __m128i bBefore = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(0, 0, 2, 2)));
        good = _mm_and_si128(
            good, _mm_and_si128(_mm_cmpgt_epi32(a, aBefore), _mm_cmpgt_epi32(b, bBefore)));
        prev = b;
    }
    bBad |= (_mm_movemask_ps(_mm_castsi128_ps(good)) & 0x5) != 0x5;
    nRight = _mm_cvtsi128_si32(_mm_shuffle_epi32(prev, _MM_SHUFFLE(2, 2, 2, 2)));
#else
    (void)pRects;
    (void)n;
    (void)first;
    (void)nRight;
    (void)bBad;
#endif
    return e;
}

// One band of a record being read, its touching spans merged; kept to avoid an allocation.
thread_local RectStore* g_pBand = nullptr;

}  // namespace

// The common records in one pass that only reads and copies: the builder's batches (bottom
// band first) and the records that GetRegionData reports and region files hold (top band
// first). Each band is checked and then copied while it is still in the first-level cache: every
// rectangle non-empty, a band's rectangles consecutive with the same top and bottom, sorted by
// left and apart (neither overlapping nor touching), and the bands in one direction without
// overlapping. Bands go to the back of the store when they come top band first and to its
// front when they come bottom band first, so the store is top band first either way; a band
// that touches the one written before it and has the same spans is coalesced into it. False
// when the record is not so (out then holds part of it).
bool BuildApart(const unsigned char* pRects, std::size_t n, Region& region) {
    if (n == 0) {
        return false;
    }
    RectStore& out = region.m_rects;
    out.Clear();
    // The band written last: nPrevCount rectangles at the back (top band first) or the front
    // (bottom band first) of out. A band is written first and then coalesced, so that it is
    // compared from aligned memory; one that coalesced is dropped again.
    std::size_t nPrevCount = 0;
    // Below the band written last (top band first).
    auto putBelow = [&](std::size_t s, std::size_t e) {
        const std::size_t nBand = e - s;
        if (out.Empty()) {
            out.Reserve(n);
        }
        out.AppendBytes(pRects + 16 * s, nBand);
        RECT* pBand = out.Data() + (out.Size() - nBand);
        if (CoalesceBands(pBand - nPrevCount, nPrevCount, pBand, nBand, false)) {
            out.DropBack(nBand);
            return;
        }
        nPrevCount = nBand;
    };
    // Above the band written last (bottom band first).
    auto putAbove = [&](std::size_t s, std::size_t e) {
        const std::size_t nBand = e - s;
        if (out.Empty()) {
            out.ReserveFront(n);
        }
        out.PrependBytes(pRects + 16 * s, nBand);
        RECT* pBand = out.Data();
        if (CoalesceBands(pBand + nBand, nPrevCount, pBand, nBand, true)) {
            out.DropFront(nBand);
            return;
        }
        nPrevCount = nBand;
    };
    // One band at a time: its rectangles share the first one's top and bottom, and each lies
    // right of the one before without touching it. Sorted and apart, a band's first left and
    // last right are its extent. The first band waits until the second shows the direction.
    RECT rcBox{};
    int nDir = 0;  // +1 top band first, -1 bottom band first, 0 one band so far
    LONG nLastTop = 0;
    LONG nLastBottom = 0;
    std::size_t nFirstEnd = 0;
    for (std::size_t s = 0; s < n;) {
        const RECT first = ReadRect(pRects + 16 * s);
        if (first.left >= first.right || first.top >= first.bottom) {
            return false;
        }
        LONG nRight = first.right;
        bool bBad = false;
        std::size_t e = ScanBandPairs(pRects, s, n, first, nRight, bBad);
        for (; e < n; ++e) {
            const RECT rc = ReadRect(pRects + 16 * e);
            if (rc.top != first.top || rc.bottom != first.bottom) {
                break;
            }
            bBad |= (rc.left <= nRight) | (rc.right <= rc.left);
            nRight = rc.right;
        }
        if (bBad) {
            return false;
        }
        if (s == 0) {
            rcBox = RECT{first.left, first.top, nRight, first.bottom};
            nFirstEnd = e;
        } else {
            const int nStep = first.top >= nLastBottom ? 1 : first.bottom <= nLastTop ? -1 : 0;
            if (nStep == 0 || nStep == -nDir) {
                return false;
            }
            if (nDir == 0) {
                // The first band, now that the direction is known.
                if (nStep > 0) {
                    putBelow(0, nFirstEnd);
                } else {
                    putAbove(0, nFirstEnd);
                }
            }
            nDir = nStep;
            rcBox.left = std::min(rcBox.left, first.left);
            rcBox.top = std::min(rcBox.top, first.top);
            rcBox.right = std::max(rcBox.right, nRight);
            rcBox.bottom = std::max(rcBox.bottom, first.bottom);
            if (nDir > 0) {
                putBelow(s, e);
            } else {
                putAbove(s, e);
            }
        }
        nLastTop = first.top;
        nLastBottom = first.bottom;
        s = e;
    }
    if (nDir == 0) {
        putBelow(0, n);
    }
    region.m_rcBound = rcBox;
    return true;
}

// Builds the region of a record that is already banded, top band first or bottom band first
// (the builder's rows come bottom row first), in one pass: every band's rectangles
// consecutive and sorted by left, bands not overlapping. False when the record is not so.
bool BuildBanded(const unsigned char* pRects, std::size_t n, Region& region) {
    const RecordRects rects(pRects, n);
    RectStore& out = region.m_rects;
    if (g_pBand == nullptr) {
        g_pBand = new RectStore;
    }
    RectStore& band = *g_pBand;
    band.Clear();
    out.Clear();
    BandWriter w(out);
    int nDir = 0;  // +1 top band first, -1 bottom band first, 0 not known yet
    LONG nLastLeft = 0;
    auto emit = [&] {
        if (band.Empty()) {
            return;
        }
        if (nDir >= 0) {
            if (out.Empty()) {
                out.Reserve(rects.Size());
            }
            w.Open(band[0].top, band[0].bottom);
            for (std::size_t i = 0; i < band.Size(); ++i) {
                w.Add(band[i].left, band[i].right);
            }
            w.Close();
        } else {
            if (out.Empty()) {
                out.ReserveFront(rects.Size());
            }
            PrependBands(out, band.Data(), band.Size());
        }
        band.Clear();
    };
    for (std::size_t i = 0; i < rects.Size(); ++i) {
        RECT rc = rects[i];
        if (IsEmptyRect(rc)) {
            continue;
        }
        if (!band.Empty()) {
            RECT& last = band.Back();
            if (rc.top == last.top && rc.bottom == last.bottom) {
                if (rc.left < nLastLeft) {
                    return false;
                }
                nLastLeft = rc.left;
                if (rc.left <= last.right) {
                    last.right = std::max(last.right, rc.right);
                } else {
                    band.PushBack(rc);
                }
                continue;
            }
            int nStep = rc.top >= last.bottom ? 1 : rc.bottom <= last.top ? -1 : 0;
            if (nStep == 0 || (nDir != 0 && nStep != nDir)) {
                return false;
            }
            nDir = nStep;
            emit();
        }
        band.PushBack(rc);
        nLastLeft = rc.left;
    }
    emit();
    return true;
}

// Any rectangles: sorted by rows, grouped into bands, then joined pairwise by union in rounds,
// so that neighbours in y meet first.
void BuildGeneral(const unsigned char* pRects, std::size_t n, Region& region) {
    const RecordRects rects(pRects, n);
    RectStore& out = region.m_rects;
    std::vector<RECT> sorted;
    sorted.reserve(rects.Size());
    for (std::size_t i = 0; i < rects.Size(); ++i) {
        RECT rc = rects[i];
        if (!IsEmptyRect(rc)) {
            sorted.push_back(rc);
        }
    }
    std::sort(sorted.begin(), sorted.end(), [](const RECT& a, const RECT& b) {
        if (a.top != b.top) {
            return a.top < b.top;
        }
        return a.bottom != b.bottom ? a.bottom < b.bottom : a.left < b.left;
    });
    std::vector<RectStore> parts;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t e = i + 1;
        while (e < sorted.size() && sorted[e].top == sorted[i].top &&
               sorted[e].bottom == sorted[i].bottom) {
            ++e;
        }
        parts.emplace_back();
        BandWriter w(parts.back());
        w.Open(sorted[i].top, sorted[i].bottom);
        for (; i < e; ++i) {
            w.Add(sorted[i].left, sorted[i].right);
        }
        w.Close();
    }
    while (parts.size() > 1) {
        std::vector<RectStore> next((parts.size() + 1) / 2);
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
            RegionOp(BandOp::Union, parts[i].Data(), parts[i].Size(), parts[i + 1].Data(),
                     parts[i + 1].Size(), next[i / 2]);
        }
        if (parts.size() % 2 == 1) {
            next.back() = std::move(parts.back());
        }
        parts = std::move(next);
    }
    out.Clear();
    if (!parts.empty()) {
        out.Swap(parts[0]);
    }
}

RegionRecordCheck CheckRegionRecord(const void* pData, std::uint64_t nBytes) {
    RegionRecordCheck check;
    if (nBytes == 0) {
        check.refusal = RegionRecordRefusal::Empty;
        return check;
    }
    if (nBytes < sizeof(RGNDATAHEADER)) {
        check.refusal = RegionRecordRefusal::ShorterThanHeader;
        return check;
    }
    RGNDATAHEADER& h = check.header;
    std::memcpy(&h, pData, sizeof h);
    check.nNeeded = sizeof(RGNDATAHEADER) + std::uint64_t(sizeof(RECT)) * h.nCount;
    if (h.dwSize != sizeof(RGNDATAHEADER)) {
        check.refusal = RegionRecordRefusal::WrongSize;
    } else if (h.iType != RDH_RECTANGLES) {
        check.refusal = RegionRecordRefusal::WrongType;
    } else if (check.nNeeded > nBytes) {
        check.refusal = RegionRecordRefusal::CutShort;
    } else if (check.nNeeded > std::numeric_limits<DWORD>::max()) {
        // The byte count is 32-bit: a longer record cannot be offered whole.
        check.refusal = RegionRecordRefusal::TooLong;
    }
    return check;
}

HRGN ExtCreateRegion(const void* pXform, DWORD nCount, const void* pData) {
    if (pXform != nullptr || pData == nullptr) {
        return nullptr;
    }
    const RegionRecordCheck check = CheckRegionRecord(pData, nCount);
    if (check.refusal != RegionRecordRefusal::None) {
        return nullptr;
    }
    const RGNDATAHEADER& hdr = check.header;
    const unsigned char* pRects = static_cast<const unsigned char*>(pData) + sizeof(RGNDATAHEADER);
    auto pRegion = NewRegion();
    if (!BuildApart(pRects, hdr.nCount, *pRegion)) {
        if (!BuildBanded(pRects, hdr.nCount, *pRegion)) {
            BuildGeneral(pRects, hdr.nCount, *pRegion);
        }
        pRegion->UpdateBound();
    }
    MASKORA_CHECK_REGION(*pRegion, "ExtCreateRegion");
    return HRGN(std::move(pRegion));
}

DWORD GetRegionData(const HRGN& rgn, DWORD nCount, void* pData) {
    const Region* p = rgn.get();
    if (p == nullptr) {
        return 0;
    }
    std::uint64_t nSize = sizeof(RGNDATAHEADER) + std::uint64_t(sizeof(RECT)) * p->m_rects.Size();
    if (nSize > std::numeric_limits<DWORD>::max()) {
        return 0;
    }
    if (nCount == 0 || pData == nullptr) {
        return DWORD(nSize);
    }
    if (nCount < nSize) {
        return 0;
    }
    RGNDATAHEADER hdr{};
    hdr.dwSize = sizeof(RGNDATAHEADER);
    hdr.iType = RDH_RECTANGLES;
    hdr.nCount = DWORD(p->m_rects.Size());
    hdr.nRgnSize = DWORD(sizeof(RECT) * p->m_rects.Size());
    hdr.rcBound = p->m_rcBound;
    auto* pBytes = static_cast<unsigned char*>(pData);
    std::memcpy(pBytes, &hdr, sizeof hdr);
    if (!p->m_rects.Empty()) {
        const std::size_t nRectBytes = sizeof(RECT) * p->m_rects.Size();
        std::memcpy(pBytes + sizeof hdr, p->m_rects.Data(), nRectBytes);
    }
    return DWORD(nSize);
}
