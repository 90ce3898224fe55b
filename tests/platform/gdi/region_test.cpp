// The region engine against the pixel-set oracle: building from records, the set operations,
// the record it reports, and the refusal rules of ExtCreateRegion.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "platform/gdi/region.h"
#include "support/pixel_oracle.h"
#include "support/region_record.h"

namespace {

HRGN FromRects(const RectList& rects) {
    auto record = MakeRecord(rects);
    return ExtCreateRegion(nullptr, DWORD(record.size()), record.data());
}

// Coordinates mostly near the origin, where rectangles overlap and touch often, sometimes at
// the ends of the 32-bit range.
class RandomRects {
public:
    explicit RandomRects(unsigned nSeed) : m_rng(nSeed) {}

    LONG Coordinate() {
        static const LONG kFar[] = {INT_MIN, INT_MIN + 1, INT_MIN + 2, -(1 << 30),
                                    1 << 30, INT_MAX - 2, INT_MAX - 1, INT_MAX};
        if (Chance(12)) {
            return kFar[Pick(std::size(kFar))];
        }
        return LONG(Pick(13)) - 6;
    }
    RECT Rect() {
        RECT rc{Coordinate(), Coordinate(), Coordinate(), Coordinate()};
        // Mostly proper rectangles; the rest empty or inverted as they come.
        if (!Chance(8)) {
            if (rc.left > rc.right) {
                std::swap(rc.left, rc.right);
            }
            if (rc.top > rc.bottom) {
                std::swap(rc.top, rc.bottom);
            }
        }
        return rc;
    }
    RectList List(std::size_t nMax) {
        RectList rects(Pick(nMax + 1));
        for (RECT& rc : rects) {
            rc = Rect();
        }
        return rects;
    }
    std::size_t Pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng);
    }
    bool Chance(int nOneIn) { return Pick(std::size_t(nOneIn)) == 0; }

private:
    std::mt19937 m_rng;
};

bool Rule(int mode, bool a, bool b) {
    switch (mode) {
        case RGN_AND:
            return a && b;
        case RGN_OR:
            return a || b;
        case RGN_XOR:
            return a != b;
        case RGN_DIFF:
            return a && !b;
    }
    return false;
}

TEST(ExtCreateRegion, MatchesTheOracleOnRandomRecords) {
    RandomRects gen(1);
    for (int i = 0; i < 3000; ++i) {
        RectList rects = gen.List(i < 2000 ? 12 : 60);
        HRGN rgn = FromRects(rects);
        ASSERT_TRUE(RegionIs(rgn, rects)) << "case " << i;
    }
}

// Records that are already banded, top band first or bottom band first, take the one-pass
// path; shuffled ones the general path. Both must give the same canonical region.
TEST(ExtCreateRegion, BandedInputInEitherDirection) {
    RandomRects gen(2);
    for (int i = 0; i < 1000; ++i) {
        RectList rects;
        LONG y = LONG(gen.Pick(5)) - 2;
        std::size_t nBands = gen.Pick(6);
        for (std::size_t b = 0; b < nBands; ++b) {
            LONG h = LONG(gen.Pick(3)) + 1;
            LONG x = LONG(gen.Pick(4)) - 2;
            for (std::size_t k = gen.Pick(4); k > 0; --k) {
                LONG w = LONG(gen.Pick(3));  // 0: an empty rectangle inside the band
                rects.push_back(RECT{x, y, x + w, y + h});
                x += w + LONG(gen.Pick(2));  // 0: touching spans, to be merged
            }
            y += h + LONG(gen.Pick(2));
        }
        HRGN down = FromRects(rects);
        ASSERT_TRUE(RegionIs(down, rects)) << "case " << i;
        RectList up;
        // Bottom band first, each band still left to right.
        for (std::size_t e = rects.size(); e > 0;) {
            std::size_t s = e - 1;
            while (s > 0 && rects[s - 1].top == rects[e - 1].top) {
                --s;
            }
            up.insert(up.end(), rects.begin() + long(s), rects.begin() + long(e));
            e = s;
        }
        HRGN rev = FromRects(up);
        ASSERT_TRUE(RegionIs(rev, rects)) << "case " << i;
        EXPECT_TRUE(EqualRgn(down, rev));
    }
}

