// The shape benchmarks' pictures, made in memory: a shape on a flat key background, key and ink
// alternating, 30 % key pixels at random; and the region each leaves in the banded form a
// display server keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace shape_bench {

using namespace e2e;

constexpr std::uint32_t kMagenta = 0xFF00FF;

// A picture, its key colour and a key pixel to click on. Invariant: pic's pixel (nKeyX, nKeyY)
// is of the colour key.
struct BenchPicture {
    Picture pic;
    std::uint32_t key = 0;
    int nKeyX = 0;
    int nKeyY = 0;
};

BenchPicture MakeBenchPicture(const std::string& sKind, int n);

// The pixels not of the key colour as rectangles in bands, as a display server keeps them.
std::vector<Rect> BandedRegion(const Picture& pic, std::uint32_t key);

// The smallest rectangle holding every one of rects; empty for none.
Rect Extents(const std::vector<Rect>& rects);

}  // namespace shape_bench
