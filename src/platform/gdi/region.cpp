// The region engine: banded regions, their set operations and their records.
//
// A Region is an array of rectangles in banded order (see region.h) and its bounding box.
// The array keeps spare room at both ends, so that bands can be prepended as cheaply as they
// are appended: the builder joins batches that arrive bottom row first, each one above the
// accumulated region, and such a union only touches the accumulator's top band. The array
// and the memory under it are in region_store.h; this file is the algebra over them.
#include "platform/gdi/region.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "platform/gdi/region_store.h"

namespace {

bool IsEmptyRect(const RECT& rc) {
    return rc.left >= rc.right || rc.top >= rc.bottom;
}

// End of the band that starts at index i: the first rectangle with another top.
std::size_t BandEnd(const RECT* p, std::size_t i, std::size_t n) {
    LONG top = p[i].top;
    do {
        ++i;
    } while (i < n && p[i].top == top);
    return i;
}

// True when the band starting at index i has exactly n rectangles, looking at two of them.
bool BandHasCount(const RECT* p, std::size_t i, std::size_t nSize, std::size_t n) {
    return i + n <= nSize && p[i + n - 1].top == p[i].top &&
           (i + n == nSize || p[i + n].top != p[i].top);
}

bool SameSpans(const RECT* a, const RECT* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i].left != b[i].left || a[i].right != b[i].right) {
            return false;
        }
    }
    return true;
}

// Appends bands in top-to-bottom order to a store, merging touching spans within a band and
// coalescing a band into the one above when they touch and have the same spans.
class BandWriter {
public:
    explicit BandWriter(RectStore& out) : m_out(out) {}

    void Open(LONG top, LONG bottom) {
        m_nTop = top;
        m_nBottom = bottom;
        m_nBandStart = m_out.Size();
    }
    // Spans arrive sorted by left; one that touches or overlaps the last is merged into it.
    void Add(LONG left, LONG right) {
        if (m_out.Size() > m_nBandStart && left <= m_out.Back().right) {
            m_out.Back().right = std::max(m_out.Back().right, right);
        } else {
            m_out.PushBack(RECT{left, m_nTop, right, m_nBottom});
        }
    }
    void Close() {
        std::size_t nBand = m_out.Size() - m_nBandStart;
        if (nBand == 0) {
            return;
        }
        if (m_bPrev && m_nPrevBottom == m_nTop && m_nPrevCount == nBand &&
            SameSpans(m_out.Data() + m_nPrevStart, m_out.Data() + m_nBandStart, nBand)) {
            for (std::size_t i = 0; i < nBand; ++i) {
                m_out[m_nPrevStart + i].bottom = m_nBottom;
            }
            m_out.DropBack(nBand);
            m_nPrevBottom = m_nBottom;
            return;
        }
        m_bPrev = true;
        m_nPrevStart = m_nBandStart;
        m_nPrevCount = nBand;
        m_nPrevBottom = m_nBottom;
    }

private:
    RectStore& m_out;
    LONG m_nTop = 0;
    LONG m_nBottom = 0;
    std::size_t m_nBandStart = 0;
    bool m_bPrev = false;
    std::size_t m_nPrevStart = 0;
    std::size_t m_nPrevCount = 0;
    LONG m_nPrevBottom = 0;
};

// The set operations as truth tables over "in A" and "in B".
struct OpUnion {
    static bool In(bool a, bool b) { return a || b; }
};
struct OpIntersect {
    static bool In(bool a, bool b) { return a && b; }
};
struct OpXor {
    static bool In(bool a, bool b) { return a != b; }
};
struct OpDiff {
    static bool In(bool a, bool b) { return a && !b; }
};

// Writes the spans of one slab [top, bottom) where band a[ia, ea) and band b[ib, eb) both lie:
// a sweep over the sorted edges of both span lists, keeping x where Op says "in".
template <class Op>
void CombineSpans(BandWriter& w, LONG top, LONG bottom, const RECT* a, std::size_t ia,
                  std::size_t ea, const RECT* b, std::size_t ib, std::size_t eb) {
    constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::max();
    w.Open(top, bottom);
    bool bInA = false;
    bool bInB = false;
    bool bIn = false;
    LONG nStart = 0;
    while (ia < ea || ib < eb) {
        std::int64_t xa = ia < ea ? (bInA ? a[ia].right : a[ia].left) : kEnd;
        std::int64_t xb = ib < eb ? (bInB ? b[ib].right : b[ib].left) : kEnd;
        std::int64_t x = std::min(xa, xb);
        if (xa == x) {
            if (bInA) {
                ++ia;
            }
            bInA = !bInA;
        }
        if (xb == x) {
            if (bInB) {
                ++ib;
            }
            bInB = !bInB;
        }
        bool bNow = Op::In(bInA, bInB);
        if (bNow != bIn) {
            if (bNow) {
                nStart = LONG(x);
            } else {
                w.Add(nStart, LONG(x));
            }
            bIn = bNow;
        }
    }
    w.Close();
}