// Records whose bands are apart already (no empty rectangle, no touching spans), as the
// builder's batches and saved files are, are read and copied a band at a time in one pass.
// Their edges: a single band, neighbouring bands with the same spans that must coalesce (the
// first two bands among them, and runs of three and more), gaps between bands, and a record
// that turns out not to be apart or banded after some bands were copied (it must then give
// the same region by the slower paths).
TEST(ExtCreateRegion, ApartBandsInEitherDirectionCoalesceAndFallBack) {
    RandomRects gen(3);
    // A few span lists, so that neighbouring bands often have the same spans; one to five
    // spans, so that bands are read in pairs with none, one or two left over.
    const std::vector<std::vector<std::pair<LONG, LONG>>> kSpans = {
        {{0, 2}},
        {{0, 2}, {4, 5}},
        {{-3, -1}, {0, 2}, {4, 5}},
        {{1, 6}},
        {{0, 1}, {2, 3}},
        {{-3, -1}, {0, 2}, {4, 5}, {7, 9}},
        {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}};
    for (int i = 0; i < 4000; ++i) {
        RectList rects;
        LONG y = LONG(gen.Pick(5)) - 2;
        const std::size_t nBands = gen.Pick(6) + 1;
        for (std::size_t b = 0; b < nBands; ++b) {
            const LONG h = LONG(gen.Pick(2)) + 1;
            for (auto [left, right] : kSpans[gen.Pick(gen.Chance(2) ? 2 : kSpans.size())]) {
                rects.push_back(RECT{left, y, right, y + h});
            }
            y += h + (gen.Chance(4) ? 1 : 0);
        }
        // Now and then one rectangle spoils the record: empty, touching its neighbour, or
        // overlapping the band before in y.
        if (gen.Chance(5)) {
            RECT& rc = rects[gen.Pick(rects.size())];
            switch (gen.Pick(3)) {
                case 0:
                    rc.right = rc.left;
                    break;
                case 1:
                    rc.left -= 1;
                    break;
                default:
                    rc.top -= 1;
                    break;
            }
        }
        RectList up;  // bottom band first, each band still left to right
        for (std::size_t e = rects.size(); e > 0;) {
            std::size_t s = e - 1;
            while (s > 0 && rects[s - 1].top == rects[e - 1].top &&
                   rects[s - 1].bottom == rects[e - 1].bottom) {
                --s;
            }
            up.insert(up.end(), rects.begin() + long(s), rects.begin() + long(e));
            e = s;
        }
        HRGN down = FromRects(rects);
        HRGN rev = FromRects(up);
        ASSERT_TRUE(RegionIs(down, rects)) << "case " << i << " top band first";
        ASSERT_TRUE(RegionIs(rev, rects)) << "case " << i << " bottom band first";
        EXPECT_TRUE(EqualRgn(down, rev));
    }
}

TEST(CombineRgn, EveryModeMatchesTheOracle) {
    RandomRects gen(3);
    for (int i = 0; i < 2500; ++i) {
        RectList a = gen.List(10);
        RectList b = gen.List(10);
        HRGN ra = FromRects(a);
        HRGN rb = FromRects(b);
        for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
            HRGN dest = CreateRectRgn(0, 0, 5, 5);  // old contents must vanish
            int nKind = CombineRgn(dest, ra, rb, mode);
            auto rule = [mode](const std::vector<bool>& in) { return Rule(mode, in[0], in[1]); };
            ASSERT_TRUE(RegionIs(dest, {a, b}, rule)) << "case " << i << " mode " << mode;
            RECT rc;
            EXPECT_EQ(nKind, GetRgnBox(dest, &rc));
        }
        // The operands are left as they were.
        ASSERT_TRUE(RegionIs(ra, a));
        ASSERT_TRUE(RegionIs(rb, b));
    }
}

