// The input region a Wayland surface is sent for a window region (no Qt here, so that it is
// tested on its own).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/gdi/region.h"

// Qt sends an input region as one request a rectangle and flushes only once the whole region is
// queued; when libwayland's buffer fills against a full socket the connection ends, and the
// program with it: from about 8 960 rectangles under sway, from about 3 840 under weston. Half
// of the lower figure leaves room for the requests queued with the region (the buffer, the
// damage, the commit), and a compositor takes a region of this size in a few milliseconds
// (its cost grows with the square of the rectangles).
inline constexpr std::size_t kMaxInputRects = 2048;

// The rectangles sent as the input region of a window whose region is rgn: rgn's own when it
// has nMaxRects rectangles or fewer, else the outline of CreateOutlineRgn (every pixel of rgn,
// a few more near its edges) in nMaxRects or fewer. Empty for a null or empty region.
std::vector<RECT> InputRegionRects(const HRGN& rgn, std::size_t nMaxRects = kMaxInputRects);
