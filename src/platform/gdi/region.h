// Regions: sets of pixels with integer coordinates, owned through HRGN handles.
//
// A region is stored in the classic banded form: y-x bands of half-open rectangles, bands
// sorted by y and not overlapping, rectangles in a band sorted by x and neither overlapping
// nor touching, and no two vertically adjacent bands with the same x spans. A band's
// rectangles share its top and bottom, none is empty, and the bounding box is exact. So one
// set of pixels has exactly one form. An empty region is a valid region (zero bands),
// distinct from no region (a null handle).
//
//     y0..y1   [x0,x1)  [x2,x3)    spans sorted by x, x1 < x2 (never touching)
//     y1..y2      [x4,x5)          touches the band above, so its spans differ from it
//     y3..y4   [x0,x1)  [x2,x3)    y3 > y2: after a gap the same spans may come again
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/gdi/types.h"

class Region;

// Owns one region or nothing (null). Moving hands the region on; destruction frees it.
class HRGN {
public:
    HRGN() noexcept;
    HRGN(std::nullptr_t) noexcept;
    explicit HRGN(std::unique_ptr<Region> pRegion) noexcept;
    HRGN(HRGN&&) noexcept;
    HRGN& operator=(HRGN&&) noexcept;
    HRGN& operator=(std::nullptr_t) noexcept;
    ~HRGN();

    explicit operator bool() const noexcept { return m_pRegion != nullptr; }
    friend bool operator==(const HRGN& h, std::nullptr_t) noexcept { return !h; }
    Region* get() const noexcept { return m_pRegion.get(); }

private:
    std::unique_ptr<Region> m_pRegion;
};

// The 32-byte header of a region record; rectangles of four LONGs follow it.
struct RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);
static_assert(sizeof(RECT) == 16);

inline constexpr DWORD RDH_RECTANGLES = 1;

inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

// Region complexity, as CombineRgn and GetRgnBox report it.
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

// A region of one rectangle; an empty or inverted rectangle gives the empty region.
HRGN CreateRectRgn(int left, int top, int right, int bottom);

// The union of the record's rectangles, in any order; inverted and empty ones cover nothing.
// Null when nCount (the byte count) is under 32, dwSize is not 32, iType is not 1, or the
// rectangles would reach past nCount bytes. Nothing past nCount bytes is read; the record is
// copied. The record is in host byte order. Transforms are not supported: pXform must be
// null, or the result is null.
HRGN ExtCreateRegion(const void* pXform, DWORD nCount, const void* pData);

// Why ExtCreateRegion refuses a record, for a caller that tells the user which rule.
enum class RegionRecordRefusal {
    None,
    Empty,              // no bytes at all
    ShorterThanHeader,  // fewer than the 32 bytes of the header
    WrongSize,          // dwSize is not 32
    WrongType,          // iType is not RDH_RECTANGLES
    CutShort,           // the nCount rectangles need more bytes than there are
    TooLong,            // the record needs more than the 4 GiB - 1 bytes a byte count can hold
};

// The verdict on a record, and its header when it has 32 bytes or more; nNeeded is
// 32 + 16 x nCount once the header is read.
struct RegionRecordCheck {
    RegionRecordRefusal refusal = RegionRecordRefusal::None;
    RGNDATAHEADER header{};
    std::uint64_t nNeeded = 0;
};

// The rules ExtCreateRegion applies, to nBytes bytes of a record in host byte order (nBytes may
// exceed what a DWORD counts, as a file's length may). Reads only the header.
RegionRecordCheck CheckRegionRecord(const void* pData, std::uint64_t nBytes);

// dest = src1 <mode> src2; dest may be src1 or src2. RGN_COPY ignores src2 (which may be null).
// Returns the complexity of the result, or ERROR when a handle is null.
int CombineRgn(const HRGN& dest, const HRGN& src1, const HRGN& src2, int mode);

// With nCount 0 or pData null: the record's size in bytes, 32 + 16 x rectangles. Otherwise
// fills pData when nCount is at least that size and returns the size; 0 on failure.
DWORD GetRegionData(const HRGN& rgn, DWORD nCount, void* pData);

// Frees the region and leaves the handle null.
BOOL DeleteObject(HRGN& rgn);

// What the window layer and the tools need besides the classic operations.

// The rectangles in banded order, top band first; valid until the region next changes.
std::span<const RECT> GetRegionRects(const HRGN& rgn);
// The bounding box (0,0,0,0 when empty); returns the complexity, ERROR for null.
int GetRgnBox(const HRGN& rgn, RECT* pRect);
BOOL PtInRegion(const HRGN& rgn, int x, int y);
BOOL EqualRgn(const HRGN& a, const HRGN& b);
// True when the region is in the banded form described above. Tests check every result with it.
bool IsRegionCanonical(const HRGN& rgn);