// The destination may be either source, or both sources the same region.
TEST(CombineRgn, DestinationMayBeASource) {
    RandomRects gen(4);
    for (int i = 0; i < 1500; ++i) {
        RectList a = gen.List(10);
        RectList b = gen.List(10);
        for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
            auto rule = [mode](const std::vector<bool>& in) { return Rule(mode, in[0], in[1]); };
            {
                HRGN ra = FromRects(a);
                HRGN rb = FromRects(b);
                CombineRgn(ra, ra, rb, mode);
                ASSERT_TRUE(RegionIs(ra, {a, b}, rule)) << "dest=src1, case " << i;
            }
            {
                HRGN ra = FromRects(a);
                HRGN rb = FromRects(b);
                CombineRgn(rb, ra, rb, mode);
                ASSERT_TRUE(RegionIs(rb, {a, b}, rule)) << "dest=src2, case " << i;
            }
            {
                HRGN ra = FromRects(a);
                CombineRgn(ra, ra, ra, mode);
                ASSERT_TRUE(RegionIs(ra, {a, a}, rule)) << "dest=src1=src2, case " << i;
            }
        }
    }
}

// The builder's pattern: rows arriving bottom row first in batches cut anywhere, even in
// the middle of a row, each joined into the accumulated region in place.
TEST(CombineRgn, AccumulatingBatchesBottomRowFirst) {
    RandomRects gen(5);
    for (int i = 0; i < 600; ++i) {
        RectList all;
        LONG nRows = LONG(gen.Pick(12)) + 1;
        for (LONG y = nRows - 1; y >= 0; --y) {
            LONG x = LONG(gen.Pick(3));
            while (x < 12) {
                LONG w = LONG(gen.Pick(4)) + 1;
                all.push_back(RECT{x, y, x + w, y + 1});
                x += w + LONG(gen.Pick(2));  // 0: touching runs
            }
            if (gen.Chance(4)) {
                all.push_back(RECT{0, y, 12, y + 1});  // overlaps the row's runs
            }
        }
        HRGN acc;
        std::size_t nBatch = gen.Pick(7) + 1;
        for (std::size_t s = 0; s < all.size(); s += nBatch) {
            RectList batch(all.begin() + long(s),
                           all.begin() + long(std::min(all.size(), s + nBatch)));
            HRGN rgn = FromRects(batch);
            if (!acc) {
                acc = std::move(rgn);
            } else {
                CombineRgn(acc, acc, rgn, RGN_OR);
                ASSERT_TRUE(IsRegionCanonical(acc));
            }
        }
        if (acc) {
            ASSERT_TRUE(RegionIs(acc, all)) << "case " << i;
        }
    }
}

// Joining regions that lie wholly above, below, beside or around the accumulator.
TEST(CombineRgn, UnionInPlaceFromEverySide) {
    RandomRects gen(6);
    for (int i = 0; i < 1500; ++i) {
        RectList a = gen.List(8);
        RectList b = gen.List(8);
        LONG dy = LONG(gen.Pick(21)) - 10;
        for (RECT& rc : b) {
            if (std::min(rc.top, rc.bottom) > INT_MIN + 20 &&
                std::max(rc.top, rc.bottom) < INT_MAX - 20) {
                rc.top += dy;
                rc.bottom += dy;
            }
        }
        HRGN ra = FromRects(a);
        HRGN rb = FromRects(b);
        CombineRgn(ra, ra, rb, RGN_OR);
        ASSERT_TRUE(
            RegionIs(ra, {a, b}, [](const std::vector<bool>& in) { return in[0] || in[1]; }))
            << "case " << i;
    }
}

