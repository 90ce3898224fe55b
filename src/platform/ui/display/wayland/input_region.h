// The input region a Wayland surface is sent for a window region (no Qt here, so that it is
// tested on its own).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/gdi/region.h"

// Qt sends an input region as one request a rectangle and flushes only once the whole region is
// queued; libwayland keeps unflushed requests in a buffer of its own, and a region of about
// 8 960 rectangles (some 213 KB) overflows it, which ends the connection and the program. Half
// of that leaves room for the requests queued with the region (the buffer, the damage, the
// commit), and sway takes a region of this size in about 30 ms.
inline constexpr std::size_t kMaxInputRects = 4096;

// The rectangles sent as the input region of a window whose region is rgn: rgn's own when it
// has nMaxRects rectangles or fewer, else the outline of CreateOutlineRgn (every pixel of rgn,
// a few more near its edges) in nMaxRects or fewer. Empty for a null or empty region.
std::vector<RECT> InputRegionRects(const HRGN& rgn, std::size_t nMaxRects = kMaxInputRects);
