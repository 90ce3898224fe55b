// maskora-cli build: the region it saves holds exactly the picture's pixels of other colours.
#include <QImage>
#include <cstdio>
#include <regex>

#include "cli/cli_harness.h"
#include "platform/gdi/region.h"
#include "region/region_file.h"

namespace cli_test {
namespace {

constexpr COLORREF RED = RGB(0xFF, 0, 0);
constexpr COLORREF GREEN = RGB(0, 0xFF, 0);
constexpr COLORREF BLUE = RGB(0, 0, 0xFF);
constexpr COLORREF WHITE = RGB(0xFF, 0xFF, 0xFF);

// Writes a colour as the tool prints it, with red in the low byte: RED gives "0x0000FF". The tests
// use it both for the --key argument and for the key expected in the output.
std::string Hex(COLORREF cr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", unsigned(cr));
    return text;
}

// Adding up areas counts pixels correctly because the rectangles of a region do not overlap. Right
// and bottom are exclusive, so no 1 is added; an empty region gives 0.
std::uint64_t PixelsOf(const HRGN& hRgn) {
    std::uint64_t n = 0;
    for (const RECT& rc : GetRegionRects(hRgn)) {
        n += std::uint64_t(rc.right - rc.left) * std::uint64_t(rc.bottom - rc.top);
    }
    return n;
}

// The pixel-set oracle: inside the region exactly where the picture's colour is not the key,
// and no pixel outside the picture.
void ExpectRegionIsPicture(const HRGN& hRgn, const Picture& picture, COLORREF crKey) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_TRUE(hRgn);
    std::uint64_t nInside = 0;
    int nWrong = 0;
    for (LONG y = 0; y < picture.m_nHeight; ++y) {
        for (LONG x = 0; x < picture.m_nWidth; ++x) {
            bool bExpected = picture.At(x, y) != crKey;
            nInside += bExpected;
            // The counter moves only on a mismatch, since && skips the increment otherwise. The
            // first five are described and later ones only counted, so a wholly wrong region does
            // not flood the log.
            if ((PtInRegion(hRgn, x, y) != FALSE) != bExpected && nWrong++ < 5) {
                ADD_FAILURE() << "pixel (" << x << "," << y << ") expected "
                              << (bExpected ? "inside" : "outside");
            }
        }
    }
    EXPECT_EQ(nWrong, 0);
    // The loop asks only about points within the picture. Once it has found no mismatch, any
    // surplus in area must lie outside.
    EXPECT_EQ(PixelsOf(hRgn), nInside) << "the region covers pixels outside the picture";
}

struct BuildLine {
    std::string sKey;
    std::size_t nRects = 0;
    RECT rcBox{};
};

// "Key: 0xBBGGRR  Rectangles: N  Box: l,t,r,b  Time: N" and nothing else.
bool ParseBuildLine(const std::string& sOut, BuildLine& line) {
    // regex_match has to consume the whole string, so an extra line or a missing newline fails.
    // The box may hold negative numbers, and the time may be any number because it varies between
    // runs.
    static const std::regex pattern(
        R"(Key: (0x[0-9A-F]{6})  Rectangles: (\d+)  Box: (-?\d+),(-?\d+),(-?\d+),(-?\d+)  Time: \d+\n)");
    std::smatch m;
    if (!std::regex_match(sOut, m, pattern)) {
        return false;
    }
    line.sKey = m[1];
    line.nRects = std::stoul(m[2]);
    line.rcBox = RECT{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
    return true;
}

// A red field of 7 by 5 with a checkerboard of 4 by 3 in it, starting with blue at (2, 1) because
// 2 + 1 is odd. Keyed by red, 12 + 2 = 14 pixels stay; keyed by blue, 35 - 6 = 29 stay, the red
// field among them.
Picture Sprite() {
    Picture p(7, 5, RED);
    for (LONG y = 1; y < 4; ++y) {
        for (LONG x = 2; x < 6; ++x) {
            p.At(x, y) = (x + y) % 2 ? BLUE : GREEN;
        }
    }
    p.At(0, 0) = WHITE;  // a corner pixel of its own
    p.At(6, 4) = WHITE;
    return p;
}

Picture Uniform(LONG nWidth, LONG nHeight, COLORREF cr) {
    return Picture(nWidth, nHeight, cr);
}

// Key and non-key pixels alternating along each row: one rectangle per pixel, so 101 x 41
// makes 2050 runs, more than one batch of the builder.
Picture Alternating() {
    // Red takes the even columns 0 to 100, which leaves 50 white pixels in each row: 50 x 41 =
    // 2050. Each row also begins and ends with the key.
    Picture p(101, 41, WHITE);
    for (LONG y = 0; y < p.m_nHeight; ++y) {
        for (LONG x = 0; x < p.m_nWidth; x += 2) {
            p.At(x, y) = RED;
        }
    }
    return p;
}

// Key in the first and last column; colours that differ from the key by one step stay.
Picture Edges() {
    Picture p(6, 3, GREEN);
    for (LONG y = 0; y < p.m_nHeight; ++y) {
        p.At(0, y) = RED;
        p.At(5, y) = RED;
    }
    // One step less red here and one step more blue below: a comparison with any tolerance would
    // drop these two and miss the expected 18 - 6 = 12 pixels.
    p.At(2, 1) = RGB(0xFE, 0, 0);
    p.At(3, 2) = RGB(0xFF, 0, 1);
    return p;
}

// The maker is a plain function pointer, so the table can hold named functions and lambdas without
// captures; the picture itself is made only when the test runs.
struct BuildCase {
    const char* pName;
    Picture (*pMake)();
    COLORREF crKey;
};

// Test names and failure messages show the case by its name.
void PrintTo(const BuildCase& c, std::ostream* pOut) {
    *pOut << c.pName;
}

// The case every_pixel_key expects an empty region, not a missing one: the handle must still be
// valid, with no rectangles and a file of 32 bytes.
const BuildCase BUILD_CASES[] = {
    {"sprite", Sprite, RED},
    {"sprite_keyed_by_blue", Sprite, BLUE},
    {"no_key_pixel", [] { return Uniform(4, 3, GREEN); }, RED},
    {"every_pixel_key", [] { return Uniform(3, 2, RED); }, RED},
    {"one_pixel", [] { return Uniform(1, 1, BLUE); }, RED},
    {"alternating_batches", Alternating, RED},
    {"key_at_edges", Edges, RED},
};

class BuildTest : public CliTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BuildTest, SavesTheRegionOfEveryOtherColour) {
    const BuildCase& c = GetParam();
    Picture picture = c.pMake();
    WriteFileBytes(Path("picture.bmp"), Bmp24(picture));

