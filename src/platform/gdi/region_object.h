// The Region object behind an HRGN and the small rectangle helpers, shared by the files of the
// region engine (internal to platform/gdi): region.cpp (the calls of region.h and the checks),
// region_bands.cpp (the band algebra) and region_records.cpp (records in and out). It is apart
// from region.h so that callers of the engine see handles only, and apart from the checks so
// that the band algebra needs nothing of region.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include "platform/gdi/region.h"
#include "platform/gdi/region_store.h"

// The exact bounding box of rectangles in banded order.
inline RECT BoundOf(const RectStore& s) {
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

// A region: its rectangles in the banded form of region.h, and their bounding box, which is
// exact and 0,0,0,0 when there are none.
class Region {
public:
    RectStore m_rects;
    RECT m_rcBound{};

    void UpdateBound() { m_rcBound = BoundOf(m_rects); }

    // Made and freed once per batch by the builder: keep one block to reuse.
    static void* operator new(std::size_t nBytes) { return AllocateRegionObject(nBytes); }
    static void operator delete(void* p, std::size_t nBytes) { FreeRegionObject(p, nBytes); }
};

inline std::unique_ptr<Region> NewRegion() {
    return std::unique_ptr<Region>(new Region);
}

inline bool IsEmptyRect(const RECT& rc) {
    return rc.left >= rc.right || rc.top >= rc.bottom;
}

// NULLREGION, SIMPLEREGION or COMPLEXREGION.
inline int Complexity(const Region& rgn) {
    std::size_t n = rgn.m_rects.Size();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