void CopySpans(BandWriter& w, LONG top, LONG bottom, const RECT* p, std::size_t i, std::size_t e) {
    w.Open(top, bottom);
    for (; i < e; ++i) {
        w.Add(p[i].left, p[i].right);
    }
    w.Close();
}

// out = a Op b, walking both band lists once: slabs where only one operand has a band are
// copied or dropped by the truth table, slabs where both have one are swept.
template <class Op>
void RegionOp(const RECT* a, std::size_t na, const RECT* b, std::size_t nb, RectStore& out) {
    const bool bKeepA = Op::In(true, false);
    const bool bKeepB = Op::In(false, true);
    out.Clear();
    BandWriter w(out);
    std::size_t ia = 0;
    std::size_t ib = 0;
    // y: everything above it has been written.
    std::int64_t y = std::numeric_limits<std::int64_t>::min();
    while (ia < na && ib < nb) {
        std::size_t ea = BandEnd(a, ia, na);
        std::size_t eb = BandEnd(b, ib, nb);
        LONG aTop = LONG(std::max<std::int64_t>(a[ia].top, y));
        LONG bTop = LONG(std::max<std::int64_t>(b[ib].top, y));
        LONG aBottom = a[ia].bottom;
        LONG bBottom = b[ib].bottom;
        if (aTop < bTop) {
            LONG bottom = std::min(aBottom, bTop);
            if (bKeepA) {
                CopySpans(w, aTop, bottom, a, ia, ea);
            }
            y = bottom;
        } else if (bTop < aTop) {
            LONG bottom = std::min(bBottom, aTop);
            if (bKeepB) {
                CopySpans(w, bTop, bottom, b, ib, eb);
            }
            y = bottom;
        } else {
            LONG bottom = std::min(aBottom, bBottom);
            CombineSpans<Op>(w, aTop, bottom, a, ia, ea, b, ib, eb);
            y = bottom;
        }
        if (aBottom <= y) {
            ia = ea;
        }
        if (bBottom <= y) {
            ib = eb;
        }
    }
    if (bKeepA) {
        while (ia < na) {
            std::size_t ea = BandEnd(a, ia, na);
            CopySpans(w, LONG(std::max<std::int64_t>(a[ia].top, y)), a[ia].bottom, a, ia, ea);
            ia = ea;
        }
    }
    if (bKeepB) {
        while (ib < nb) {
            std::size_t eb = BandEnd(b, ib, nb);
            CopySpans(w, LONG(std::max<std::int64_t>(b[ib].top, y)), b[ib].bottom, b, ib, eb);
            ib = eb;
        }
    }
}

RECT BoundOf(const RectStore& s) {
    if (s.Empty()) {
        return RECT{};
    }
    RECT rc{s[0].left, s[0].top, s[0].right, s[s.Size() - 1].bottom};
    for (std::size_t i = 1; i < s.Size(); ++i) {
        rc.left = std::min(rc.left, s[i].left);
        rc.right = std::max(rc.right, s[i].right);
    }
    return rc;
}

RECT BoundUnion(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

}  // namespace

// A banded region (see region.h) and its bounding box, 0,0,0,0 when empty.
class Region {
public:
    RectStore m_rects;
    RECT m_rcBound{};

    void UpdateBound() { m_rcBound = BoundOf(m_rects); }

    // Made and freed once per batch by the builder: keep one block to reuse.
    static void* operator new(std::size_t nBytes) { return AllocateRegionObject(nBytes); }
    static void operator delete(void* p, std::size_t nBytes) { FreeRegionObject(p, nBytes); }
};

