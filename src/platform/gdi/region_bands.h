// The band algebra of the region engine (internal to platform/gdi): finding bands in an array
// of rectangles in banded order, coalescing two bands into one, writing bands in order, the
// set operations over two band lists, and joining a region into another in place.
//
// Every path that puts a band beside another (the band writer, the joins at the front and the
// back, the top band's join in the middle of a row, the record readers) merges the two with
// CoalesceBands, so that the rule of the banded form, "no two touching bands with the same
// spans", is written once. The pieces that run once per band of a large build are inline here,
// so that the record readers in region_records.cpp compile them into their loops.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/gdi/region_object.h"
#include "platform/gdi/region_store.h"

// End of the band that starts at index i of p[0, n): the first rectangle with another top.
inline std::size_t BandEnd(const RECT* p, std::size_t i, std::size_t n) {
    const LONG top = p[i].top;
    do {
        ++i;
    } while (i < n && p[i].top == top);
    return i;
}

// The number of rectangles in the first band of p[0, n) (n > 0), found by doubling steps and
// then halving: it reads about twice the logarithm of the band's size, near its start.
inline std::size_t FirstBandSize(const RECT* p, std::size_t n) {
    const LONG top = p[0].top;
    std::size_t nIn = 1;  // p[0, nIn) is in the band
    std::size_t nStep = 1;
    while (nIn + nStep <= n && p[nIn + nStep - 1].top == top) {
        nIn += nStep;
        nStep *= 2;
    }
    const RECT* pEnd = std::partition_point(p + nIn, p + std::min(n, nIn + nStep),
                                            [&](const RECT& rc) { return rc.top == top; });
    return std::size_t(pEnd - p);
}

// The same, when the band is likely to have nLikely rectangles (the size of a band it may
// coalesce with): two reads when it has.
inline std::size_t FirstBandSize(const RECT* p, std::size_t n, std::size_t nLikely) {
    if (nLikely != 0 && nLikely <= n && p[nLikely - 1].top == p[0].top &&
        (nLikely == n || p[nLikely].top != p[0].top)) {
        return nLikely;
    }
    return FirstBandSize(p, n);
}

// Where the last band of p[0, n) starts (n > 0), found the same way from the end.
inline std::size_t LastBandStart(const RECT* p, std::size_t n) {
    const LONG top = p[n - 1].top;
    std::size_t nIn = 1;  // p[n - nIn, n) is in the band
    std::size_t nStep = 1;
    while (nIn + nStep <= n && p[n - nIn - nStep].top == top) {
        nIn += nStep;
        nStep *= 2;
    }
    const std::size_t nLow = n - std::min(n, nIn + nStep - 1);
    const RECT* pStart = std::partition_point(p + nLow, p + (n - nIn),
                                              [&](const RECT& rc) { return rc.top != top; });
    return std::size_t(pStart - p);
}

inline bool SameSpans(const RECT* a, const RECT* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i].left != b[i].left || a[i].right != b[i].right) {
            return false;
        }
    }
    return true;
}

// True when band pAbove[0, nAbove) and band pBelow[0, nBelow) under it are one band in the
// banded form: they touch (the upper one's bottom is the lower one's top) and have the same
// spans. The one rule that every path merging bands and the canonical check go by.
inline bool BandsCoalesce(const RECT* pAbove, std::size_t nAbove, const RECT* pBelow,
                          std::size_t nBelow) {
    return nAbove == nBelow && nAbove != 0 && pAbove[0].bottom == pBelow[0].top &&
           SameSpans(pAbove, pBelow, nAbove);
}

// Coalesces two neighbouring bands when BandsCoalesce says they are one. pKept[0, nKept) is a
// band in a store; pOther[0, nOther) the band next to it, above it when bOtherAbove and below
// it otherwise. When they coalesce, the kept band is stretched over the other band's rows and
// the result is true: the caller then drops the other band, or does not write it. Otherwise
// nothing changes. An empty kept band (nKept 0: none written yet) coalesces with nothing.
inline bool CoalesceBands(RECT* pKept, std::size_t nKept, const RECT* pOther, std::size_t nOther,
                          bool bOtherAbove) {
    if (bOtherAbove) {
        if (!BandsCoalesce(pOther, nOther, pKept, nKept)) {
            return false;
        }
        const LONG top = pOther[0].top;
        for (std::size_t i = 0; i < nKept; ++i) {
            pKept[i].top = top;
        }
    } else {
        if (!BandsCoalesce(pKept, nKept, pOther, nOther)) {
            return false;
        }
        const LONG bottom = pOther[0].bottom;
        for (std::size_t i = 0; i < nKept; ++i) {
            pKept[i].bottom = bottom;
        }
    }
    return true;
}

// Appends bands in top-to-bottom order to a store, merging touching spans within a band and
// coalescing each band into the one above it.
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
        const std::size_t nBand = m_out.Size() - m_nBandStart;
        if (nBand == 0) {
            return;
        }
        if (CoalesceBands(m_out.Data() + m_nPrevStart, m_nPrevCount, m_out.Data() + m_nBandStart,
                          nBand, false)) {
            m_out.DropBack(nBand);
            return;
        }
        m_nPrevStart = m_nBandStart;
        m_nPrevCount = nBand;
    }

private:
    RectStore& m_out;
    LONG m_nTop = 0;
    LONG m_nBottom = 0;
    std::size_t m_nBandStart = 0;
    // The band written last: m_nPrevCount rectangles from m_nPrevStart (none yet: 0).
    std::size_t m_nPrevStart = 0;
    std::size_t m_nPrevCount = 0;
};

// The set operations over band lists.
enum class BandOp { Union, Intersect, Xor, Diff };

// out = a op b, for a[0, na) and b[0, nb) in banded order, walking both band lists once; out
// is cleared first and must be neither operand's store.
void RegionOp(BandOp op, const RECT* a, std::size_t na, const RECT* b, std::size_t nb,
              RectStore& out);

// Puts the bands of u (all above dest's first band) in front of dest, coalescing u's last band
// with dest's first band.
void PrependBands(RectStore& dest, const RECT* u, std::size_t nu);

// Puts the bands of u (all below dest's last band) after dest, coalescing at the seam.
void AppendBands(RectStore& dest, const RECT* u, std::size_t nu);

// Which rectangles of a region a call wrote or changed: [nFrom, nTo).
struct ChangedRects {
    std::size_t nFrom = 0;
    std::size_t nTo = 0;
};

// dest = dest OR other (other is not dest), touching only the bands of dest that share rows
// with other: when other lies above (or below) most of dest, only dest's edge bands are
// rewritten. Returns the rectangles of dest that it wrote or changed.
ChangedRects UnionInPlace(Region& dest, const Region& other);

// True when p[0, n) is whole bands in the banded form: each band's rectangles non-empty, with
// one top and bottom, sorted by left and apart; bands in order without overlapping, and no two
// touching with the same spans.
bool AreBandsCanonical(const RECT* p, std::size_t n);
