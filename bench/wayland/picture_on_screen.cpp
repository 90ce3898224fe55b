/*
 * Finds a known picture on a screenshot by comparing exact colours, then checks how it is shown
 * there. A search tests a sparse set of points at each candidate corner, and the rectangle it
 * yields can be passed on to a full pixel count or to the choice of a few pixels to watch. Both of
 * those expect the colour behind the picture wherever the picture has its key colour. No state is
 * kept between calls.
 */
#include "picture_on_screen.h"

#include <cstdlib>

namespace wayland_bench {

namespace {

// The picture's points compared at each candidate place: its corners and edges' middles pin it
// down (a checkerboard matches itself two pixels over, but not past its own edges).
std::vector<std::pair<int, int>> MatchPoints(const Picture& pic) {
    const int w = pic.m_nWidth;
    const int h = pic.m_nHeight;
    std::vector<std::pair<int, int>> points;
    for (int j = 0; j <= 4; ++j) {
        for (int i = 0; i <= 4; ++i) {
            // Multiplying before dividing makes step 4 land exactly on the last pixel: a width of
            // 10 gives columns 0, 2, 4, 6 and 9.
            points.emplace_back(std::min(w - 1, (w - 1) * i / 4), std::min(h - 1, (h - 1) * j / 4));
        }
    }
    for (int k = 1; k < 4; ++k) {
        points.emplace_back(k, 0);
        points.emplace_back(0, k);
        points.emplace_back(w - 1 - k, h - 1);
        points.emplace_back(w - 1, h - 1 - k);
    }
    return points;
}

}  // namespace

std::optional<Rect> FindPicture(const Screenshot& shot, const Picture& pic, bool bPartly,
                                const Rect& rcCorner) {
    const auto points = MatchPoints(pic);
    const std::uint32_t first = pic.At(0, 0);
    // A partial match still needs up to 4 pixels each way on the shot, which keeps the points next
    // to the top left corner comparable. On a shot 100 wide, a picture 30 wide is tried up to x =
    // 70, or up to x = 96 when partly.
    const int nNeedW = bPartly ? std::min(4, pic.m_nWidth) : pic.m_nWidth;
    const int nNeedH = bPartly ? std::min(4, pic.m_nHeight) : pic.m_nHeight;
    const bool bWhole = rcCorner.w <= 0 || rcCorner.h <= 0;
    const int x0 = bWhole ? 0 : std::max(0, rcCorner.x);
    const int y0 = bWhole ? 0 : std::max(0, rcCorner.y);
    const int x1 = bWhole ? shot.m_nWidth : std::min(shot.m_nWidth, rcCorner.Right());
    const int y1 = bWhole ? shot.m_nHeight : std::min(shot.m_nHeight, rcCorner.Bottom());
    for (int y = y0; y < y1 && y + nNeedH <= shot.m_nHeight; ++y) {
        for (int x = x0; x < x1 && x + nNeedW <= shot.m_nWidth; ++x) {
            if (shot.At(x, y) != first) {
                continue;
            }
            bool bMatch = true;
            for (const auto& [i, j] : points) {
                if (x + i >= shot.m_nWidth || y + j >= shot.m_nHeight) {
                    continue;  // only when bPartly: the whole picture fits otherwise
                }
                if (shot.At(x + i, y + j) != pic.At(i, j)) {
                    bMatch = false;
                    break;
                }
            }
            if (bMatch) {
                // The size is the picture's full one even for a partial match, so the rectangle
                // may pass the shot's edge, and WrongPixels then answers -1.
                return Rect{x, y, pic.m_nWidth, pic.m_nHeight};
            }
        }
    }
    return std::nullopt;
}

long long WrongPixels(const Screenshot& shot, const Rect& rcPic, const Picture& pic,
                      const std::uint32_t* pKeyed, std::uint32_t behind) {
    // This tests rcPic's size while the loops below walk pic's, so the two must agree, as they do
    // in FindPicture's result.
    if (rcPic.x < 0 || rcPic.y < 0 || rcPic.Right() > shot.m_nWidth ||
        rcPic.Bottom() > shot.m_nHeight) {
        return -1;
    }
    long long nWrong = 0;
    for (int y = 0; y < pic.m_nHeight; ++y) {
        for (int x = 0; x < pic.m_nWidth; ++x) {
            const std::uint32_t cr = pic.At(x, y);
            nWrong += shot.At(rcPic.x + x, rcPic.y + y) !=
                      (pKeyed != nullptr && cr == *pKeyed ? behind : cr);
        }
    }
    return nWrong;
}

std::vector<Watched> WatchedPixels(const Picture& pic, const Rect& rcPic, std::uint32_t key,
                                   std::uint32_t behind, int nPerSide, int xAvoid, int yAvoid,
                                   int nAvoid) {
    std::vector<Watched> watched;
    const auto Add = [&](int x, int y) {
        // The distance is taken in picture coordinates, before rcPic's offset is added, and covers
        // a square: nAvoid = 2 drops 5 x 5 pixels.
        if (std::abs(x - xAvoid) <= nAvoid && std::abs(y - yAvoid) <= nAvoid) {
            return;
        }
        const std::uint32_t cr = pic.At(x, y);
        watched.push_back({rcPic.x + x, rcPic.y + y, cr == key ? behind : cr});
    };
    for (int j = 0; j < nPerSide; ++j) {
        // Samples sit at the middle of equal bands: height 100 with nPerSide 4 gives rows 12, 37,
        // 62 and 87.
        const int y = (2 * j + 1) * pic.m_nHeight / (2 * nPerSide);
        for (int i = 0; i < nPerSide; ++i) {
            const int x0 = (2 * i + 1) * pic.m_nWidth / (2 * nPerSide);
            // The nearest pixel of each kind at or right of x0 along the row.
            for (const bool bKey : {true, false}) {
                for (int x = x0; x < pic.m_nWidth; ++x) {
                    if ((pic.At(x, y) == key) == bKey) {
                        Add(x, y);
                        // The search ends even if Add left the pixel out, so no replacement is
                        // sought. Neighbouring grid points may reach the same pixel, which is then
                        // listed twice.
                        break;
                    }
                }
            }
        }
    }
    return watched;
}

}  // namespace wayland_bench
