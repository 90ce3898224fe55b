// How a window region reaches the X server: the decisions, without talking to X.
//
// The X server's cost, not ours, decides what a user waits for. Setting a complex bounding
// shape on a mapped window, or moving a window that has one, makes the server paint what it
// uncovers rectangle by rectangle against a clip of as many boxes (rectangles squared), and
// makes it work out the window's visibility box by box within each band. A window that is
// unmapped while its shape changes, or while it moves, costs only what mapping a window of that
// shape costs. A compositor blends a translucent window itself, so there the region needs to be
// the input shape only and the bounding shape stays the window's rectangle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/gdi/types.h"

// Shapes of up to this many rectangles change and move in place: the server's work for them
// stays under a few milliseconds (2048 one-pixel rectangles: 7 ms to set, 3 ms to move).
inline constexpr std::size_t kPlainShapeMaxRects = 2048;

// A drag step should take the server at most 0.1 s. Moving a window with a bounding shape costs
// it about 3 us a rectangle on Xvfb (0.13 to 0.40 s for 131 072 rectangles, 0.69 to 1.53 s for
// 524 288, 0.05 to 0.18 s for 54 934 one-row-high runs), so past this many rectangles, with a
// margin for slower machines, a dragged window wears a light shape instead of its region.
inline constexpr std::size_t kDragShapeMaxRects = 16384;
// The light shape's budget: it moves in about a millisecond.
inline constexpr std::size_t kLightShapeRects = 256;

// Where the region goes: the bounding and the input shape, or the input shape alone with
// the window's own pixels transparent outside the region.
enum class ShapeKinds { BoundingAndInput, InputOnly };

// How a change of shape, or a move, is carried out.
//   InPlace: on the mapped window, as it is.
//   Unmapped: the window is unmapped for the change and mapped again (no window manager:
//     nothing else notices).
//   ThroughEmpty: an empty bounding shape first, then the change, then the new shape: what
//     the server uncovers is then the old shape against a simple clip. A window manager that
//     frames the window follows each step in order.
//   Grown: on the mapped window, as it is, with the window's expose events kept from the
//     program: the new shape holds all of the old one, so nothing behind the window is
//     uncovered; the window's own new pixels (one expose event per rectangle) get one repaint.
enum class ShapeRoute { InPlace, Unmapped, ThroughEmpty, Grown };

// One of a window's two shapes.
enum class ShapeKind : std::uint8_t { Bounding, Input };

// The shapes a change sets, in the order they go to the server: the input shape before the
// bounding shape. A window manager that frames the window copies each kind to its frame when
// it hears of the change and then sets the frame's bounding shape once more; sent first, the
// input shape's copy finds the frame's bounding shape still empty (or as before), and only
// the bounding shape's own copy makes the server validate the new complex shape again. After
// a move the input shape is still the region, so only the bounding shape is set.
std::span<const ShapeKind> RegionShapeOrder(ShapeKinds kinds, bool bAfterMove);

// The path for a window: input shape only where a compositor blends the window (it has a
// translucent visual), both shapes otherwise.
ShapeKinds ChooseShapeKinds(bool bCompositor, bool bTranslucentVisual);

// How to go from a shape of nOldRects rectangles to one of nNewRects (either may be 0 for
// none), or to move a window whose shape has both counts equal. Only a bounding shape is
// costly; bManaged tells that a window manager has the window in a frame of its own;
// bGrows that the new shape holds all of the old one (the window's rectangle does).
ShapeRoute ChooseShapeRoute(ShapeKinds kinds, bool bManaged, std::size_t nOldRects,
                            std::size_t nNewRects, bool bGrows = false);

// Whether a window whose region has nRegionRects rectangles wears a light shape while it is
// dragged: only a bounding shape costs the server a move.
bool NeedsLightShapeToMove(ShapeKinds kinds, std::size_t nRegionRects);

// The name of the selection that a compositing manager owns on screen nScreen.
std::string CompositorSelectionName(int nScreen);

// Gives the pixels of a paint the alpha of the region: 0xFF inside, and fully transparent
// (all four bytes 0, as premultiplied pixels want) outside. The pixels are nWidth x nHeight
// rows of nStride 32-bit values, whose top-left pixel is (ptOrigin) in the window; rects is
// the region in banded order. bNoRegion: the whole window shows (every pixel gets 0xFF).
void ApplyRegionAlpha(std::uint32_t* pPixels, int nWidth, int nHeight, std::size_t nStride,
                      POINT ptOrigin, std::span<const RECT> rects, bool bNoRegion);
