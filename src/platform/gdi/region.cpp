// The calls of region.h over the engine's pieces: the Region object and its checks, the band
// algebra (region_bands.cpp) and the records (region_records.cpp). What is here only picks
// among those, answers queries, and checks each result where checks are on.
#include "platform/gdi/region.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/gdi/region_bands.h"
#include "platform/gdi/region_impl.h"

namespace {

const Region* Get(const HRGN& h) {
    return h.get();
}

// The start of the band that holds p[i], walking up.
std::size_t BandStartOf(const RECT* p, std::size_t i) {
    const LONG top = p[i].top;
    while (i > 0 && p[i - 1].top == top) {
        --i;
    }
    return i;
}

}  // namespace

// The full check: walks every rectangle and computes the bound afresh, so its cost grows with the
// whole region.
bool IsCanonical(const Region& rgn) {
    return AreBandsCanonical(rgn.m_rects.Data(), rgn.m_rects.Size()) &&
           rgn.m_rcBound == BoundOf(rgn.m_rects);
}

// The cheaper check after a local change to the rectangles [nFrom, nTo). Bands outside the
// examined stretch are taken to be as they were, so it proves the form only if the region was
// canonical before.
bool IsCanonicalAround(const Region& rgn, std::size_t nFrom, std::size_t nTo) {
    const RECT* p = rgn.m_rects.Data();
    const std::size_t n = rgn.m_rects.Size();
    const RECT& rcBound = rgn.m_rcBound;
    if (n == 0) {
        return rcBound == RECT{};
    }
    // Whole bands from the one before the first changed rectangle's band to the one after the
    // last one's: the seams on either side are then looked at too.
    nFrom = std::min(nFrom, n - 1);
    // Keeps at least one rectangle in view, also when the change removed the tail: with 5
    // rectangles and a range of 5 to 5, nFrom becomes 4 and nTo stays 5, so nTo - 1 is a valid
    // index.
    nTo = std::min(std::max(nTo, nFrom + 1), n);
    std::size_t iFrom = BandStartOf(p, nFrom);
    if (iFrom > 0) {
        iFrom = BandStartOf(p, iFrom - 1);
    }
    std::size_t iTo = BandEnd(p, nTo - 1, n);
    if (iTo < n) {
        iTo = BandEnd(p, iTo, n);
    }
    if (!AreBandsCanonical(p + iFrom, iTo - iFrom)) {
        return false;
    }
    // Top and bottom can be compared exactly, since the first and last rectangles hold them. Left
    // and right may come from any band, so below they are only required to enclose the rectangles
    // examined.
    if (rcBound.top != p[0].top || rcBound.bottom != p[n - 1].bottom ||
        rcBound.left >= rcBound.right) {
        return false;
    }
    for (std::size_t i = iFrom; i < iTo; ++i) {
        if (p[i].left < rcBound.left || p[i].right > rcBound.right) {
            return false;
        }
    }
    return true;
}

#if MASKORA_REGION_CHECKS
bool CheckChanged(const Region& rgn, std::size_t nBefore, std::size_t nFrom, std::size_t nTo) {
    // The bit width changes when the count crosses a power of two, and then the whole region is
    // checked: 7 to 8 rectangles goes from 3 bits to 4, while 8 to 9 stays at 4 and gets the local
    // check. Long runs of small changes thus stay cheap.
    if (std::bit_width(nBefore) != std::bit_width(rgn.m_rects.Size())) {
        return IsCanonical(rgn);
    }
    return IsCanonicalAround(rgn, nFrom, nTo);
}
#endif

void RegionCheckFailed(const char* pCall, const char* pFile, int nLine) {
    std::fprintf(stderr, "%s:%d: the region made by %s is not in the banded form\n", pFile, nLine,
                 pCall);
    std::abort();
}

HRGN::HRGN() noexcept = default;
HRGN::HRGN(std::nullptr_t) noexcept {}
HRGN::HRGN(std::unique_ptr<Region> pRegion) noexcept : m_pRegion(std::move(pRegion)) {}
HRGN::HRGN(HRGN&&) noexcept = default;
HRGN& HRGN::operator=(HRGN&&) noexcept = default;
HRGN& HRGN::operator=(std::nullptr_t) noexcept {
    m_pRegion.reset();
    return *this;
}
// Destroying the unique_ptr needs Region to be a complete type, as it is here.
HRGN::~HRGN() = default;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto pRegion = NewRegion();
    RECT rc{left, top, right, bottom};
    // An empty rectangle is never stored; it yields a valid handle to a region without rectangles,
    // not a null handle.
    if (!IsEmptyRect(rc)) {
        pRegion->m_rects.PushBack(rc);
        pRegion->m_rcBound = rc;
    }
    MASKORA_CHECK_REGION(*pRegion, "CreateRectRgn");
    return HRGN(std::move(pRegion));
}

// The destination must already hold a region, whose contents are replaced; it may also be one of
// the sources. With RGN_COPY src2 is ignored and may be null.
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
        MASKORA_CHECK_REGION(*pDest, "CombineRgn with RGN_COPY");
        return Complexity(*pDest);
    }
    if (mode == RGN_OR && (pDest == p1 || pDest == p2)) {
        // The union of a region with itself changes nothing, so the in-place path is skipped when
        // both sources are the destination.
        if (p1 != p2) {
            [[maybe_unused]] const std::size_t nBefore = pDest->m_rects.Size();
            [[maybe_unused]] const ChangedRects changed =
                UnionInPlace(*pDest, pDest == p1 ? *p2 : *p1);
            MASKORA_CHECK_CHANGED(*pDest, nBefore, changed.nFrom, changed.nTo,
                                  "CombineRgn with RGN_OR in place");
        }
        return Complexity(*pDest);
    }
    const RECT* a = p1->m_rects.Data();
    std::size_t na = p1->m_rects.Size();
    const RECT* b = p2->m_rects.Data();
    std::size_t nb = p2->m_rects.Size();
    // The result is built apart and swapped in afterwards, because a or b may point into the
    // destination's own rectangles.
    RectStore out;
    BandOp op;
    switch (mode) {
        case RGN_AND:
            op = BandOp::Intersect;
            break;
        case RGN_OR:
            op = BandOp::Union;
            break;
        case RGN_XOR:
            op = BandOp::Xor;
            break;
        case RGN_DIFF:
            op = BandOp::Diff;
            break;
        default:
            // An unknown mode leaves here before the destination has been touched.
            return ERROR;
    }
    RegionOp(op, a, na, b, nb, out);
    pDest->m_rects.Swap(out);
    pDest->UpdateBound();
    MASKORA_CHECK_REGION(*pDest, "CombineRgn");
    return Complexity(*pDest);
}

// Frees the region and leaves the handle null, so a second call on the same handle returns FALSE.
BOOL DeleteObject(HRGN& rgn) {
    if (!rgn) {
        return FALSE;
    }
    rgn = nullptr;
    return TRUE;
}

// The span points into the region's own storage, so it must not be used after the region is
// changed or deleted. A null handle and an empty region both give an empty span.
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

// Two steps of binary search, first for the band and then for the span within it. Right and bottom
// edges are outside: with spans 0 to 5 and 8 to 12 in a band, x = 5 skips the first span, finds
// the second starting at 8, and gives FALSE.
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
    // The band found is the first that ends below y; if it also starts below y, the point lies in
    // a gap between bands or above the region.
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

// A null handle counts as not canonical.
bool IsRegionCanonical(const HRGN& rgn) {
    const Region* p = Get(rgn);
    return p != nullptr && IsCanonical(*p);
}
