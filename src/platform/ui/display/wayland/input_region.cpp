/*
 * Limits how many rectangles an input region has, trading exact edges for a coarser outline above
 * the limit.
 */
#include "platform/ui/display/wayland/input_region.h"

#include "platform/gdi/region_outline.h"

std::vector<RECT> InputRegionRects(const HRGN& rgn, std::size_t nMaxRects) {
    if (!rgn) {
        return {};
    }
    const auto rects = GetRegionRects(rgn);
    if (rects.size() <= nMaxRects) {
        return {rects.begin(), rects.end()};
    }
    const HRGN outline = CreateOutlineRgn(rgn, nMaxRects);
    // A failed outline gives the same empty result as a null region.
    if (!outline) {
        return {};
    }
    const auto outer = GetRegionRects(outline);
    return {outer.begin(), outer.end()};
}
