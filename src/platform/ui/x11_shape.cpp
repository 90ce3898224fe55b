/*
 * Turns a region's rectangles into X11 SHAPE requests that set both the outline and the input area
 * of a window. ApplyX11Shape picks one of three cases: an empty shape, no shape at all, or the
 * region itself. For the region it asks ShapeRectsPerRequest how much one request can hold, then
 * lets ForEachShapeChunk clip and pack the rectangles, and its callback sends each chunk for both
 * kinds. The chunks must go out in order, since the first replaces the old shape and the later
 * ones add to it.
 */
#include "platform/ui/x11_shape.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

static_assert(sizeof(ShapeRect) == sizeof(xcb_rectangle_t));

namespace {

constexpr std::int64_t kMin = -32768;
constexpr std::int64_t kMax = 32767;

std::int64_t Clamp16(std::int64_t v) {
    return std::clamp(v, kMin, kMax);
}

}  // namespace

std::size_t ForEachShapeChunk(
    std::span<const RECT> rects, std::size_t nMaxRects,
    const std::function<void(std::span<const ShapeRect>, bool, bool)>& fn) {
    // With a limit of 0 the size test after push_back could not match, and everything would land
    // in one chunk.
    if (nMaxRects == 0)
        nMaxRects = 1;
    std::vector<ShapeRect> chunk;
    chunk.reserve(std::min(rects.size(), nMaxRects));
    std::size_t nChunks = 0;
    bool bBanded = true;
    auto flush = [&] {
        // The span points into chunk, which is cleared right after, so fn must use the rectangles
        // before it returns.
        fn(std::span<const ShapeRect>(chunk), nChunks == 0, bBanded);
        ++nChunks;
        chunk.clear();
        bBanded = true;
    };
    for (const RECT& rc : rects) {
        const std::int64_t l = Clamp16(rc.left), r = Clamp16(rc.right);
        const std::int64_t t = Clamp16(rc.top), b = Clamp16(rc.bottom);
        // Clipping can make neighbouring bands overlap or differ, so the chunk may no longer be
        // declared banded, even when the clipped rectangle is then dropped as empty.
        if (l != rc.left || r != rc.right || t != rc.top || b != rc.bottom)
            bBanded = false;
        if (r <= l || b <= t)
            continue;
        // The widest clipped span, -32768 to 32767, is 65535 and just fits the unsigned 16-bit
        // width.
        chunk.push_back(ShapeRect{std::int16_t(l), std::int16_t(t), std::uint16_t(r - l),
                                  std::uint16_t(b - t)});
        if (chunk.size() == nMaxRects)
            flush();
    }
    if (!chunk.empty())
        flush();
    return nChunks;
}

std::size_t ShapeRectsPerRequest(std::uint32_t nMaxRequestUnits) {
    // A ShapeRectangles request is 16 bytes of header and 8 bytes per rectangle; keep a margin
    // and a ceiling so one chunk's buffer stays modest.
    const std::uint64_t nBytes = std::uint64_t(nMaxRequestUnits) * 4;
    // Keeps the subtraction below from wrapping round for a tiny or zero length. For 65535 units,
    // 262140 bytes leave room for 32759 rectangles.
    if (nBytes <= 64)
        return 1;
    const std::uint64_t n = (nBytes - 64) / sizeof(ShapeRect);
    return std::size_t(std::clamp<std::uint64_t>(n, 1, 1u << 21));
}

void ApplyX11Shape(void* pConnection, std::uint32_t nWindow, const HRGN* pRgn, bool bEmpty) {
    auto* c = static_cast<xcb_connection_t*>(pConnection);
    if (c == nullptr || nWindow == 0)
        return;
    const xcb_shape_kind_t kinds[] = {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT};
    // A region without rectangles hides the window, while a null one, handled next, makes it a
    // full rectangle again.
    if (bEmpty || (pRgn && *pRgn && GetRegionRects(*pRgn).empty())) {
        for (auto kind : kinds)
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, nWindow, 0,
                                 0, 0, nullptr);
    } else if (pRgn == nullptr || !*pRgn) {
        for (auto kind : kinds)
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, nWindow, 0, 0, XCB_NONE);
    } else {
        const std::size_t nMax = ShapeRectsPerRequest(xcb_get_maximum_request_length(c));
        const std::size_t nChunks = ForEachShapeChunk(
            GetRegionRects(*pRgn), nMax,
            [&](std::span<const ShapeRect> chunk, bool bFirst, bool bBanded) {
                const auto* pRects = reinterpret_cast<const xcb_rectangle_t*>(chunk.data());
                for (auto kind : kinds)
                    xcb_shape_rectangles(
                        c, bFirst ? XCB_SHAPE_SO_SET : XCB_SHAPE_SO_UNION, kind,
                        bBanded ? XCB_CLIP_ORDERING_YX_BANDED : XCB_CLIP_ORDERING_UNSORTED, nWindow,
                        0, 0, std::uint32_t(chunk.size()), pRects);
            });
        // Every rectangle was clipped away: nothing of the window shows.
        if (nChunks == 0)
            for (auto kind : kinds)
                xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, nWindow,
                                     0, 0, 0, nullptr);
    }
    // xcb only queues requests; without the flush the new shape could wait in the client's buffer.
    xcb_flush(c);
}
