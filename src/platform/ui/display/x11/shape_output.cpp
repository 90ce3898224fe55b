#include "platform/ui/display/x11/shape_output.h"

#include <algorithm>

ShapeKinds ChooseShapeKinds(bool bCompositor, bool bTranslucentVisual) {
    return bCompositor && bTranslucentVisual ? ShapeKinds::InputOnly : ShapeKinds::BoundingAndInput;
}

ShapeRoute ChooseShapeRoute(ShapeKinds kinds, bool bManaged, std::size_t nOldRects,
                            std::size_t nNewRects, bool bGrows) {
    // An input shape is never painted against: the server only keeps it.
    if (kinds == ShapeKinds::InputOnly) {
        return ShapeRoute::InPlace;
    }
    // What the server uncovers is the old shape; what it validates is the new one.
    if (std::max(nOldRects, nNewRects) <= kPlainShapeMaxRects) {
        return ShapeRoute::InPlace;
    }
    // A shape that only grows uncovers nothing behind the window: it changes in place, and the
    // window never shows empty. (The server's one costly step, merging the old clips of the
    // window and of those below it, is the same on every route.)
    if (bGrows && nNewRects <= kPlainShapeMaxRects) {
        return ShapeRoute::Grown;
    }
    // Unmapping a managed window would hand it back to the window manager (withdrawn).
    return bManaged ? ShapeRoute::ThroughEmpty : ShapeRoute::Unmapped;
}

std::span<const ShapeKind> RegionShapeOrder(ShapeKinds kinds, bool bAfterMove) {
    static constexpr ShapeKind kInputThenBounding[] = {ShapeKind::Input, ShapeKind::Bounding};
    static constexpr ShapeKind kInput[] = {ShapeKind::Input};
    static constexpr ShapeKind kBounding[] = {ShapeKind::Bounding};
    if (kinds == ShapeKinds::InputOnly) {
        return kInput;
    }
    return bAfterMove ? std::span<const ShapeKind>(kBounding) : kInputThenBounding;
}

std::string CompositorSelectionName(int nScreen) {
    return "_NET_WM_CM_S" + std::to_string(std::max(0, nScreen));
}

void ApplyRegionAlpha(std::uint32_t* pPixels, int nWidth, int nHeight, std::size_t nStride,
                      POINT ptOrigin, std::span<const RECT> rects, bool bNoRegion) {
    if (pPixels == nullptr || nWidth <= 0 || nHeight <= 0) {
        return;
    }
    if (bNoRegion) {
        for (int y = 0; y < nHeight; ++y) {
            std::uint32_t* row = pPixels + std::size_t(y) * nStride;
            for (int x = 0; x < nWidth; ++x) {
                row[x] |= 0xFF000000u;
            }
        }
        return;
    }
    // Mark the region's pixels opaque first, then clear every pixel left unmarked: both
    // passes are linear, in the pixels and in the rectangles.
    for (int y = 0; y < nHeight; ++y) {
        std::uint32_t* row = pPixels + std::size_t(y) * nStride;
        for (int x = 0; x < nWidth; ++x) {
            row[x] &= 0x00FFFFFFu;
        }
    }
    const std::int64_t l0 = ptOrigin.x, t0 = ptOrigin.y;
    const std::int64_t r0 = l0 + nWidth, b0 = t0 + nHeight;
    for (const RECT& rc : rects) {
        if (rc.top >= b0) {
            break;  // bands come top to bottom
        }
        const std::int64_t l = std::max<std::int64_t>(rc.left, l0);
        const std::int64_t r = std::min<std::int64_t>(rc.right, r0);
        const std::int64_t t = std::max<std::int64_t>(rc.top, t0);
        const std::int64_t b = std::min<std::int64_t>(rc.bottom, b0);
        for (std::int64_t y = t; y < b; ++y) {
            std::uint32_t* row = pPixels + std::size_t(y - t0) * nStride;
            for (std::int64_t x = l; x < r; ++x) {
                row[x - l0] |= 0xFF000000u;
            }
        }
    }
    for (int y = 0; y < nHeight; ++y) {
        std::uint32_t* row = pPixels + std::size_t(y) * nStride;
        for (int x = 0; x < nWidth; ++x) {
            if ((row[x] >> 24) == 0) {
                row[x] = 0;
            }
        }
    }
}

bool NeedsLightShapeToMove(ShapeKinds kinds, std::size_t nRegionRects) {
    return kinds == ShapeKinds::BoundingAndInput && nRegionRects > kDragShapeMaxRects;
}
