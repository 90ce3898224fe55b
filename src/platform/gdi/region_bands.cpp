// The band algebra: the set operations over two band lists (one sweep per slab of rows where
// both have a band), the joins of bands at a region's front and back, and the union in place
// that the builder's batches go through. Apart from the calls of region.h, which only choose
// among these, and from the records, which only read and write rectangles.
#include "platform/gdi/region_bands.h"

#include <cstdint>
#include <limits>

namespace {

// True when the band starting at index i has exactly n rectangles, looking at two of them.
bool BandHasCount(const RECT* p, std::size_t i, std::size_t nSize, std::size_t n) {
    return i + n <= nSize && p[i + n - 1].top == p[i].top &&
           (i + n == nSize || p[i + n].top != p[i].top);
}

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
void RegionOpOf(const RECT* a, std::size_t na, const RECT* b, std::size_t nb, RectStore& out) {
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

RECT BoundUnion(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Where edge unions are worked out; kept between calls. A pointer never deleted, so that a
// region freed after the thread's locals are gone still finds it.
thread_local RectStore* g_pScratch = nullptr;

RectStore& Scratch() {
    if (g_pScratch == nullptr) {
        g_pScratch = new RectStore;
    }
    return *g_pScratch;
}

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
    const std::size_t nBand = k + nRow;
    if (dest.Size() > nBand) {
        RECT* p = dest.Data();
        if (CoalesceBands(p + nBand, FirstBandSize(p + nBand, dest.Size() - nBand, nBand), p, nBand,
                          true)) {
            dest.DropFront(nBand);
        }
    }
    return true;
}

}  // namespace

void RegionOp(BandOp op, const RECT* a, std::size_t na, const RECT* b, std::size_t nb,
              RectStore& out) {
    switch (op) {
        case BandOp::Union:
            RegionOpOf<OpUnion>(a, na, b, nb, out);
            break;
        case BandOp::Intersect:
            RegionOpOf<OpIntersect>(a, na, b, nb, out);
            break;
        case BandOp::Xor:
            RegionOpOf<OpXor>(a, na, b, nb, out);
            break;
        case BandOp::Diff:
            RegionOpOf<OpDiff>(a, na, b, nb, out);
            break;
    }
}

void PrependBands(RectStore& dest, const RECT* u, std::size_t nu) {
    if (nu == 0) {
        return;
    }
    if (!dest.Empty()) {
        const std::size_t iLast = LastBandStart(u, nu);
        const std::size_t nLast = nu - iLast;
        if (CoalesceBands(dest.Data(), FirstBandSize(dest.Data(), dest.Size(), nLast), u + iLast,
                          nLast, true)) {
            nu = iLast;
        }
    }
    dest.Prepend(u, nu);
}

void AppendBands(RectStore& dest, const RECT* u, std::size_t nu) {
    if (nu == 0) {
        return;
    }
    if (!dest.Empty()) {
        const std::size_t n = dest.Size();
        const std::size_t iLast = LastBandStart(dest.Data(), n);
        const std::size_t nFirst = FirstBandSize(u, nu);
        if (CoalesceBands(dest.Data() + iLast, n - iLast, u, nFirst, false)) {
            u += nFirst;
            nu -= nFirst;
        }
    }
    dest.Append(u, nu);
}

ChangedRects UnionInPlace(Region& dest, const Region& other) {
    const RectStore& b = other.m_rects;
    RectStore& a = dest.m_rects;
    if (b.Empty()) {
        return {};
    }
    if (a.Empty()) {
        a.Assign(b.Data(), b.Size());
        dest.m_rcBound = other.m_rcBound;
        return {0, a.Size()};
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
    ChangedRects changed;
    if (k <= n - s) {
        // other's bands [0, m) lie wholly above dest and go in front of it as they are.
        std::size_t m = std::partition_point(
                            pb, pb + nb, [&](const RECT& rc) { return rc.bottom <= pa[0].top; }) -
                        pb;
        if (JoinTopBand(a, pb + m, nb - m, k)) {
            PrependBands(a, pb, m);
            dest.m_rcBound = rcBound;
            // dest's rectangles from k on are the last ones still.
            return {0, a.Size() - (n - k)};
        }
        RegionOp(BandOp::Union, pb + m, nb - m, pa, k, u);
        a.DropFront(k);
        PrependBands(a, u.Data(), u.Size());
        PrependBands(a, pb, m);
        changed = {0, a.Size() - (n - k)};
    } else {
        // other's bands [m, nb) lie wholly below dest and go after it as they are.
        std::size_t m =
            std::partition_point(pb, pb + nb,
                                 [&](const RECT& rc) { return rc.top < pa[n - 1].bottom; }) -
            pb;
        RegionOp(BandOp::Union, pa + s, n - s, pb, m, u);
        a.DropBack(n - s);
        AppendBands(a, u.Data(), u.Size());
        AppendBands(a, pb + m, nb - m);
        changed = {s, a.Size()};
    }
    dest.m_rcBound = rcBound;
    if (u.Capacity() * sizeof(RECT) > (std::size_t(64) << 20)) {
        RectStore().Swap(u);
    }
    return changed;
}

bool AreBandsCanonical(const RECT* p, std::size_t n) {
    std::size_t iPrev = 0;
    std::size_t nPrev = 0;
    std::size_t i = 0;
    while (i < n) {
        std::size_t e = BandEnd(p, i, n);
        for (std::size_t j = i; j < e; ++j) {
            if (IsEmptyRect(p[j]) || p[j].bottom != p[i].bottom) {
                return false;
            }
            if (j > i && p[j - 1].right >= p[j].left) {
                return false;
            }
        }
        if (nPrev != 0) {
            if (p[iPrev].bottom > p[i].top) {
                return false;
            }
            if (BandsCoalesce(p + iPrev, nPrev, p + i, e - i)) {
                return false;
            }
        }
        iPrev = i;
        nPrev = e - i;
        i = e;
    }
    return true;
}
