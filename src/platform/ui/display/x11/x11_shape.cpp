/*
 * Turns a region's rectangles into requests that set an X window's bounding and input shapes.
 * ApplyX11Shape first settles the bounding shape when only the input shape takes the region, then
 * removes the shapes, sends rectangles or uploads a mask, depending on the region and on how many
 * rectangles fit one request. Each request replaces the shape of its kind, so a shape has to
 * arrive whole in one. Requests are queued in order on the caller's connection and sent by the
 * flush at the end.
 */
#include "platform/ui/display/x11/x11_shape.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

// SetShapeRects passes ShapeRect arrays to xcb through a pointer cast. This checks the size only;
// the order of the fields has to be kept by hand.
static_assert(sizeof(ShapeRect) == sizeof(xcb_rectangle_t));

namespace {

constexpr std::int64_t kMin = -32768;
constexpr std::int64_t kMax = 32767;

// Works in 64 bits so that a later r - l cannot overflow; its largest value, 32767 + 32768 =
// 65535, just fits the unsigned 16-bit width.
std::int64_t Clamp16(std::int64_t v) {
    return std::clamp(v, kMin, kMax);
}

}  // namespace

std::size_t ForEachShapeChunk(
    std::span<const RECT> rects, std::size_t nMaxRects,
    const std::function<void(std::span<const ShapeRect>, bool, bool)>& fn) {
    if (nMaxRects == 0) {
        nMaxRects = 1;
    }
    // One buffer serves all chunks, so the span given to fn is valid only during that call. Five
    // rectangles with nMaxRects 2 arrive as 2, 2 and 1, and the result is 3.
    std::vector<ShapeRect> chunk;
    chunk.reserve(std::min(rects.size(), nMaxRects));
    std::size_t nChunks = 0;
    bool bBanded = true;
    auto flush = [&] {
        fn(std::span<const ShapeRect>(chunk), nChunks == 0, bBanded);
        ++nChunks;
        chunk.clear();
        bBanded = true;
    };
    for (const RECT& rc : rects) {
        const std::int64_t l = Clamp16(rc.left), r = Clamp16(rc.right);
        const std::int64_t t = Clamp16(rc.top), b = Clamp16(rc.bottom);
        // Clipping may upset the banded order, and the server may reject a request that claims an
        // order it lacks. A rectangle dropped below also counts as clipped.
        if (l != rc.left || r != rc.right || t != rc.top || b != rc.bottom) {
            bBanded = false;
        }
        // A rectangle wholly out of range collapses here: left 40000 and right 50000 both become
        // 32767.
        if (r <= l || b <= t) {
            continue;
        }
        chunk.push_back(ShapeRect{std::int16_t(l), std::int16_t(t), std::uint16_t(r - l),
                                  std::uint16_t(b - t)});
        if (chunk.size() == nMaxRects) {
            flush();
        }
    }
    if (!chunk.empty()) {
        flush();
    }
    return nChunks;
}

std::size_t ShapeRectsPerRequest(std::uint32_t nMaxRequestUnits) {
    // A ShapeRectangles request is 16 bytes of header and 8 bytes per rectangle.
    const std::uint64_t nUnits = std::min<std::uint32_t>(nMaxRequestUnits, 65535);
    // At the cap of 65535 units this is 262140 bytes, which leaves room for 32765 rectangles. The
    // result is never 0, even for a tiny limit.
    const std::uint64_t nBytes = nUnits * 4;
    if (nBytes < 16 + sizeof(ShapeRect)) {
        return 1;
    }
    return std::size_t((nBytes - 16) / sizeof(ShapeRect));
}

std::vector<std::uint8_t> MakeShapeBitmap(std::span<const RECT> rects, int nWidth, int nHeight,
                                          const BitmapFormat& f, std::size_t* pnStride) {
    const int nPad = std::max(8, f.nPad);
    // Rows are rounded up to whole pads: 33 pixels with a pad of 32 take 2 pads, 8 bytes.
    const std::size_t nStride =
        std::size_t((std::int64_t(nWidth) + nPad - 1) / nPad) * std::size_t(nPad / 8);
    *pnStride = nStride;
    std::vector<std::uint8_t> bits(nStride * std::size_t(std::max(0, nHeight)), 0);
    const int nUnit = std::max(8, f.nUnit);
    const int nUnitBytes = nUnit / 8;
    for (const RECT& rc : rects) {
        const std::int64_t l = std::max<std::int64_t>(rc.left, 0);
        const std::int64_t r = std::min<std::int64_t>(rc.right, nWidth);
        const std::int64_t t = std::max<std::int64_t>(rc.top, 0);
        const std::int64_t b = std::min<std::int64_t>(rc.bottom, nHeight);
        for (std::int64_t y = t; y < b; ++y) {
            std::uint8_t* row = bits.data() + std::size_t(y) * nStride;
            for (std::int64_t x = l; x < r; ++x) {
                const int nInUnit = int(x % nUnit);
                // Finds the pixel's bit by its significance in the scanline unit, then the byte
                // holding it. For x = 10 and a unit of 32, least significant first in both orders
                // gives byte 1, mask 0x04; most significant first in both gives significance 21,
                // byte 1, mask 0x20.
                const int nSignificance = f.bLsbBitFirst ? nInUnit : nUnit - 1 - nInUnit;
                int nByte = nSignificance / 8;
                if (!f.bLsbByteFirst) {
                    nByte = nUnitBytes - 1 - nByte;
                }
                row[std::size_t(x / nUnit) * std::size_t(nUnitBytes) + std::size_t(nByte)] |=
                    std::uint8_t(1u << (nSignificance % 8));
            }
        }
    }
    return bits;
}

