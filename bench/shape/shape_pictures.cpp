#include "shape_pictures.h"

#include <cmath>
#include <random>

namespace shape_bench {

BenchPicture MakeBenchPicture(const std::string& sKind, int n) {
    BenchPicture b;
    if (sKind == "sprite") {
        // A disc with a ring cut out of it and a slanted bar, as the e2e sprite, at any size.
        const double c = n / 2.0;
        b.pic = MakePicture(n, n, [&](int x, int y) -> std::uint32_t {
            const double d = std::hypot(x - c, y - c) / n;
            if (d >= 0.09 && d < 0.14) {
                return kMagenta;
            }
            if (d < 0.28) {
                return d < 0.09 ? 0x2040C0 : 0xF0A020;
            }
            const double u = double(x) / n;
            const double v = double(y) / n;
            if (std::abs((u - 0.78) * 2 - (v - 0.08)) < 0.09 && v >= 0.08 && v < 0.92) {
                return 0x30B050;
            }
            return kMagenta;
        });
        b.key = kMagenta;
        b.nKeyX = 2;
        b.nKeyY = 2;
    } else if (sKind == "checker") {
        b.pic = MakePicture(
            n, n, [](int x, int y) -> std::uint32_t { return ((x + y) & 1) != 0 ? 0xFFFFFF : 0; });
        b.key = 0;
        b.nKeyX = 2;
        b.nKeyY = 0;
    } else {
        std::mt19937 rng(20261218);
        std::uniform_int_distribution<int> percent(0, 99);
        b.pic = MakePicture(n, n, [&](int, int) -> std::uint32_t {
            return percent(rng) < 30 ? kMagenta : 0x408020;
        });
        b.key = kMagenta;
        // A key pixel whose left neighbour is ink, so that moving onto it changes the colour.
        for (int y = 1; y < n && b.nKeyX == 0; ++y) {
            for (int x = 1; x < n; ++x) {
                if (b.pic.At(x, y) == kMagenta && b.pic.At(x - 1, y) != kMagenta) {
                    b.nKeyX = x;
                    b.nKeyY = y;
                    break;
                }
            }
        }
    }
    return b;
}

// The pixels not of the key colour in banded form: each row's runs, a row equal to the one
// above it joined to its band. The form the X server keeps a region in.
std::vector<Rect> BandedRegion(const Picture& pic, std::uint32_t key) {
    std::vector<Rect> rects;
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> prev;
    std::size_t nBandStart = 0;
    for (int y = 0; y < pic.m_nHeight; ++y) {
        runs.clear();
        for (int x = 0; x < pic.m_nWidth;) {
            while (x < pic.m_nWidth && pic.At(x, y) == key) {
                ++x;
            }
            const int l = x;
            while (x < pic.m_nWidth && pic.At(x, y) != key) {
                ++x;
            }
            if (x > l) {
                runs.emplace_back(l, x);
            }
        }
        if (y > 0 && !runs.empty() && runs == prev && rects.size() > nBandStart &&
            rects.back().Bottom() == y) {
            for (std::size_t i = nBandStart; i < rects.size(); ++i) {
                rects[i].h += 1;
            }
        } else {
            nBandStart = rects.size();
            for (const auto& [l, r] : runs) {
                rects.push_back(Rect{l, y, r - l, 1});
            }
        }
        prev = runs;
    }
    return rects;
}

Rect Extents(const std::vector<Rect>& rects) {
    if (rects.empty()) {
        return {};
    }
    int l = rects[0].x, t = rects[0].y, r = rects[0].Right(), b = rects[0].Bottom();
    for (const Rect& rc : rects) {
        l = std::min(l, rc.x);
        t = std::min(t, rc.y);
        r = std::max(r, rc.Right());
        b = std::max(b, rc.Bottom());
    }
    return {l, t, r - l, b - t};
}

}  // namespace shape_bench