TEST(CombineRgn, CopyAndErrors) {
    HRGN src = FromRects({{1, 1, 4, 4}, {2, 5, 3, 9}});
    HRGN dest = CreateRectRgn(-5, -5, 0, 0);
    EXPECT_EQ(CombineRgn(dest, src, nullptr, RGN_COPY), COMPLEXREGION);
    EXPECT_TRUE(EqualRgn(dest, src));
    EXPECT_TRUE(RegionIs(dest, {{1, 1, 4, 4}, {2, 5, 3, 9}}));
    EXPECT_EQ(CombineRgn(dest, dest, nullptr, RGN_COPY), COMPLEXREGION);
    EXPECT_TRUE(EqualRgn(dest, src));

    HRGN none;
    EXPECT_EQ(CombineRgn(none, src, src, RGN_OR), ERROR);
    EXPECT_EQ(CombineRgn(dest, none, src, RGN_OR), ERROR);
    EXPECT_EQ(CombineRgn(dest, src, none, RGN_AND), ERROR);
    EXPECT_EQ(CombineRgn(dest, src, src, 0), ERROR);
    EXPECT_EQ(CombineRgn(dest, src, src, 6), ERROR);
    EXPECT_TRUE(EqualRgn(dest, src));
}

TEST(CreateRectRgn, OneRectangleOrEmpty) {
    struct Case {
        RECT rc;
        bool bEmpty;
    } cases[] = {
        {{0, 0, 0, 0}, true},
        {{0, 0, 3, 2}, false},
        {{3, 0, 1, 2}, true},  // inverted: covers nothing
        {{0, 5, 3, 2}, true},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false},
        {{INT_MAX - 1, INT_MIN, INT_MAX, INT_MIN + 1}, false},
    };
    for (const Case& c : cases) {
        HRGN rgn = CreateRectRgn(c.rc.left, c.rc.top, c.rc.right, c.rc.bottom);
        ASSERT_TRUE(rgn);
        EXPECT_EQ(GetRegionRects(rgn).size(), c.bEmpty ? 0u : 1u);
        EXPECT_TRUE(RegionIs(rgn, {c.rc}));
    }
}

TEST(ExtCreateRegion, ZeroRectanglesGiveAnEmptyRegion) {
    auto record = MakeRecord({}, 32, 1, 0, 0, RECT{1, 2, 3, 4});
    GuardedBytes bytes(record);
    HRGN rgn = ExtCreateRegion(nullptr, bytes.Size(), bytes.Data());
    ASSERT_TRUE(rgn);
    EXPECT_TRUE(GetRegionRects(rgn).empty());
    RECT rc{9, 9, 9, 9};
    EXPECT_EQ(GetRgnBox(rgn, &rc), NULLREGION);
    EXPECT_EQ(rc, (RECT{0, 0, 0, 0}));
}

// Each refusal, with the record ending right before an unreadable page: a read past the byte
// count would crash.
TEST(ExtCreateRegion, RefusalRules) {
    const RectList two{{0, 0, 2, 2}, {5, 5, 6, 6}};
    struct Case {
        const char* pName;
        std::vector<unsigned char> bytes;
        DWORD nCount;  // byte count passed; the bytes held are all readable
        bool bRegion;
    };
    auto full = MakeRecord(two);
    std::vector<Case> cases{
        {"complete", full, DWORD(full.size()), true},
        {"no bytes", {}, 0, false},
        {"31 bytes", std::vector<unsigned char>(full.begin(), full.begin() + 31), 31, false},
        {"header only, one rectangle announced", MakeRecord({}, 32, 1, 1), 32, false},
        {"one byte short", full, DWORD(full.size() - 1), false},
        {"dwSize 0", MakeRecord(two, 0), 64, false},
        {"dwSize 31", MakeRecord(two, 31), 64, false},
        {"dwSize 33", MakeRecord(two, 33), 64, false},
        {"dwSize 40", MakeRecord(two, 40), 64, false},
        {"iType 0", MakeRecord(two, 32, 0), 64, false},
        {"iType 2", MakeRecord(two, 32, 2), 64, false},
        // 32 + 16 x nCount wraps to 16 or to 32 in 32-bit arithmetic.
        {"nCount 0xFFFFFFFF", MakeRecord(two, 32, 1, 0xFFFFFFFFu), 64, false},
        {"nCount 0x10000000", MakeRecord(two, 32, 1, 0x10000000u), 64, false},
        {"nCount 0x0FFFFFFF", MakeRecord(two, 32, 1, 0x0FFFFFFFu), 64, false},
        {"fewer rectangles announced", MakeRecord(two, 32, 1, 1), 64, true},
        {"nRgnSize and rcBound are not read",
         MakeRecord(two, 32, 1, 2, 0xDEADBEEF, RECT{9, 9, -9, -9}), 64, true},
    };
    for (const Case& c : cases) {
        // The byte count ends the readable bytes.
        std::vector<unsigned char> held(
            c.bytes.begin(), c.bytes.begin() + std::min<std::size_t>(c.nCount, c.bytes.size()));
        GuardedBytes bytes(held);
        HRGN rgn = ExtCreateRegion(nullptr, c.nCount, bytes.Data());
        EXPECT_EQ(bool(rgn), c.bRegion) << c.pName;
    }
    auto extra = MakeRecord(two);
    extra.insert(extra.end(), {1, 2, 3, 4, 5, 6, 7});
    GuardedBytes bytes(extra);
    HRGN rgn = ExtCreateRegion(nullptr, bytes.Size(), bytes.Data());
    EXPECT_TRUE(RegionIs(rgn, two)) << "bytes after the last rectangle are ignored";
    HRGN one = ExtCreateRegion(nullptr, 64, MakeRecord(two, 32, 1, 1).data());
    EXPECT_TRUE(RegionIs(one, {two[0]}));
    EXPECT_FALSE(ExtCreateRegion(nullptr, 0, nullptr));
}

