// Rectangles at the 32-bit extremes, as a hostile region file may hold them: the whole plane,
// slivers along INT32_MIN and INT32_MAX, widths and areas that overflow 32 (and 63) bits.
// Every operation on them must give the exact set (the pixel-set oracle works in 64 bits),
// in banded form, and survive a save and a load.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "region/region_file.h"
#include "support/pixel_oracle.h"
#include "support/region_record.h"

namespace fs = std::filesystem;

namespace {

// Right and bottom edges are exclusive, so a rectangle ending at kMax covers pixels up to
// INT32_MAX - 1, and {kMax - 1, kMax - 1, kMax, kMax} is a single pixel. From kMin to kMax the
// width is 4294967295, which no signed 32-bit value can hold.
constexpr LONG kMin = INT32_MIN;
constexpr LONG kMax = INT32_MAX;

// Goes through a region record rather than CreateRectRgn, so one call takes any number of
// rectangles, overlapping or empty ones included. The tests assert the handle before they rely on
// it.
HRGN FromRects(const RectList& rects) {
    std::vector<unsigned char> record = MakeRecord(rects);
    return ExtCreateRegion(nullptr, DWORD(record.size()), record.data());
}

struct ExtremeCase {
    const char* pName;
    RectList a;
    RectList b;
};

// Both operands matter in every row: the first test combines them in each order, and the second
// saves their XOR. For "whole plane twice" that XOR is empty, so the empty region is saved and
// loaded too.
const ExtremeCase kCases[] = {
    {"whole plane and a pixel", {{kMin, kMin, kMax, kMax}}, {{0, 0, 1, 1}}},
    {"whole plane twice", {{kMin, kMin, kMax, kMax}}, {{kMin, kMin, kMax, kMax}}},
    {"slivers at both ends",
     {{kMin, kMin, kMin + 1, kMax}, {kMax - 1, kMin, kMax, kMax}},
     {{kMin, kMin, kMax, kMin + 1}, {kMin, kMax - 1, kMax, kMax}}},
    {"corner pixels", {{kMin, kMin, kMin + 1, kMin + 1}}, {{kMax - 1, kMax - 1, kMax, kMax}}},
    {"halves meeting at zero",
     {{kMin, kMin, 0, kMax}, {0, kMin, kMax, 0}},
     {{-1, -1, 1, 1}, {kMin, 0, kMax, kMax}}},
    {"inverted and empty at the extremes",
     {{kMax, kMax, kMin, kMin}, {kMin, 5, kMax, 5}, {kMax, 0, kMax, 10}},
     {{kMin, kMin, kMax, kMax}}},
    {"interleaved bands across the range",
     {{kMin, kMin, kMax, -1000}, {kMin, 1000, kMax, kMax}, {-5, -5, 5, 5}},
     {{kMin / 2, kMin, kMax / 2, kMax}, {kMax - 3, kMin, kMax, kMax}}},
};

class Extremes : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(Extremes, EveryModeGivesTheExactSetInBandedForm) {
    const ExtremeCase& c = GetParam();
    HRGN a = FromRects(c.a);
    HRGN b = FromRects(c.b);
    ASSERT_TRUE(a && b);
    // The operands are checked on their own first, so a mismatch further down points at CombineRgn
    // and not at the way the regions were built.
    ASSERT_TRUE(RegionIs(a, c.a));
    ASSERT_TRUE(RegionIs(b, c.b));
    struct Mode {
        int nMode;
        bool (*rule)(bool, bool);
    } modes[] = {
        {RGN_AND, [](bool x, bool y) { return x && y; }},
        {RGN_OR, [](bool x, bool y) { return x || y; }},
        {RGN_XOR, [](bool x, bool y) { return x != y; }},
        {RGN_DIFF, [](bool x, bool y) { return x && !y; }},
    };
    for (const Mode& m : modes) {
        SetRule rule = [&](const std::vector<bool>& in) { return m.rule(in[0], in[1]); };
        // The oracle still gets the operands as {a, b}, so the rule swaps them instead. Only
        // RGN_DIFF depends on the order: a pixel in b alone arrives as {false, true}, and
        // m.rule(true, false) keeps it, as b minus a must.
        SetRule swapped = [&](const std::vector<bool>& in) { return m.rule(in[1], in[0]); };
        HRGN dest = CreateRectRgn(0, 0, 0, 0);
        EXPECT_NE(CombineRgn(dest, a, b, m.nMode), ERROR);
        EXPECT_TRUE(RegionIs(dest, {c.a, c.b}, rule)) << "mode " << m.nMode;
        // Here the destination is also the second source, so the result must not depend on operand
        // data already overwritten. The copy is made anew for each mode because the call replaces
        // its contents.
        HRGN inPlace = FromRects(c.b);
        CombineRgn(inPlace, a, inPlace, m.nMode);
        EXPECT_TRUE(RegionIs(inPlace, {c.a, c.b}, rule)) << "mode " << m.nMode << " into b";
        // The same aliasing with the destination as first source, which also reverses the
        // operands; hence the swapped rule.
        HRGN reverse = FromRects(c.b);
        CombineRgn(reverse, reverse, a, m.nMode);
        EXPECT_TRUE(RegionIs(reverse, {c.a, c.b}, swapped)) << "mode " << m.nMode << " b first";
    }
}

TEST_P(Extremes, SavedAndLoadedTheSame) {
    const ExtremeCase& c = GetParam();
    HRGN rgn = FromRects(c.a);
    HRGN other = FromRects(c.b);
    CombineRgn(rgn, rgn, other, RGN_XOR);
    // The process id in the name keeps test processes running side by side from using the same
    // file.
    fs::path path =
        fs::temp_directory_path() / ("maskora-extremes-" + std::to_string(::getpid()) + ".rgn");
    // With a null buffer GetRegionData only returns the size it needs, which is the byte count the
    // save must report.
    DWORD nSize = GetRegionData(rgn, 0, nullptr);
    ASSERT_EQ(SaveRegionFile(rgn, path.string()), long(nSize));
    HRGN loaded = LoadRegionFile(path.string());
    fs::remove(path);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(IsRegionCanonical(loaded));
    EXPECT_TRUE(EqualRgn(rgn, loaded));
    RECT rcSaved;
    RECT rcLoaded;
    // The return values are compared as well as the boxes, so the kind of region (empty, simple or
    // complex) must also survive.
    EXPECT_EQ(GetRgnBox(rgn, &rcSaved), GetRgnBox(loaded, &rcLoaded));
    EXPECT_EQ(rcSaved, rcLoaded);
}

// Test names may hold only letters, digits and underscores, so "corner pixels" becomes
// corner_pixels. Two case names that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Region, Extremes, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string s = info.param.pName;
    for (char& ch : s) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return s;
});

}  // namespace
