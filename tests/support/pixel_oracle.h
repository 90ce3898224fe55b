// The pixel-set oracle for regions: what a list of rectangles covers, worked out without the
// region engine, exactly, anywhere in the 32-bit plane.
//
// The edges of all rectangles involved cut the plane into cells that each rectangle covers
// wholly or not at all, so comparing cell by cell is comparing pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/region.h"

using RectList = std::vector<RECT>;

// True when some rectangle of the list covers the pixel (empty and inverted ones cover none).
bool Covers(const RectList& rects, std::int64_t x, std::int64_t y);

// How the operands' memberships make the expected set: one bool per operand.
using SetRule = std::function<bool(const std::vector<bool>&)>;

// Checks that rgn is canonical and covers exactly the pixels the rule gives over the operands:
// every cell of the plane, the bounding box (GetRgnBox and the record's rcBound), the record
// GetRegionData writes, and PtInRegion pixel by pixel inside windows around the origin and
// around the corners of the operands' first rectangles.
::testing::AssertionResult RegionIs(const HRGN& rgn, const std::vector<RectList>& operands,
                                    const SetRule& rule);

// The same for a region that should cover exactly the union of one list.
::testing::AssertionResult RegionIs(const HRGN& rgn, const RectList& rects);

// Rectangles of a region as a list, for use as an operand.
RectList RectsOf(const HRGN& rgn);