TEST(ExtCreateRegion, RecordCopiedAndReadUnaligned) {
    RectList rects{{0, 0, 4, 1}, {-3, 2, 1, 7}, {2, 2, 6, 3}};
    auto record = MakeRecord(rects);
    std::vector<unsigned char> shifted(record.size() + 1);
    std::memcpy(shifted.data() + 1, record.data(), record.size());
    HRGN rgn = ExtCreateRegion(nullptr, DWORD(record.size()), shifted.data() + 1);
    std::fill(shifted.begin(), shifted.end(), 0xAB);
    EXPECT_TRUE(RegionIs(rgn, rects));
}

TEST(GetRegionData, SizeQueryFillAndFailures) {
    HRGN rgn = FromRects({{0, 0, 2, 2}, {1, 1, 3, 3}});
    // Bands: (0,0)-(2,1), (0,1)-(3,2), (1,2)-(3,3).
    DWORD nSize = GetRegionData(rgn, 0, nullptr);
    EXPECT_EQ(nSize, 32u + 16u * 3u);
    std::vector<unsigned char> buf(nSize + 8, 0xCD);
    EXPECT_EQ(GetRegionData(rgn, 0, buf.data()), nSize);
    EXPECT_EQ(buf[0], 0xCD) << "a size query writes nothing";
    EXPECT_EQ(GetRegionData(rgn, nSize, nullptr), nSize);
    EXPECT_EQ(GetRegionData(rgn, nSize - 1, buf.data()), 0u);
    EXPECT_EQ(GetRegionData(rgn, nSize + 8, buf.data()), nSize);
    RGNDATAHEADER hdr;
    std::memcpy(&hdr, buf.data(), 32);
    EXPECT_EQ(hdr.dwSize, 32u);
    EXPECT_EQ(hdr.iType, 1u);
    EXPECT_EQ(hdr.nCount, 3u);
    EXPECT_EQ(hdr.nRgnSize, 48u);
    EXPECT_EQ(hdr.rcBound, (RECT{0, 0, 3, 3}));
    RECT rects[3];
    std::memcpy(rects, buf.data() + 32, sizeof rects);
    EXPECT_EQ(rects[0], (RECT{0, 0, 2, 1}));
    EXPECT_EQ(rects[1], (RECT{0, 1, 3, 2}));
    EXPECT_EQ(rects[2], (RECT{1, 2, 3, 3}));
    EXPECT_EQ(buf[nSize], 0xCD);

    HRGN none;
    EXPECT_EQ(GetRegionData(none, 0, nullptr), 0u);
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    std::vector<unsigned char> e(32, 0xCD);
    EXPECT_EQ(GetRegionData(empty, 32, e.data()), 32u);
    std::memcpy(&hdr, e.data(), 32);
    EXPECT_EQ(hdr.nCount, 0u);
    EXPECT_EQ(hdr.nRgnSize, 0u);
    EXPECT_EQ(hdr.rcBound, (RECT{0, 0, 0, 0}));
}

