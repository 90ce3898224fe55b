// What the fuzzers found, each as the smallest input that showed it, written out here.
#include <gtest/gtest.h>

#include "support/pixel_oracle.h"
#include "support/region_record.h"

namespace {

// fuzz_rgn, first input: the 32-byte record of no rectangles. The pixel-set oracle compared
// the region's (absent) rectangle storage with memcmp through a null pointer, which
// UndefinedBehaviorSanitizer stops on even for zero bytes.
TEST(FuzzFindings, TheOracleChecksAnEmptyRegion) {
    std::vector<unsigned char> record = MakeRecord({});
    ASSERT_EQ(record.size(), 32u);
    HRGN fromRecord = ExtCreateRegion(nullptr, DWORD(record.size()), record.data());
    EXPECT_TRUE(RegionIs(fromRecord, RectList{}));
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    EXPECT_TRUE(RegionIs(empty, RectList{{5, 5, 5, 9}, {3, 3, 1, 1}}));
    // And it still tells an empty region from one with a pixel.
    EXPECT_FALSE(RegionIs(empty, RectList{{0, 0, 1, 1}}));
}

}  // namespace