    CliRun run = Run({"build", Path("picture.bmp"), "--key", Hex(c.crKey), "-o", Path("out.rgn")});
    ASSERT_EQ(run.nStatus, 0) << run.sErr;
    EXPECT_EQ(run.sErr, "");
    BuildLine line;
    ASSERT_TRUE(ParseBuildLine(run.sOut, line)) << run.sOut;

    HRGN hRgn = LoadRegionFile(Path("out.rgn"));
    ExpectRegionIsPicture(hRgn, picture, c.crKey);
    EXPECT_EQ(line.sKey, Hex(c.crKey));
    // The printed figures are compared with the region read back from the file, so the report and
    // the saved data must agree.
    EXPECT_EQ(line.nRects, GetRegionRects(hRgn).size());
    RECT rcBox{};
    GetRgnBox(hRgn, &rcBox);
    EXPECT_EQ(line.rcBox, rcBox);
    // The header takes 32 bytes and each rectangle four 4-byte numbers, so 3 rectangles make 32 +
    // 48 = 80 bytes. Anything left over or cut off shows here.
    EXPECT_EQ(fs::file_size(Path("out.rgn")), 32 + 16 * GetRegionRects(hRgn).size());
    // An exact listing also proves that no temporary file stays behind; the captured output lies
    // in another folder.
    EXPECT_EQ(Listing(), (std::set<std::string>{"picture.bmp", "out.rgn"}));
}

// GoogleTest accepts only unique names of letters, digits and underscores here, which binds the
// names in BUILD_CASES.
INSTANTIATE_TEST_SUITE_P(Pictures, BuildTest, ::testing::ValuesIn(BUILD_CASES),
                         [](const auto& info) { return std::string(info.param.pName); });

TEST_F(CliTest, KeyIsReadInAnyCaseAndPrintedAsTheSwatchWritesIt) {
    Picture picture = Sprite();
    WriteFileBytes(Path("picture.bmp"), Bmp24(picture));
    // Four spellings of the value 255, which is RED: short and padded, with either case of the
    // digits and of the x.
    for (const char* pKey : {"0xff", "0X0000FF", "0x0000ff", "0xFF"}) {
        CliRun run = Run({"build", Path("picture.bmp"), "--key", pKey, "-o", Path("out.rgn")});
        ASSERT_EQ(run.nStatus, 0) << pKey << ": " << run.sErr;
        BuildLine line;
        ASSERT_TRUE(ParseBuildLine(run.sOut, line)) << run.sOut;
        EXPECT_EQ(line.sKey, "0x0000FF") << pKey;
        ExpectRegionIsPicture(LoadRegionFile(Path("out.rgn")), picture, RED);
    }
}

// Corners with colours of their own tell a top-down reading from a bottom-up one.
TEST_F(CliTest, KeyAtTakesThePixelCountedFromTheTop) {
    Picture picture(5, 4, WHITE);
    picture.At(0, 0) = RED;
    picture.At(4, 0) = GREEN;
    picture.At(0, 3) = BLUE;
    // Three different channel values expose a swapped order: this colour must print as 0x563412.
    picture.At(4, 3) = RGB(0x12, 0x34, 0x56);
    // This pixel and (3, 2) share a colour, so picking one must remove both. Mirrored top to
    // bottom, (2, 1) would land on white.
    picture.At(2, 1) = RGB(0x80, 0x40, 0x20);
    picture.At(3, 2) = RGB(0x80, 0x40, 0x20);
    WriteFileBytes(Path("picture.bmp"), Bmp24(picture));

    const POINT points[] = {{0, 0}, {4, 0}, {0, 3}, {4, 3}, {2, 1}, {1, 1}};
    for (const POINT& pt : points) {
        std::string sAt = std::to_string(pt.x) + "," + std::to_string(pt.y);
        CliRun run = Run({"build", Path("picture.bmp"), "--key-at", sAt, "-o", Path("out.rgn")});
        ASSERT_EQ(run.nStatus, 0) << sAt << ": " << run.sErr;
        BuildLine line;
        ASSERT_TRUE(ParseBuildLine(run.sOut, line)) << run.sOut;
        COLORREF crKey = picture.At(pt.x, pt.y);
        EXPECT_EQ(line.sKey, Hex(crKey)) << sAt;
        ExpectRegionIsPicture(LoadRegionFile(Path("out.rgn")), picture, crKey);
    }
}

TEST_F(CliTest, PreviewIsThePictureTransparentOutsideTheRegion) {
    Picture picture = Sprite();
    WriteFileBytes(Path("picture.bmp"), Bmp24(picture));
    CliRun run = Run({"build", Path("picture.bmp"), "--key", Hex(RED), "-o", Path("out.rgn"),
                      "--preview", Path("preview.png")});
    ASSERT_EQ(run.nStatus, 0) << run.sErr;

    QImage image(QString::fromStdString(Path("preview.png")));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), picture.m_nWidth);
    ASSERT_EQ(image.height(), picture.m_nHeight);
    // ARGB32 is not premultiplied, so an opaque pixel compares directly with qRgba whatever format
    // the PNG was read in.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (LONG y = 0; y < picture.m_nHeight; ++y) {
        for (LONG x = 0; x < picture.m_nWidth; ++x) {
            COLORREF cr = picture.At(x, y);
            QRgb rgb = image.pixel(x, y);
            if (cr == RED) {
                // Only alpha is checked for a removed pixel, because a fully transparent pixel
                // shows no colour.
                EXPECT_EQ(qAlpha(rgb), 0) << x << "," << y;
            } else {
                EXPECT_EQ(rgb, qRgba(GetRValue(cr), GetGValue(cr), GetBValue(cr), 255))
                    << x << "," << y;
            }
        }
    }
    EXPECT_EQ(Listing(), (std::set<std::string>{"picture.bmp", "out.rgn", "preview.png"}));
}

