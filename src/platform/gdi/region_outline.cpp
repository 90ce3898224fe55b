#include "platform/gdi/region_outline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The finest grid is kept to a few million cells, whatever the picture's size.
constexpr std::int64_t kMaxCells = std::int64_t(1) << 22;

// Cells of one size over the bounding box; a byte a cell, rows top to bottom.
struct CellGrid {
    std::int64_t nCell = 2;
    std::int64_t nCols = 0;
    std::int64_t nRows = 0;
    std::vector<std::uint8_t> cells;
};

CellGrid CoarsenGrid(const CellGrid& g) {
    CellGrid c;
    c.nCell = g.nCell * 2;
    c.nCols = (g.nCols + 1) / 2;
    c.nRows = (g.nRows + 1) / 2;
    c.cells.assign(std::size_t(c.nCols * c.nRows), 0);
    for (std::int64_t y = 0; y < g.nRows; ++y) {
        const std::uint8_t* pRow = &g.cells[std::size_t(y * g.nCols)];
        std::uint8_t* pOut = &c.cells[std::size_t((y / 2) * c.nCols)];
        for (std::int64_t x = 0; x < g.nCols; ++x) {
            pOut[x / 2] |= pRow[x];
        }
    }
    return c;
}

// The grid's set cells as rectangles clipped to the box, each row's runs joined with the row
// above when the two rows hold the same runs; empty when they come to more than nMaxRects.
std::vector<RECT> GridRects(const CellGrid& g, const RECT& box, std::size_t nMaxRects) {
    std::vector<RECT> rects;
    std::size_t nBandStart = 0;  // first rectangle of the band the last row belongs to
    for (std::int64_t y = 0; y < g.nRows; ++y) {
        const std::uint8_t* pRow = &g.cells[std::size_t(y * g.nCols)];
        const LONG top = LONG(box.top + y * g.nCell);
        const LONG bottom = LONG(std::min<std::int64_t>(box.bottom, box.top + (y + 1) * g.nCell));
        const std::size_t nRowStart = rects.size();
        for (std::int64_t x = 0; x < g.nCols;) {
            if (pRow[x] == 0) {
                ++x;
                continue;
            }
            std::int64_t x1 = x;
            while (x1 < g.nCols && pRow[x1] != 0) {
                ++x1;
            }
            const LONG left = LONG(box.left + x * g.nCell);
            const LONG right = LONG(std::min<std::int64_t>(box.right, box.left + x1 * g.nCell));
            rects.push_back(RECT{left, top, right, bottom});
            x = x1;
        }
        // The same runs as the band above: that band grows down instead.
        const std::size_t nRow = rects.size() - nRowStart;
        const bool bSame = y > 0 && nRow == nRowStart - nBandStart && nRow > 0 &&
                           rects[nBandStart].bottom == top &&
                           std::equal(rects.begin() + std::ptrdiff_t(nRowStart), rects.end(),
                                      rects.begin() + std::ptrdiff_t(nBandStart),
                                      [](const RECT& a, const RECT& b) {
                                          return a.left == b.left && a.right == b.right;
                                      });
        if (bSame) {
            for (std::size_t i = nBandStart; i < nRowStart; ++i) {
                rects[i].bottom = bottom;
            }
            rects.resize(nRowStart);
        } else if (nRow > 0) {
            nBandStart = nRowStart;
        }
        if (rects.size() > nMaxRects) {
            return {};
        }
    }
    return rects;
}

HRGN RegionOf(const std::vector<RECT>& rects) {
    std::vector<std::uint8_t> record(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    RGNDATAHEADER header{};
    header.dwSize = sizeof(RGNDATAHEADER);
    header.iType = RDH_RECTANGLES;
    header.nCount = DWORD(rects.size());
    header.nRgnSize = DWORD(rects.size() * sizeof(RECT));
    std::memcpy(record.data(), &header, sizeof header);
    if (!rects.empty()) {
        std::memcpy(record.data() + sizeof header, rects.data(), rects.size() * sizeof(RECT));
    }
    return ExtCreateRegion(nullptr, DWORD(record.size()), record.data());
}

}  // namespace

HRGN CreateOutlineRgn(const HRGN& rgn, std::size_t nMaxRects) {
    if (!rgn) {
        return HRGN();
    }
    nMaxRects = std::max<std::size_t>(1, nMaxRects);
    const std::span<const RECT> src = GetRegionRects(rgn);
    RECT box{};
    GetRgnBox(rgn, &box);
    if (src.size() <= nMaxRects || box.right <= box.left || box.bottom <= box.top) {
        HRGN copy = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(copy, rgn, HRGN(), RGN_COPY);
        return copy;
    }
    const std::int64_t w = std::int64_t(box.right) - box.left;
    const std::int64_t h = std::int64_t(box.bottom) - box.top;
    CellGrid g;
    while (((w + g.nCell - 1) / g.nCell) * ((h + g.nCell - 1) / g.nCell) > kMaxCells) {
        g.nCell *= 2;
    }
    g.nCols = (w + g.nCell - 1) / g.nCell;
    g.nRows = (h + g.nCell - 1) / g.nCell;
    g.cells.assign(std::size_t(g.nCols * g.nRows), 0);
    for (const RECT& rc : src) {
        const std::int64_t x0 = (std::int64_t(rc.left) - box.left) / g.nCell;
        const std::int64_t x1 = (std::int64_t(rc.right) - 1 - box.left) / g.nCell;
        const std::int64_t y0 = (std::int64_t(rc.top) - box.top) / g.nCell;
        const std::int64_t y1 = (std::int64_t(rc.bottom) - 1 - box.top) / g.nCell;
        for (std::int64_t y = y0; y <= y1; ++y) {
            std::memset(&g.cells[std::size_t(y * g.nCols + x0)], 1, std::size_t(x1 - x0 + 1));
        }
    }
    // One cell covers the whole box in the end, so this ends.
    for (;;) {
        std::vector<RECT> rects = GridRects(g, box, nMaxRects);
        if (!rects.empty()) {
            return RegionOf(rects);
        }
        g = CoarsenGrid(g);
    }
}
