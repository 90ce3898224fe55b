// The Region object behind an HRGN, shared by the files of the region engine (internal to
// platform/gdi): region.cpp (the calls of region.h), region_bands.cpp (the band algebra) and
// region_records.cpp (records in and out). It is apart from region.h so that callers of the
// engine see handles only, and apart from the algebra so that each of those files needs no
// more than the object and the checks below.
//
// The checks: in builds without NDEBUG, and in any build with MASKORA_CHECK_REGIONS defined
// (the sanitizer build defines it, since it is optimised with NDEBUG), every call that makes or
// changes a region looks at its result and aborts with a message when it is not in the banded
// form of region.h. Elsewhere they compile to nothing.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/gdi/region.h"
#include "platform/gdi/region_store.h"

#if !defined(NDEBUG) || defined(MASKORA_CHECK_REGIONS)
#define MASKORA_REGION_CHECKS 1
#else
#define MASKORA_REGION_CHECKS 0
#endif

// True when the calls of region.h check their results (see above).
inline constexpr bool kRegionChecks = MASKORA_REGION_CHECKS != 0;

// A region: its rectangles in the banded form of region.h, and their bounding box, which is
// exact and 0,0,0,0 when there are none.
class Region {
public:
    RectStore m_rects;
    RECT m_rcBound{};

    void UpdateBound();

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

// The exact bounding box of rectangles in banded order.
RECT BoundOf(const RectStore& s);

// NULLREGION, SIMPLEREGION or COMPLEXREGION.
inline int Complexity(const Region& rgn) {
    std::size_t n = rgn.m_rects.Size();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The whole region in the banded form, its bounding box exact.
bool IsCanonical(const Region& rgn);

// Rectangles [nFrom, nTo) of the region were written or changed by a call and the rest was
// left as it was: the bands holding them and the band on either side are in the banded form
// (so the seams are too), and the bounding box holds them and meets the first and last band.
// The rest of the bounding box's exactness is not looked at, as that would read the whole
// region; CheckChanged reads all of it whenever its size crosses a power of two instead.
bool IsCanonicalAround(const Region& rgn, std::size_t nFrom, std::size_t nTo);

// Prints what failed and where, then aborts.
[[noreturn]] void RegionCheckFailed(const char* pCall, const char* pFile, int nLine);

#if MASKORA_REGION_CHECKS
// The result of a call that made or replaced the whole region.
#define MASKORA_CHECK_REGION(rgn, pCall)                    \
    do {                                                    \
        if (!IsCanonical(rgn)) {                            \
            RegionCheckFailed((pCall), __FILE__, __LINE__); \
        }                                                   \
    } while (false)
// The result of a call that rewrote rectangles [nFrom, nTo) of a region of nBefore before it:
// the whole region is read when its size crosses a power of two (so over a growing
// region's life the full checks cost about twice its size), the changed part otherwise.
#define MASKORA_CHECK_CHANGED(rgn, nBefore, nFrom, nTo, pCall) \
    do {                                                       \
        if (!CheckChanged((rgn), (nBefore), (nFrom), (nTo))) { \
            RegionCheckFailed((pCall), __FILE__, __LINE__);    \
        }                                                      \
    } while (false)
bool CheckChanged(const Region& rgn, std::size_t nBefore, std::size_t nFrom, std::size_t nTo);
#else
#define MASKORA_CHECK_REGION(rgn, pCall) \
    do {                                 \
    } while (false)
#define MASKORA_CHECK_CHANGED(rgn, nBefore, nFrom, nTo, pCall) \
    do {                                                       \
    } while (false)
#endif