TEST_F(CliTest, BuildReplacesAnExistingRegionFile) {
    Picture picture = Sprite();
    WriteFileBytes(Path("picture.bmp"), Bmp24(picture));
    // The old file is much longer than the new one, which has at most 14 rectangles and so at most
    // 32 + 16 * 14 = 256 bytes. Writing over it without truncation would fail the size check
    // below.
    WriteFileBytes(Path("out.rgn"), std::vector<std::uint8_t>(5000, 0x11));
    CliRun run = Run({"build", Path("picture.bmp"), "--key", Hex(RED), "-o", Path("out.rgn")});
    ASSERT_EQ(run.nStatus, 0) << run.sErr;
    HRGN hRgn = LoadRegionFile(Path("out.rgn"));
    ExpectRegionIsPicture(hRgn, picture, RED);
    EXPECT_EQ(fs::file_size(Path("out.rgn")), 32 + 16 * GetRegionRects(hRgn).size());
}

// Through a link the file it names is replaced, keeping its permissions; the link stays.
TEST_F(CliTest, BuildWritesThroughALinkKeepingPermissions) {
    Picture picture = Sprite();
    WriteFileBytes(Path("picture.bmp"), Bmp24(picture));
    WriteFileBytes(Path("target.rgn"), {1, 2, 3});
    fs::permissions(Path("target.rgn"), fs::perms(0640));
    // A relative target is resolved from the folder of the link, not from the working directory,
    // so the link reaches target.rgn beside it.
    fs::create_symlink("target.rgn", Path("link.rgn"));
    CliRun run = Run({"build", Path("picture.bmp"), "--key", Hex(RED), "-o", Path("link.rgn")});
    ASSERT_EQ(run.nStatus, 0) << run.sErr;
    EXPECT_TRUE(fs::is_symlink(Path("link.rgn")));
    // Unlike is_symlink, status follows links. The mask keeps the nine permission bits and drops
    // the special ones.
    EXPECT_EQ(fs::status(Path("target.rgn")).permissions() & fs::perms::all, fs::perms(0640));
    ExpectRegionIsPicture(LoadRegionFile(Path("target.rgn")), picture, RED);
    EXPECT_EQ(Listing(), (std::set<std::string>{"picture.bmp", "target.rgn", "link.rgn"}));
}

}  // namespace
}  // namespace cli_test
