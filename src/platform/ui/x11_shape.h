// A window region as the window's X11 SHAPE, bounding and input.
//
// The X server takes requests up to a maximum length (about 16 MiB with big requests, 256 KiB
// without), so a region of millions of rectangles is sent in chunks: the first chunk sets the
// shape, each further chunk is joined to it by union.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/gdi/region.h"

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

// How many rectangles fit one shape request on a connection whose maximum request length is
// nMaxRequestUnits four-byte units.
std::size_t ShapeRectsPerRequest(std::uint32_t nMaxRequestUnits);

// Sets the shape of an X window: pRgn null removes it, bEmpty gives an empty shape.
// pConnection is an xcb_connection_t.
void ApplyX11Shape(void* pConnection, std::uint32_t nWindow, const HRGN* pRgn, bool bEmpty);
