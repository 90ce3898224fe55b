// ExtCreateRegion's three builders, each held to the pixel-set oracle on its own: the reader of
// records whose bands are apart already, the reader of banded records, and the general one.
// Through ExtCreateRegion alone a builder that refused every record would go unseen, since the
// next one gives the same region; here each must take exactly the records of its kind.
#include "platform/gdi/region_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/pixel_oracle.h"
#include "support/region_record.h"

namespace {

enum class Kind {
    Apart,     // bands apart, in one direction: every builder takes it
    Banded,    // bands in one direction, but an empty rectangle or touching spans in one
    Unbanded,  // bands out of order, or overlapping in y: only the general builder takes it
};

const char* NameOf(Kind kind) {
    return kind == Kind::Apart ? "apart" : kind == Kind::Banded ? "banded" : "unbanded";
}

struct Record {
    RectList rects;
    Kind kind;
};

// Bands of one or two rows, often with the same spans as the band before, so that the
// builders coalesce them, sometimes a row apart; top band first or bottom band first; then
// spoiled into the kind asked for.
Record MakeCase(std::mt19937& rng, Kind kind) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const std::vector<std::vector<std::pair<LONG, LONG>>> kSpans = {
        {{0, 2}}, {{0, 2}, {4, 5}}, {{-3, -1}, {0, 2}, {4, 5}}, {{1, 6}}, {{0, 1}, {2, 3}}};
    std::vector<RectList> bands(std::size_t(pick(5) + (kind == Kind::Unbanded ? 3 : 1)));
    LONG y = LONG(pick(5)) - 2;
    for (RectList& band : bands) {
        const LONG h = LONG(pick(2)) + 1;
        for (auto [left, right] : kSpans[std::size_t(pick(pick(2) ? 2 : int(kSpans.size())))]) {
            band.push_back(RECT{left, y, right, y + h});
        }
        y += h + (pick(4) == 0 ? 1 : 0);
    }
    RectList& spoilt = bands[std::size_t(pick(int(bands.size())))];
    if (kind == Kind::Banded) {
        if (pick(2)) {
            spoilt.push_back(RECT{9, spoilt[0].top, 9, spoilt[0].bottom});  // empty
        } else {
            const RECT last = spoilt.back();
            spoilt.push_back(RECT{last.right, last.top, last.right + 2, last.bottom});
        }
    }
    if (kind == Kind::Unbanded) {
        if (pick(2)) {
            std::swap(bands[0], bands[1]);  // up, then down again
        } else {
            // Rows that overlap the last band's.
            spoilt.push_back(RECT{-10, bands.back()[0].top, -9, bands.back()[0].bottom + 1});
        }
    }
    if (pick(2)) {
        std::reverse(bands.begin(), bands.end());
    }
    Record record{{}, kind};
    for (const RectList& band : bands) {
        record.rects.insert(record.rects.end(), band.begin(), band.end());
    }
    return record;
}

TEST(RegionRecords, EachBuilderTakesTheRecordsOfItsKindAndGivesTheOracleRegion) {
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        const Record c = MakeCase(rng, Kind(i % 3));
        SCOPED_TRACE(testing::Message() << "case " << i << ", " << NameOf(c.kind));
        // One byte past an aligned address, as a record may come.
        const auto record = MakeRecord(c.rects);
        std::vector<unsigned char> shifted(record.size() + 1);
        std::copy(record.begin(), record.end(), shifted.begin() + 1);
        const unsigned char* pRects = shifted.data() + 1 + sizeof(RGNDATAHEADER);
        const std::size_t n = c.rects.size();

        auto pApart = NewRegion();
        const bool bApart = BuildApart(pRects, n, *pApart);
        ASSERT_EQ(bApart, c.kind == Kind::Apart);
        auto pBanded = NewRegion();
        const bool bBanded = BuildBanded(pRects, n, *pBanded);
        ASSERT_EQ(bBanded, c.kind != Kind::Unbanded);
        pBanded->UpdateBound();
        auto pGeneral = NewRegion();
        BuildGeneral(pRects, n, *pGeneral);
        pGeneral->UpdateBound();

        HRGN general(std::move(pGeneral));
        ASSERT_TRUE(RegionIs(general, c.rects)) << "general";
        if (bApart) {
            HRGN apart(std::move(pApart));
            ASSERT_TRUE(RegionIs(apart, c.rects)) << "apart";
        }
        if (bBanded) {
            HRGN banded(std::move(pBanded));
            ASSERT_TRUE(RegionIs(banded, c.rects)) << "banded";
        }
    }
}

}  // namespace
