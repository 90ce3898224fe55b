/*
 * Checks a region against a set computed independently from rectangle lists. RegionIs collects the
 * edges of operands and result into one sorted grid, counts how often each list covers each cell,
 * and compares the result's counts with what the rule makes of the operands. The same pass builds
 * the expected bounding box, which GetRgnBox and the region record must then match. Last,
 * PtInRegion is compared with Covers, which tests rectangles directly and does not use the grid.
 * The first mismatch ends the check with a message naming it.
 */
#include "support/pixel_oracle.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

bool IsEmpty(const RECT& rc) {
    return rc.left >= rc.right || rc.top >= rc.bottom;
}

std::string Show(const RECT& rc) {
    std::ostringstream s;
    s << "(" << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << ")";
    return s.str();
}

// Cell coverage of one rectangle list on the grid xs x ys: counts per cell.
std::vector<int> Coverage(const RectList& rects, const std::vector<std::int64_t>& xs,
                          const std::vector<std::int64_t>& ys) {
    // Cell (i, j) spans xs[i] to xs[i + 1] and ys[j] to ys[j + 1], so the last column and row stay
    // 0. The edges of each non-empty rectangle must already be in xs and ys, or the lookups below
    // would land on a neighbouring edge.
    std::size_t nx = xs.size();
    std::size_t ny = ys.size();
    // 2-D difference array, then prefix sums.
    std::vector<int> diff((nx + 1) * (ny + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> int& { return diff[j * (nx + 1) + i]; };
    for (const RECT& rc : rects) {
        if (IsEmpty(rc)) {
            continue;
        }
        std::size_t i0 = std::lower_bound(xs.begin(), xs.end(), rc.left) - xs.begin();
        std::size_t i1 = std::lower_bound(xs.begin(), xs.end(), rc.right) - xs.begin();
        std::size_t j0 = std::lower_bound(ys.begin(), ys.end(), rc.top) - ys.begin();
        std::size_t j1 = std::lower_bound(ys.begin(), ys.end(), rc.bottom) - ys.begin();
        // Four corner marks stand for the whole rectangle. With column edges 1 to 3 and row edges
        // 0 to 2, the marks are +1 at (1,0), -1 at (3,0), -1 at (1,2) and +1 at (3,2). Row 0 then
        // sums to 0, 1, 1, 0, and in row 2 the negative marks cancel what is carried down.
        at(i0, j0) += 1;
        at(i1, j0) -= 1;
        at(i0, j1) -= 1;
        at(i1, j1) += 1;
    }
    std::vector<int> cov(nx * ny, 0);
    for (std::size_t j = 0; j < ny; ++j) {
        int row = 0;
        for (std::size_t i = 0; i < nx; ++i) {
            row += at(i, j);
            // row sums the marks along this line; adding the finished cell above completes the
            // two-dimensional sum.
            cov[j * nx + i] = row + (j > 0 ? cov[(j - 1) * nx + i] : 0);
        }
    }
    return cov;
}

// Skips the same empty rectangles as Coverage, so they neither split the grid nor add to a count.
void AddEdges(const RectList& rects, std::vector<std::int64_t>& xs, std::vector<std::int64_t>& ys) {
    for (const RECT& rc : rects) {
        if (!IsEmpty(rc)) {
            xs.push_back(rc.left);
            xs.push_back(rc.right);
            ys.push_back(rc.top);
            ys.push_back(rc.bottom);
        }
    }
}

void SortUnique(std::vector<std::int64_t>& v) {
    std::sort(v.begin(), v.end());
    // Each edge must appear once: a repeated one would make a cell of zero width or height that
    // the rule is still asked about.
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

bool Covers(const RectList& rects, std::int64_t x, std::int64_t y) {
    for (const RECT& rc : rects) {
        // Left and top edges are inside, right and bottom outside: a rectangle from 0 to 2 covers
        // 0 and 1. Empty and inverted ones fail this test by themselves.
        if (rc.left <= x && x < rc.right && rc.top <= y && y < rc.bottom) {
            return true;
        }
    }
    return false;
}

RectList RectsOf(const HRGN& rgn) {
    auto rects = GetRegionRects(rgn);
    return RectList(rects.begin(), rects.end());
}

::testing::AssertionResult RegionIs(const HRGN& rgn, const std::vector<RectList>& operands,
                                    const SetRule& rule) {
    if (!rgn) {
        return ::testing::AssertionFailure() << "null region";
    }
    if (!IsRegionCanonical(rgn)) {
        return ::testing::AssertionFailure() << "region not in banded form";
    }
    RectList result = RectsOf(rgn);

    // Every cell of the plane.
    std::vector<std::int64_t> xs;
    std::vector<std::int64_t> ys;
    for (const RectList& op : operands) {
        AddEdges(op, xs, ys);
    }
    // The result's edges join the grid too, so a stray rectangle outside all operands still gets
    // cells and is noticed.
    AddEdges(result, xs, ys);
    SortUnique(xs);
    SortUnique(ys);
    std::vector<std::vector<int>> covs;
    for (const RectList& op : operands) {
        covs.push_back(Coverage(op, xs, ys));
    }
    std::vector<int> got = Coverage(result, xs, ys);
    RECT box{};
    bool bAny = false;
    std::vector<bool> in(operands.size());
    // A cell needs a next edge on both axes, hence the + 1. Written this way, the test also holds
    // for an empty grid, where size() - 1 would wrap around. Beyond the outermost edges no list
    // covers anything.
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            std::size_t c = j * xs.size() + i;
            for (std::size_t k = 0; k < operands.size(); ++k) {
                // An operand's rectangles may overlap, so any positive count means membership.
                in[k] = covs[k][c] > 0;
            }
            bool bWant = rule(in);
            // Must come before the comparison below, which tests for a count of exactly 1: a cell
            // covered twice but not wanted would pass there.
            if (got[c] > 1) {
                return ::testing::AssertionFailure()
                       << "result rectangles overlap at (" << xs[i] << "," << ys[j] << ")";
            }
            if (bWant != (got[c] == 1)) {
                return ::testing::AssertionFailure() << "pixel (" << xs[i] << "," << ys[j]
                                                     << ") should be " << (bWant ? "in" : "out");
            }
            if (bWant) {
                // The casts lose nothing, because every edge came from a RECT.
                RECT cell{LONG(xs[i]), LONG(ys[j]), LONG(xs[i + 1]), LONG(ys[j + 1])};
                if (!bAny) {
                    box = cell;
                    bAny = true;
                } else {
                    box.left = std::min(box.left, cell.left);
                    box.top = std::min(box.top, cell.top);
                    box.right = std::max(box.right, cell.right);
                    box.bottom = std::max(box.bottom, cell.bottom);
                }
            }
        }
    }

    RECT rcBox;
    int nKind = GetRgnBox(rgn, &rcBox);
    // With no wanted cell, box keeps its zeros, so an empty region must report 0,0,0,0.
    if (!(rcBox == box)) {
        return ::testing::AssertionFailure()
               << "bounding box " << Show(rcBox) << ", expected " << Show(box);
    }
    // The kind follows from the number of rectangles: none, one or more.
    int nWantKind = result.empty() ? NULLREGION : result.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
    if (nKind != nWantKind) {
        return ::testing::AssertionFailure() << "GetRgnBox gives complexity " << nKind;
    }

    // The record.
    DWORD nSize = GetRegionData(rgn, 0, nullptr);
    // A 32-byte header and 16 bytes per rectangle: three rectangles make 80. This first call only
    // asks for the size; the second fills the buffer.
    if (nSize != 32 + 16 * result.size()) {
        return ::testing::AssertionFailure() << "record size " << nSize;
    }
    std::vector<unsigned char> record(nSize);
    if (GetRegionData(rgn, nSize, record.data()) != nSize) {
        return ::testing::AssertionFailure() << "GetRegionData did not fill the record";
    }
    RGNDATAHEADER hdr;
    std::memcpy(&hdr, record.data(), sizeof hdr);
    // The rectangles are compared as raw bytes, so their order must also match that of
    // GetRegionRects.
    if (hdr.dwSize != 32 || hdr.iType != 1 || hdr.nCount != result.size() ||
        hdr.nRgnSize != 16 * result.size() || !(hdr.rcBound == box) ||
        (!result.empty() &&
         std::memcmp(record.data() + 32, result.data(), 16 * result.size()) != 0)) {
        return ::testing::AssertionFailure() << "record header or rectangles wrong";
    }

    // Pixel by pixel, near the origin and near the corners of the operands' first rectangles
    // (a bounded number: each pixel is checked against every rectangle).
    std::vector<std::pair<std::int64_t, std::int64_t>> centres{{0, 0}};
    for (const RectList& op : operands) {
        for (std::size_t i = 0; i < op.size() && i < 40; ++i) {
            centres.push_back({op[i].left, op[i].top});
            centres.push_back({op[i].right, op[i].bottom});
        }
    }
    for (auto [cx, cy] : centres) {
        // The 4 x 4 window straddles the corner: for a left edge at 10 it tests 8 and 9 outside,
        // 10 and 11 inside. The 64-bit arithmetic keeps the - 2 from overflowing at the lowest
        // coordinate.
        for (std::int64_t y = cy - 2; y < cy + 2; ++y) {
            for (std::int64_t x = cx - 2; x < cx + 2; ++x) {
                // PtInRegion takes int, so a point beyond that range would be narrowed to a
                // different pixel.
                if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) {
                    continue;
                }
                for (std::size_t k = 0; k < operands.size(); ++k) {
                    in[k] = Covers(operands[k], x, y);
                }
                bool bWant = rule(in);
                if (bool(PtInRegion(rgn, int(x), int(y))) != bWant) {
                    return ::testing::AssertionFailure()
                           << "PtInRegion(" << x << "," << y << ") should be " << bWant;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RegionIs(const HRGN& rgn, const RectList& rects) {
    // One operand with its own membership as the rule; overlaps within the list are therefore
    // allowed.
    return RegionIs(rgn, {rects}, [](const std::vector<bool>& in) { return bool(in[0]); });
}
