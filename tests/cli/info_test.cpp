// maskora-cli info on crafted region files: the header as the file states it, the region as
// read back, and a one-line refusal for files that yield no region.
#include <climits>

#include "cli/cli_harness.h"

namespace cli_test {
namespace {

// A region file and the exact text that info prints for it.
struct InfoCase {
    const char* pName;
    RegionRecord record;
    std::vector<std::string> expected;  // the lines of standard output
};

// Test names and failure messages show the case by its name.
void PrintTo(const InfoCase& c, std::ostream* pOut) {
    *pOut << c.pName;
}

// Only the rectangles are needed; the other header values default to zero and are not worked out
// from them. That lets a case state a bound or size that disagrees with its rectangles.
RegionRecord Record(std::vector<RECT> rects, RECT rcBound = {}, DWORD nRgnSize = 0,
                    std::size_t nExtra = 0) {
    RegionRecord r;
    r.m_rects = std::move(rects);
    r.m_rcBound = rcBound;
    r.m_nRgnSize = nRgnSize;
    r.m_nExtraBytes = nExtra;
    return r;
}

// The first five lines repeat the header; the last three come from the region built from the
// rectangles. Two 4 x 4 squares that share 2 x 2 pixels give 16 + 16 - 4 = 28 pixels. They become
// three rectangles, one per band of rows: columns 0 to 4 for rows 0 to 2, 0 to 6 for rows 2 to 4,
// and 2 to 6 for rows 4 to 6, with exclusive ends.
const InfoCase INFO_CASES[] = {
    {"empty_region",
     Record({}),
     {"dwSize: 32", "iType: 1", "nCount: 0", "nRgnSize: 0", "rcBound: 0,0,0,0", "Pixels: 0",
      "Rectangles: 0", "Box: 0,0,0,0"}},
    // The header's rcBound and nRgnSize are printed as stated, however wrong.
    {"overlapping_rects_and_a_wrong_bound",
     Record({{0, 0, 4, 4}, {2, 2, 6, 6}}, {100, 100, 1, 1}, 12345),
     {"dwSize: 32", "iType: 1", "nCount: 2", "nRgnSize: 12345", "rcBound: 100,100,1,1",
      "Pixels: 28", "Rectangles: 3", "Box: 0,0,6,6"}},
    {"bytes_after_the_last_rect",
     Record({{1, 2, 3, 5}}, {1, 2, 3, 5}, 16, 7),
     {"dwSize: 32", "iType: 1", "nCount: 1", "nRgnSize: 16", "rcBound: 1,2,3,5", "Pixels: 6",
      "Rectangles: 1", "Box: 1,2,3,5"}},
    {"inverted_rect_covers_nothing",
     Record({{5, 5, 1, 1}, {0, 0, 1, 1}}),
     {"dwSize: 32", "iType: 1", "nCount: 2", "nRgnSize: 0", "rcBound: 0,0,0,0", "Pixels: 1",
      "Rectangles: 1", "Box: 0,0,1,1"}},
    {"negative_coordinates",
     Record({{-5, -3, -1, 2}}, {-5, -3, -1, 2}),
     {"dwSize: 32", "iType: 1", "nCount: 1", "nRgnSize: 0", "rcBound: -5,-3,-1,2", "Pixels: 20",
      "Rectangles: 1", "Box: -5,-3,-1,2"}},
    // (2^32 - 1)^2 pixels: a count that needs all 64 bits.
    {"whole_plane",
     Record({{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}),
     {"dwSize: 32", "iType: 1", "nCount: 1", "nRgnSize: 0", "rcBound: 0,0,0,0",
      "Pixels: 18446744065119617025", "Rectangles: 1",
      "Box: -2147483648,-2147483648,2147483647,2147483647"}},
};

class InfoTest : public CliTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoTest, PrintsHeaderAndRegion) {
    const InfoCase& c = GetParam();
    WriteFileBytes(Path("region.rgn"), c.record.Bytes());
    CliRun run = Run({"info", Path("region.rgn")});
    ASSERT_EQ(run.nStatus, 0) << run.sErr;
    EXPECT_EQ(run.sErr, "");
    // Compares the list as a whole, so order, wording and the number of lines are all fixed.
    EXPECT_EQ(Lines(run.sOut), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, InfoTest, ::testing::ValuesIn(INFO_CASES),
                         [](const auto& info) { return std::string(info.param.pName); });

struct RefusedCase {
    const char* pName;
    std::vector<std::uint8_t> bytes;
    // A part of the message, without the path; the test checks for the path separately.
    const char* pReason;
};

// Test names and failure messages show the case by its name.
void PrintTo(const RefusedCase& c, std::ostream* pOut) {
    *pOut << c.pName;
}

// Builds a file whose header may contradict its content: nCount is what the header claims, nRects
// is how many rectangles really follow.
std::vector<std::uint8_t> Refused(DWORD dwSize, DWORD iType, DWORD nCount, std::size_t nRects) {
    RegionRecord r;
    r.m_dwSize = dwSize;
    r.m_iType = iType;
    r.m_nCount = nCount;
    // Without this the count written would follow the number of rectangles, as the cases made with
    // Record show, and the contradiction would be lost.
    r.m_bCountAsGiven = true;
    r.m_rects.assign(nRects, RECT{0, 0, 1, 1});
    return r.Bytes();
}

// Cuts a valid empty region file, which is just its 32-byte header, down to nBytes; 31 is the
// longest length that is still too short.
std::vector<std::uint8_t> Truncated(std::size_t nBytes) {
    std::vector<std::uint8_t> bytes = Refused(32, 1, 0, 0);
    bytes.resize(nBytes);
    return bytes;
}

// The cut-short case claims two rectangles, 32 + 2 * 16 = 64 bytes, but has 48. A count of
// 0xFFFFFFFF wraps in 32-bit arithmetic: the size needed would come out as 16 bytes, less than the
// file has, and would pass a careless check.
const RefusedCase REFUSED_CASES[] = {
    {"zero_length", {}, "is empty"},
    {"shorter_than_the_header", Truncated(31), "shorter than the 32-byte header"},
    {"dwSize_not_32", Refused(40, 1, 0, 0), "dwSize is 40"},
    {"iType_not_1", Refused(32, 2, 0, 0), "iType is 2"},
    {"rects_past_the_end", Refused(32, 1, 2, 1), "cut short"},
    {"count_that_would_overflow", Refused(32, 1, 0xFFFFFFFFu, 1), "cut short"},
};

class RefusedRegionTest : public CliTest, public ::testing::WithParamInterface<RefusedCase> {};

// Both commands read the same file and have to refuse it for the same reason.
TEST_P(RefusedRegionTest, InfoAndRenderGiveOneLineAndStatus1) {
    const RefusedCase& c = GetParam();
    WriteFileBytes(Path("bad.rgn"), c.bytes);
    CliRun info = Run({"info", Path("bad.rgn")});
    EXPECT_EQ(info.nStatus, 1);
    ExpectOneLineError(info, Path("bad.rgn") + ": ");
    ExpectOneLineError(info, c.pReason);

    CliRun render = Run({"render", Path("bad.rgn"), "-o", Path("out.png")});
    EXPECT_EQ(render.nStatus, 1);
    ExpectOneLineError(render, c.pReason);
    // render was given an output path, so this shows that it refuses before leaving anything
    // there.
    EXPECT_EQ(Listing(), (std::set<std::string>{"bad.rgn"}));
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedRegionTest, ::testing::ValuesIn(REFUSED_CASES),
                         [](const auto& info) { return std::string(info.param.pName); });

TEST_F(CliTest, InfoOnAMissingFileNamesIt) {
    CliRun run = Run({"info", Path("missing.rgn")});
    EXPECT_EQ(run.nStatus, 1);
    ExpectOneLineError(run, Path("missing.rgn") + ": cannot be opened");
}

}  // namespace
}  // namespace cli_test
