// Where a picture stands on a screenshot, and a few of its pixels to watch: keyed ones, which
// must show what is behind the picture, and kept ones, which must show their own colour.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "e2e/harness.h"

namespace wayland_bench {

using e2e::Picture;
using e2e::Rect;
using e2e::Screenshot;

// The picture's place on the shot: the first place in reading order, its corner within rcCorner
// (the whole shot when empty), where its corners, its edges' middles and a spread of inner pixels
// all show as in the picture; none when there is none. With bPartly the picture may run past the
// shot's right and bottom edges (its first 4 x 4 pixels on it): only the points on the shot
// are compared.
std::optional<Rect> FindPicture(const Screenshot& shot, const Picture& pic, bool bPartly = false,
                                const Rect& rcCorner = {});

// Pixels of the picture's rectangle that do not show as they should: the picture's own colour,
// except that pixels of the colour *pKeyed show behind. -1 when the rectangle is off the shot.
long long WrongPixels(const Screenshot& shot, const Rect& rcPic, const Picture& pic,
                      const std::uint32_t* pKeyed, std::uint32_t behind);

// A point of the screen and the colour it must show.
struct Watched {
    int x = 0;
    int y = 0;
    std::uint32_t colour = 0;
};

// Points of the picture at rcPic on a grid of nPerSide x nPerSide: from each, the first key
// pixel (to show behind) and the first kept one (to show its colour) at or right of it along its
// row, where the row has one. Points within nAvoid pixels of (xAvoid, yAvoid) of the picture are
// left out: the pointer stands there.
std::vector<Watched> WatchedPixels(const Picture& pic, const Rect& rcPic, std::uint32_t key,
                                   std::uint32_t behind, int nPerSide, int xAvoid, int yAvoid,
                                   int nAvoid);

}  // namespace wayland_bench