namespace {

std::unique_ptr<Region> NewRegion() {
    return std::unique_ptr<Region>(new Region);
}

int Complexity(const Region& rgn) {
    std::size_t n = rgn.m_rects.Size();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Puts the bands of u (all above dest's first band) in front of dest, coalescing u's last
// band with dest's first band when they touch and have the same spans.
void PrependBands(RectStore& dest, const RECT* u, std::size_t nu) {
    if (nu == 0) {
        return;
    }
    if (!dest.Empty() && u[nu - 1].bottom == dest[0].top) {
        // Tops never decrease along a banded list: u's last band is found by halving, not by
        // walking it, as this runs for every batch the builder joins.
        const LONG nLastTop = u[nu - 1].top;
        std::size_t iLast =
            std::partition_point(u, u + nu, [&](const RECT& rc) { return rc.top < nLastTop; }) - u;
        std::size_t nLast = nu - iLast;
        if (BandHasCount(dest.Data(), 0, dest.Size(), nLast) &&
            SameSpans(u + iLast, dest.Data(), nLast)) {
            for (std::size_t i = 0; i < nLast; ++i) {
                dest[i].top = u[iLast].top;
            }
            nu = iLast;
        }
    }
    dest.Prepend(u, nu);
}

// Puts the bands of u (all below dest's last band) after dest, coalescing at the seam.
void AppendBands(RectStore& dest, const RECT* u, std::size_t nu) {
    if (nu == 0) {
        return;
    }
    if (!dest.Empty() && dest.Back().bottom == u[0].top) {
        std::size_t n = dest.Size();
        const LONG nLastTop = dest.Back().top;
        const RECT* pd = dest.Data();
        std::size_t iLast =
            std::partition_point(pd, pd + n, [&](const RECT& rc) { return rc.top < nLastTop; }) -
            pd;
        std::size_t nLast = n - iLast;
        std::size_t nFirst = BandEnd(u, 0, nu);
        if (nLast == nFirst && SameSpans(dest.Data() + iLast, u, nFirst)) {
            for (std::size_t i = iLast; i < n; ++i) {
                dest[i].bottom = u[0].bottom;
            }
            u += nFirst;
            nu -= nFirst;
        }
    }
    dest.Append(u, nu);
}

// Where edge unions are worked out; kept between calls. A pointer never deleted, so that a
// region freed after the thread's locals are gone still finds it.
thread_local RectStore* g_pScratch = nullptr;

// The builder's flush in the middle of a row: the rest of that row, row[0, nRow), is one band
// with the rows of dest's top band dest[0, k), and all its spans lie right of that band's.
// Then the row's spans go in after the band's, and the band is coalesced with the one below
// if they became equal. False, with nothing changed, when the rows are not like that.
bool JoinTopBand(RectStore& dest, const RECT* row, std::size_t nRow, std::size_t k) {
    if (nRow == 0 || k == 0) {
        return false;
    }
    const RECT& first = dest[0];
    if (row[0].top != first.top || row[0].bottom != first.bottom ||
        row[nRow - 1].top != first.top || !BandHasCount(dest.Data(), 0, dest.Size(), k) ||
        row[0].left < dest[k - 1].right) {
        return false;
    }
    if (row[0].left == dest[k - 1].right) {
        dest[k - 1].right = row[0].right;  // touching spans become one
        ++row;
        --nRow;
    }
    dest.InsertAt(k, row, nRow);
    std::size_t nBand = k + nRow;
    if (dest.Size() > nBand && dest[nBand].top == dest[0].bottom &&
        BandHasCount(dest.Data(), nBand, dest.Size(), nBand) &&
        SameSpans(dest.Data(), dest.Data() + nBand, nBand)) {
        for (std::size_t i = nBand; i < 2 * nBand; ++i) {
            dest[i].top = dest[0].top;
        }
        dest.DropFront(nBand);
    }
    return true;
}

RectStore& Scratch() {
    if (g_pScratch == nullptr) {
        g_pScratch = new RectStore;
    }
    return *g_pScratch;
}

// dest = dest OR other, touching only the bands of dest that share rows with other: when
// other lies above (or below) most of dest, only dest's edge bands are rewritten.
void UnionInPlace(Region& dest, const Region& other) {
    const RectStore& b = other.m_rects;
    RectStore& a = dest.m_rects;
    if (b.Empty()) {
        return;
    }
    if (a.Empty()) {
        a.Assign(b.Data(), b.Size());
        dest.m_rcBound = other.m_rcBound;
        return;
    }
    const RECT* pa = a.Data();
    std::size_t n = a.Size();
    // Rectangles [0, k) of dest start above other's bottom; [s, n) end below other's top.
    std::size_t k =
        std::partition_point(pa, pa + n,
                             [&](const RECT& rc) { return rc.top < other.m_rcBound.bottom; }) -
        pa;
    std::size_t s =
        std::partition_point(pa, pa + n,
                             [&](const RECT& rc) { return rc.bottom <= other.m_rcBound.top; }) -
        pa;
    RECT rcBound = BoundUnion(dest.m_rcBound, other.m_rcBound);
    RectStore& u = Scratch();
    const RECT* pb = b.Data();
    std::size_t nb = b.Size();
    if (k <= n - s) {
        // other's bands [0, m) lie wholly above dest and go in front of it as they are.
        std::size_t m = std::partition_point(
                            pb, pb + nb, [&](const RECT& rc) { return rc.bottom <= pa[0].top; }) -
                        pb;
        if (JoinTopBand(a, pb + m, nb - m, k)) {
            PrependBands(a, pb, m);
            dest.m_rcBound = rcBound;
            return;
        }
        RegionOp<OpUnion>(pb + m, nb - m, pa, k, u);
        a.DropFront(k);
        PrependBands(a, u.Data(), u.Size());
        PrependBands(a, pb, m);
    } else {
        // other's bands [m, nb) lie wholly below dest and go after it as they are.
        std::size_t m =
            std::partition_point(pb, pb + nb,
                                 [&](const RECT& rc) { return rc.top < pa[n - 1].bottom; }) -
            pb;
        RegionOp<OpUnion>(pa + s, n - s, pb, m, u);
        a.DropBack(n - s);
        AppendBands(a, u.Data(), u.Size());
        AppendBands(a, pb + m, nb - m);
    }
    dest.m_rcBound = rcBound;
    if (u.Capacity() * sizeof(RECT) > (std::size_t(64) << 20)) {
        RectStore().Swap(u);
    }
}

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

// The common records in one pass that only reads and copies: the builder's batches (bottom
// band first) and the records that GetRegionData reports and region files hold (top band
// first). Each band is checked and then copied while it is still in the first-level cache: every
// rectangle non-empty, a band's rectangles consecutive with the same top and bottom, sorted by
// left and apart (neither overlapping nor touching), and the bands in one direction without
// overlapping. Bands go to the back of the store when they come top band first and to its
// front when they come bottom band first, so the store is top band first either way; a band
// that touches the one written before it and has the same spans is coalesced into it. False
// when the record is not so (out then holds part of it).
bool BuildApart(const unsigned char* pRects, std::size_t n, RectStore& out, RECT& rcBound) {
    if (n == 0) {
        return false;
    }
    out.Clear();
    // The band written last: nPrevCount rectangles at the back (top band first) or the front
    // (bottom band first) of out, from nPrevTop to nPrevBottom.
    std::size_t nPrevCount = 0;
    LONG nPrevTop = 0;
    LONG nPrevBottom = 0;
    auto same = [&](const unsigned char* pBand, const RECT* pPrev, std::size_t nBand) {
        for (std::size_t i = 0; i < nBand; ++i) {
            if (pPrev[i].left != ReadLong(pBand + 16 * i) ||
                pPrev[i].right != ReadLong(pBand + 16 * i + 8)) {
                return false;
            }
        }
        return true;
    };
    // Below the band written last (top band first): coalesced into it, or appended.
    auto putBelow = [&](std::size_t s, std::size_t e, LONG top, LONG bottom) {
        const unsigned char* pBand = pRects + 16 * s;
        const std::size_t nBand = e - s;
        if (nPrevCount == nBand && nPrevBottom == top &&
            same(pBand, out.Data() + (out.Size() - nBand), nBand)) {
            for (std::size_t i = out.Size() - nBand; i < out.Size(); ++i) {
                out[i].bottom = bottom;
            }
            nPrevBottom = bottom;
            return;
        }
        if (out.Empty()) {
            out.Reserve(n);
        }
        out.AppendBytes(pBand, nBand);
        nPrevCount = nBand;
        nPrevTop = top;
        nPrevBottom = bottom;
    };
    // Above the band written last (bottom band first): coalesced into it, or prepended.
    auto putAbove = [&](std::size_t s, std::size_t e, LONG top, LONG bottom) {
        const unsigned char* pBand = pRects + 16 * s;
        const std::size_t nBand = e - s;
        if (nPrevCount == nBand && nPrevTop == bottom && same(pBand, out.Data(), nBand)) {
            for (std::size_t i = 0; i < nBand; ++i) {
                out[i].top = top;
            }
            nPrevTop = top;
            return;
        }
        if (out.Empty()) {
            out.ReserveFront(n);
        }
        out.PrependBytes(pBand, nBand);
        nPrevCount = nBand;
        nPrevTop = top;
        nPrevBottom = bottom;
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
                const RECT rcFirst = ReadRect(pRects);
                if (nStep > 0) {
                    putBelow(0, nFirstEnd, rcFirst.top, rcFirst.bottom);
                } else {
                    putAbove(0, nFirstEnd, rcFirst.top, rcFirst.bottom);
                }
            }
            nDir = nStep;
            rcBox.left = std::min(rcBox.left, first.left);
            rcBox.top = std::min(rcBox.top, first.top);
            rcBox.right = std::max(rcBox.right, nRight);
            rcBox.bottom = std::max(rcBox.bottom, first.bottom);
            if (nDir > 0) {
                putBelow(s, e, first.top, first.bottom);
            } else {
                putAbove(s, e, first.top, first.bottom);
            }
        }
        nLastTop = first.top;
        nLastBottom = first.bottom;
        s = e;
    }
    if (nDir == 0) {
        putBelow(0, n, rcBox.top, rcBox.bottom);
    }
    rcBound = rcBox;
    return true;
}

// One band of a record being read, its touching spans merged; kept to avoid an allocation.
thread_local RectStore* g_pBand = nullptr;

// Builds the region of a record that is already banded, top band first or bottom band first
// (the builder's rows come bottom row first), in one pass: every band's rectangles
// consecutive and sorted by left, bands not overlapping. False when the record is not so.
bool BuildBanded(const RecordRects& rects, RectStore& out) {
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
void BuildGeneral(const RecordRects& rects, RectStore& out) {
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
            RegionOp<OpUnion>(parts[i].Data(), parts[i].Size(), parts[i + 1].Data(),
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

const Region* Get(const HRGN& h) {
    return h.get();
}

}  // namespace

HRGN::HRGN() noexcept = default;
HRGN::HRGN(std::nullptr_t) noexcept {}
HRGN::HRGN(std::unique_ptr<Region> pRegion) noexcept : m_pRegion(std::move(pRegion)) {}
HRGN::HRGN(HRGN&&) noexcept = default;
HRGN& HRGN::operator=(HRGN&&) noexcept = default;
HRGN& HRGN::operator=(std::nullptr_t) noexcept {
    m_pRegion.reset();
    return *this;
}
HRGN::~HRGN() = default;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto pRegion = NewRegion();
    RECT rc{left, top, right, bottom};
    if (!IsEmptyRect(rc)) {
        pRegion->m_rects.PushBack(rc);
        pRegion->m_rcBound = rc;
    }
    return HRGN(std::move(pRegion));
}

HRGN ExtCreateRegion(const void* pXform, DWORD nCount, const void* pData) {
    if (pXform != nullptr || pData == nullptr || nCount < sizeof(RGNDATAHEADER)) {
        return nullptr;
    }
    const auto* pBytes = static_cast<const unsigned char*>(pData);
    RGNDATAHEADER hdr;
    std::memcpy(&hdr, pBytes, sizeof hdr);
    if (hdr.dwSize != sizeof(RGNDATAHEADER) || hdr.iType != RDH_RECTANGLES) {
        return nullptr;
    }
    std::uint64_t nNeeded = sizeof(RGNDATAHEADER) + std::uint64_t(sizeof(RECT)) * hdr.nCount;
    if (nNeeded > nCount) {
        return nullptr;
    }
    RecordRects rects(pBytes + sizeof(RGNDATAHEADER), hdr.nCount);
    auto pRegion = NewRegion();
    if (BuildApart(pBytes + sizeof(RGNDATAHEADER), hdr.nCount, pRegion->m_rects,
                   pRegion->m_rcBound)) {
        return HRGN(std::move(pRegion));
    }
    if (!BuildBanded(rects, pRegion->m_rects)) {
        BuildGeneral(rects, pRegion->m_rects);
    }
    pRegion->UpdateBound();
    return HRGN(std::move(pRegion));
}

int CombineRgn(const HRGN& dest, const HRGN& src1, const HRGN& src2, int mode) {
    Region* pDest = dest.get();
    const Region* p1 = Get(src1);
    const Region* p2 = Get(src2);
    if (pDest == nullptr || p1 == nullptr || (mode != RGN_COPY && p2 == nullptr)) {
        return ERROR;
    }
    if (mode == RGN_COPY) {
        if (pDest != p1) {
            pDest->m_rects.Assign(p1->m_rects.Data(), p1->m_rects.Size());
            pDest->m_rcBound = p1->m_rcBound;
        }
        return Complexity(*pDest);
    }
    if (mode == RGN_OR && (pDest == p1 || pDest == p2)) {
        if (p1 != p2) {
            UnionInPlace(*pDest, pDest == p1 ? *p2 : *p1);
        }
        return Complexity(*pDest);
    }
    const RECT* a = p1->m_rects.Data();
    std::size_t na = p1->m_rects.Size();
    const RECT* b = p2->m_rects.Data();
    std::size_t nb = p2->m_rects.Size();
    RectStore out;
    switch (mode) {
        case RGN_AND:
            RegionOp<OpIntersect>(a, na, b, nb, out);
            break;
        case RGN_OR:
            RegionOp<OpUnion>(a, na, b, nb, out);
            break;
        case RGN_XOR:
            RegionOp<OpXor>(a, na, b, nb, out);
            break;
        case RGN_DIFF:
            RegionOp<OpDiff>(a, na, b, nb, out);
            break;
        default:
            return ERROR;
    }
    pDest->m_rects.Swap(out);
    pDest->UpdateBound();
    return Complexity(*pDest);
}

DWORD GetRegionData(const HRGN& rgn, DWORD nCount, void* pData) {
    const Region* p = Get(rgn);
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

BOOL DeleteObject(HRGN& rgn) {
    if (!rgn) {
        return FALSE;
    }
    rgn = nullptr;
    return TRUE;
}

std::span<const RECT> GetRegionRects(const HRGN& rgn) {
    const Region* p = Get(rgn);
    if (p == nullptr) {
        return {};
    }
    return {p->m_rects.Data(), p->m_rects.Size()};
}

int GetRgnBox(const HRGN& rgn, RECT* pRect) {
    const Region* p = Get(rgn);
    if (p == nullptr) {
        return ERROR;
    }
    if (pRect != nullptr) {
        *pRect = p->m_rcBound;
    }
    return Complexity(*p);
}

BOOL PtInRegion(const HRGN& rgn, int x, int y) {
    const Region* p = Get(rgn);
    if (p == nullptr) {
        return FALSE;
    }
    const RECT* first = p->m_rects.Data();
    const RECT* last = first + p->m_rects.Size();
    // Bottoms never decrease along the array, nor do tops.
    const RECT* band =
        std::partition_point(first, last, [&](const RECT& rc) { return rc.bottom <= y; });
    if (band == last || band->top > y) {
        return FALSE;
    }
    LONG top = band->top;
    const RECT* bandEnd =
        std::partition_point(band, last, [&](const RECT& rc) { return rc.top == top; });
    const RECT* span =
        std::partition_point(band, bandEnd, [&](const RECT& rc) { return rc.right <= x; });
    return span != bandEnd && span->left <= x ? TRUE : FALSE;
}

BOOL EqualRgn(const HRGN& a, const HRGN& b) {
    const Region* pa = Get(a);
    const Region* pb = Get(b);
    if (pa == nullptr || pb == nullptr) {
        return FALSE;
    }
    // The banded form of a set of pixels is unique.
    return pa->m_rects.Size() == pb->m_rects.Size() &&
                   std::equal(pa->m_rects.Data(), pa->m_rects.Data() + pa->m_rects.Size(),
                              pb->m_rects.Data())
               ? TRUE
               : FALSE;
}

bool IsRegionCanonical(const HRGN& rgn) {
    const Region* p = Get(rgn);
    if (p == nullptr) {
        return false;
    }
    const RectStore& s = p->m_rects;
    std::size_t n = s.Size();
    std::size_t iPrev = 0;
    std::size_t nPrev = 0;
    std::size_t i = 0;
    while (i < n) {
        std::size_t e = BandEnd(s.Data(), i, n);
        for (std::size_t j = i; j < e; ++j) {
            if (IsEmptyRect(s[j]) || s[j].bottom != s[i].bottom) {
                return false;
            }
            if (j > i && s[j - 1].right >= s[j].left) {
                return false;
            }
        }
        if (nPrev != 0) {
            if (s[iPrev].bottom > s[i].top) {
                return false;
            }
            if (s[iPrev].bottom == s[i].top && nPrev == e - i &&
                SameSpans(s.Data() + iPrev, s.Data() + i, nPrev)) {
                return false;
            }
        }
        iPrev = i;
        nPrev = e - i;
        i = e;
    }
    return p->m_rcBound == BoundOf(s);
}
