// The checks of the region engine (internal to platform/gdi), made in region.cpp (the calls of
// region.h) and region_records.cpp (records in and out). The Region object itself is in
// region_object.h, which the band algebra includes without the checks.
//
// The checks: in builds without NDEBUG, and in any build with MASKORA_CHECK_REGIONS defined
// (the sanitizer build defines it, since it is optimised with NDEBUG), every call that makes or
// changes a region looks at its result and aborts with a message when it is not in the banded
// form of region.h. Elsewhere they compile to nothing.
#pragma once

#include <cstddef>

#include "platform/gdi/region_object.h"

#if !defined(NDEBUG) || defined(MASKORA_CHECK_REGIONS)
#define MASKORA_REGION_CHECKS 1
#else
#define MASKORA_REGION_CHECKS 0
#endif

// True when the calls of region.h check their results (see above).
inline constexpr bool kRegionChecks = MASKORA_REGION_CHECKS != 0;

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