TEST(Region, QueriesOnNullAndDeleteObject) {
    HRGN none;
    RECT rc;
    EXPECT_EQ(GetRgnBox(none, &rc), ERROR);
    EXPECT_FALSE(PtInRegion(none, 0, 0));
    EXPECT_FALSE(IsRegionCanonical(none));
    EXPECT_TRUE(GetRegionRects(none).empty());
    EXPECT_FALSE(EqualRgn(none, none));
    EXPECT_FALSE(DeleteObject(none));

    HRGN rgn = CreateRectRgn(0, 0, 1, 1);
    HRGN same = CreateRectRgn(0, 0, 1, 1);
    HRGN other = CreateRectRgn(0, 0, 1, 2);
    EXPECT_TRUE(EqualRgn(rgn, same));
    EXPECT_FALSE(EqualRgn(rgn, other));
    EXPECT_FALSE(EqualRgn(rgn, none));
    EXPECT_TRUE(DeleteObject(rgn));
    EXPECT_FALSE(rgn);
    HRGN moved = std::move(same);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(PtInRegion(moved, 0, 0));
}

// Equal sets give equal regions however they were made.
TEST(EqualRgn, SameSetFromDifferentRectangles) {
    HRGN a = FromRects({{0, 0, 4, 4}});
    HRGN b = FromRects({{2, 0, 4, 4}, {0, 0, 2, 2}, {0, 2, 3, 4}, {1, 1, 2, 3}});
    EXPECT_TRUE(EqualRgn(a, b));
    EXPECT_TRUE(IsRegionCanonical(b));
    EXPECT_EQ(GetRegionRects(b).size(), 1u);
}

}  // namespace

namespace {

// Regions of a few hundred thousand rectangles: their storage is a mapping of its own that
// grows by moving pages, at the front (the builder's unions) and at the back (the operations).
TEST(Region, LargeRegions) {
    const LONG n = 520;
    RectList cells;
    HRGN acc;
    // A checkerboard of single pixels, bottom row first, in batches as the builder makes them.
    RectList batch;
    auto flush = [&] {
        HRGN rgn = FromRects(batch);
        if (!acc) {
            acc = std::move(rgn);
        } else {
            CombineRgn(acc, acc, rgn, RGN_OR);
        }
        batch.clear();
    };
    for (LONG y = n - 1; y >= 0; --y) {
        for (LONG x = y % 2; x < n; x += 2) {
            cells.push_back(RECT{x, y, x + 1, y + 1});
            batch.push_back(cells.back());
            if (batch.size() == 2000) {
                flush();
            }
        }
    }
    flush();
    ASSERT_TRUE(RegionIs(acc, cells));
    ASSERT_EQ(GetRegionRects(acc).size(), cells.size());

    // The same board moved down a row and right a column: the two boards meet nowhere.
    RectList moved;
    for (const RECT& rc : cells) {
        moved.push_back(RECT{rc.left + 1, rc.top + 1, rc.right + 1, rc.bottom + 1});
    }
    HRGN other = FromRects(moved);
    for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
        HRGN dest = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(dest, acc, other, mode);
        auto rule = [mode](const std::vector<bool>& in) { return Rule(mode, in[0], in[1]); };
        ASSERT_TRUE(RegionIs(dest, {cells, moved}, rule)) << "mode " << mode;
    }
    // Shifted by one column only, the boards fill each other's gaps.
    RectList shifted;
    for (const RECT& rc : cells) {
        shifted.push_back(RECT{rc.left + 1, rc.top, rc.right + 1, rc.bottom});
    }
    HRGN filler = FromRects(shifted);
    CombineRgn(acc, acc, filler, RGN_OR);
    EXPECT_TRUE(RegionIs(acc, {cells, shifted},
                         [](const std::vector<bool>& in) { return in[0] || in[1]; }));
}

}  // namespace
