// A light stand-in for a complex region: few rectangles that keep its outline.
#pragma once

#include <cstddef>

#include "platform/gdi/region.h"

// A region that holds every pixel of rgn and stays near its outline: every square cell of the
// smallest size (a power of two, 2 or more, cells aligned at the bounding box's corner) that
// keeps the result at nMaxRects rectangles or fewer, for each cell that holds a pixel of rgn,
// clipped to the bounding box. A copy of rgn when it has nMaxRects rectangles or fewer. Null for
// a null region; never more than the bounding box.
HRGN CreateOutlineRgn(const HRGN& rgn, std::size_t nMaxRects);