namespace {

// The shape kinds that take the region, in the order they are set.
std::vector<xcb_shape_kind_t> RegionKinds(ShapeKinds kinds, bool bAfterMove) {
    std::vector<xcb_shape_kind_t> list;
    for (ShapeKind k : RegionShapeOrder(kinds, bAfterMove)) {
        list.push_back(k == ShapeKind::Input ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING);
    }
    return list;
}

void SetShapeRects(xcb_connection_t* c, xcb_window_t w, std::span<const ShapeRect> rects,
                   bool bBanded, std::span<const xcb_shape_kind_t> kinds) {
    const auto* p = reinterpret_cast<const xcb_rectangle_t*>(rects.data());
    for (auto kind : kinds) {
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind,
                             bBanded ? XCB_CLIP_ORDERING_YX_BANDED : XCB_CLIP_ORDERING_UNSORTED, w,
                             0, 0, std::uint32_t(rects.size()), p);
    }
}

void SetShapeMask(xcb_connection_t* c, xcb_window_t w, int nWidth, int nHeight,
                  std::span<const RECT> rects, std::span<const xcb_shape_kind_t> kinds) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    BitmapFormat f;
    f.nUnit = setup->bitmap_format_scanline_unit;
    f.nPad = setup->bitmap_format_scanline_pad;
    f.bLsbBitFirst = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    f.bLsbByteFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    std::size_t nStride = 0;
    const std::vector<std::uint8_t> bits = MakeShapeBitmap(rects, nWidth, nHeight, f, &nStride);

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, pixmap, w, std::uint16_t(nWidth), std::uint16_t(nHeight));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Bands of rows, each an ordinary request: 24 bytes of header, then the rows.
    const std::size_t nMaxBytes =
        std::size_t(std::min<std::uint32_t>(xcb_get_maximum_request_length(c), 65535)) * 4 - 24;
    // At least one row a band, or the loop below would not advance. A stride of 240 bytes under
    // the full limit gives 262116 / 240 = 1092 rows.
    const int nBandRows =
        int(std::max<std::size_t>(1, nMaxBytes / std::max<std::size_t>(1, nStride)));
    for (int y = 0; y < nHeight; y += nBandRows) {
        const int nRows = std::min(nBandRows, nHeight - y);
        // XY_PIXMAP copies the bits as they are. XY_BITMAP would draw them with the default
        // context's foreground 0 and background 1, which inverts the mask.
        xcb_put_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, pixmap, gc, std::uint16_t(nWidth),
                      std::uint16_t(nRows), 0, std::int16_t(y), 0, 1,
                      std::uint32_t(nStride * std::size_t(nRows)),
                      bits.data() + std::size_t(y) * nStride);
    }
    for (auto kind : kinds) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, w, 0, 0, pixmap);
    }
    // The server handles requests in order and has taken the shape from the pixmap by now, so both
    // can go.
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
}

}  // namespace

void SetX11EmptyBounding(void* pConnection, std::uint32_t nWindow) {
    auto* c = static_cast<xcb_connection_t*>(pConnection);
    if (c == nullptr || nWindow == 0) {
        return;
    }
    // Zero rectangles make an empty shape, whereas a mask of XCB_NONE would remove the shape and
    // show the full window. Nothing is flushed here; ApplyX11Shape does that itself, other callers
    // have to see to it.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                         nWindow, 0, 0, 0, nullptr);
}

void ApplyX11Shape(void* pConnection, std::uint32_t nWindow, int nWidth, int nHeight,
                   const HRGN* pRgn, bool bEmpty, ShapeKinds kinds, bool bAfterMove) {
    auto* c = static_cast<xcb_connection_t*>(pConnection);
    if (c == nullptr || nWindow == 0) {
        return;
    }
    if (kinds == ShapeKinds::InputOnly) {
        // The window's own pixels carry the region as alpha; its outline stays a rectangle.
        if (bEmpty) {
            SetX11EmptyBounding(c, nWindow);
        } else {
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, nWindow, 0, 0, XCB_NONE);
        }
    }
    const std::vector<xcb_shape_kind_t> kindList = RegionKinds(kinds, bAfterMove);
    if (pRgn == nullptr || !*pRgn) {
        // Without a region, bEmpty decides: false removes the shapes and returns, true falls
        // through with no rectangles and ends in the empty shape below.
        if (!bEmpty) {
            for (auto kind : kindList) {
                xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, nWindow, 0, 0, XCB_NONE);
            }
            xcb_flush(c);
            return;
        }
    }
    const std::span<const RECT> rects =
        bEmpty || !pRgn || !*pRgn ? std::span<const RECT>() : GetRegionRects(*pRgn);
    const std::size_t nMax = ShapeRectsPerRequest(xcb_get_maximum_request_length(c));
    // Within this limit there is at most one chunk. A second one would replace the first, since
    // SetShapeRects sets the shape and does not add to it.
    if (rects.size() <= nMax) {
        std::size_t nChunks = ForEachShapeChunk(
            rects, nMax, [&](std::span<const ShapeRect> chunk, bool, bool bBanded) {
                SetShapeRects(c, nWindow, chunk, bBanded, kindList);
            });
        // No rectangle (or every one clipped away): nothing of the window shows.
        if (nChunks == 0) {
            SetShapeRects(c, nWindow, {}, true, kindList);
        }
    } else {
        SetShapeMask(c, nWindow, nWidth, nHeight, rects, kindList);
    }
    xcb_flush(c);
}
