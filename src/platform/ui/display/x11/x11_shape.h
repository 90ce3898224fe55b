// A window region as the window's X11 SHAPE, bounding and input.
//
// The X server takes a request of at most 256 KiB unless big requests are used, and the
// SHAPE extension of common servers reads only the 16-bit length of a request, so a big
// request of rectangles silently makes an empty shape. Joining many chunks by union costs the
// server time quadratic in the region's size. So a region that fits one ordinary request goes
// as rectangles; a larger one goes as a 1-bit mask pixmap of the window's size, uploaded in
// bands of ordinary requests, which the server turns into a region in linear time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/gdi/region.h"
#include "platform/ui/display/x11/shape_output.h"

// Laid out as xcb_rectangle_t.
struct ShapeRect {
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;
};

// Converts the rectangles to X's 16-bit form (clipped to -32768..32767) and hands them on in
// chunks of at most nMaxRects, in order. bBanded tells that the chunk kept the banded order
// (nothing in it was clipped). Returns the number of chunks; 0 for no rectangles.
std::size_t ForEachShapeChunk(
    std::span<const RECT> rects, std::size_t nMaxRects,
    const std::function<void(std::span<const ShapeRect> chunk, bool bFirst, bool bBanded)>& fn);

// How many rectangles fit one ShapeRectangles request that needs no big-request encoding, on
// a connection whose maximum request length is nMaxRequestUnits four-byte units.
std::size_t ShapeRectsPerRequest(std::uint32_t nMaxRequestUnits);

// How the X server lays out a 1-bit image: scanline unit and pad in bits, bit and byte order.
struct BitmapFormat {
    int nUnit = 32;
    int nPad = 32;
    bool bLsbBitFirst = true;
    bool bLsbByteFirst = true;
};

// The region's pixels inside (0, 0, nWidth, nHeight) as 1-bit rows; *pnStride gets the bytes
// of one row.
std::vector<std::uint8_t> MakeShapeBitmap(std::span<const RECT> rects, int nWidth, int nHeight,
                                          const BitmapFormat& format, std::size_t* pnStride);

// Sets the shapes of an X window of nWidth x nHeight: pRgn null removes them, bEmpty gives an
// empty shape. With kinds InputOnly the region goes to the input shape alone and the bounding
// shape is the window's rectangle (empty with bEmpty). bAfterMove: the input shape is the
// region already, only the bounding shape is set. pConnection is an xcb_connection_t.
void ApplyX11Shape(void* pConnection, std::uint32_t nWindow, int nWidth, int nHeight,
                   const HRGN* pRgn, bool bEmpty, ShapeKinds kinds = ShapeKinds::BoundingAndInput,
                   bool bAfterMove = false);

// Gives the window an empty bounding shape: nothing of it shows.
void SetX11EmptyBounding(void* pConnection, std::uint32_t nWindow);
