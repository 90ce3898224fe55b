// maskora-cli render and decode: the PNG read back with Qt's reader holds what was asked for.
#include <QImage>

#include "cli/cli_harness.h"

namespace cli_test {
namespace {

// Converts to 32-bit ARGB, so that pixels compare alike whatever format the PNG was stored in. A
// file that cannot be read stays a null image, which callers check for.
QImage ReadPng(const std::string& sPath) {
    QImage image(QString::fromStdString(sPath), "png");
    return image.convertToFormat(QImage::Format_ARGB32);
}

// White and opaque where the rectangles cover a pixel, fully transparent elsewhere.
void ExpectRendered(const QImage& image, const std::vector<RECT>& rects) {
    int nWrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QRgb rgb = image.pixel(x, y);
            bool bInside = InRects(rects, x, y);
            // Outside the rectangles only alpha counts, because the colour of a fully transparent
            // pixel is never seen.
            bool bOk = bInside ? rgb == 0xFFFFFFFFu : qAlpha(rgb) == 0;
            // The counter goes up for every wrong pixel, but only the first five are reported one
            // by one; the total follows after the loops.
            if (!bOk && nWrong++ < 5) {
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << rgb;
            }
        }
    }
    EXPECT_EQ(nWrong, 0);
}

struct RenderCase {
    const char* pName;
    std::vector<RECT> rects;
    // Empty means that render works out the size itself.
    std::vector<std::string> sizeArgs;
    int nWidth;  // the picture's expected size
    int nHeight;
};

// Test names and failure messages show the case by its name.
void PrintTo(const RenderCase& c, std::ostream* pOut) {
    *pOut << c.pName;
}

// Rectangles that start and end inside and across bytes of a one-bit row.
const std::vector<RECT> SHAPE = {{3, 1, 21, 3}, {0, 4, 8, 5}, {9, 4, 10, 6}, {17, 5, 40, 7}};

// Without --size the picture runs from (0,0) to the largest right and bottom edge: 40 x 7 for
// SHAPE. With the negative rectangles it is 6 x 9, and what lies left of or above the origin is
// cut off.
const RenderCase RENDER_CASES[] = {
    {"bounding_box_from_the_origin", SHAPE, {}, 40, 7},
    {"size_smaller_clips", SHAPE, {"--size", "12x5"}, 12, 5},
    {"size_larger_pads", SHAPE, {"--size", "50x9"}, 50, 9},
    {"negative_coordinates_clipped", {{-4, -4, 3, 2}, {5, -1, 6, 9}}, {}, 6, 9},
    {"empty_region_with_size", {}, {"--size", "3x2"}, 3, 2},
};

class RenderTest : public CliTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RenderTest, DrawsTheRegionWhiteOverTransparent) {
    const RenderCase& c = GetParam();
    RegionRecord record;
    record.m_rects = c.rects;
    WriteFileBytes(Path("region.rgn"), record.Bytes());
    std::vector<std::string> args{"render", Path("region.rgn"), "-o", Path("out.png")};
    args.insert(args.end(), c.sizeArgs.begin(), c.sizeArgs.end());
    CliRun run = Run(args);
    ASSERT_EQ(run.nStatus, 0) << run.sErr;
    EXPECT_EQ(run.sOut, "");
    EXPECT_EQ(run.sErr, "");

    QImage image = ReadPng(Path("out.png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), c.nWidth);
    EXPECT_EQ(image.height(), c.nHeight);
    // The rectangles are passed unclipped; only pixels inside the image are looked up, so parts
    // beyond it have no effect.
    ExpectRendered(image, c.rects);
    EXPECT_EQ(Listing(), (std::set<std::string>{"region.rgn", "out.png"}));
}

INSTANTIATE_TEST_SUITE_P(Regions, RenderTest, ::testing::ValuesIn(RENDER_CASES),
                         [](const auto& info) { return std::string(info.param.pName); });

// build, then render over the picture's size: white exactly where the picture is not the key.
TEST_F(CliTest, RenderOfABuiltRegionShowsThePicturesShape) {
    Picture picture(13, 6, RGB(0, 0, 0));
    for (LONG y = 0; y < picture.m_nHeight; ++y) {
        for (LONG x = 0; x < picture.m_nWidth; ++x) {
            // Scatters single pixels and gaps: (0,0) gives 0 and (1,3) gives 10, so both are set,
            // while (1,0) gives 1 and stays the key colour.
            if ((x * x + y * 3) % 5 == 0) {
                picture.At(x, y) = RGB(0x10, 0x20, 0x30);
            }
        }
    }
    WriteFileBytes(Path("picture.bmp"), Bmp24(picture));
    CliRun build = Run({"build", Path("picture.bmp"), "--key", "0x000000", "-o", Path("out.rgn")});
    ASSERT_EQ(build.nStatus, 0) << build.sErr;
    // Giving the size makes region and picture coordinates line up one to one, without relying on
    // how far the region reaches.
    CliRun render = Run({"render", Path("out.rgn"), "-o", Path("out.png"), "--size", "13x6"});
    ASSERT_EQ(render.nStatus, 0) << render.sErr;

    QImage image = ReadPng(Path("out.png"));
    ASSERT_EQ(image.size(), QSize(13, 6));
    for (LONG y = 0; y < picture.m_nHeight; ++y) {
        for (LONG x = 0; x < picture.m_nWidth; ++x) {
            // The key is 0x000000, so any colour other than zero belongs to the region.
            QRgb expected = picture.At(x, y) != 0 ? 0xFFFFFFFFu : 0u;
            EXPECT_EQ(qAlpha(image.pixel(x, y)), qAlpha(expected)) << x << "," << y;
        }
    }
}

Picture Colourful(LONG nWidth, LONG nHeight) {
    Picture picture(nWidth, nHeight, 0);
    for (LONG y = 0; y < nHeight; ++y) {
        for (LONG x = 0; x < nWidth; ++x) {
            // Each channel depends on the position in its own way, so swapped channels or mirrored
            // rows show up. At 5 x 3 the values stay in range: red up to 160, green up to 100,
            // blue down to 213.
            picture.At(x, y) = RGB(BYTE(x * 40), BYTE(y * 50), BYTE(0xFF - x * 10 - y));
        }
    }
    return picture;
}

TEST_F(CliTest, DecodeWritesThePictureOpaque) {
    // The same picture is stored in both row orders and must decode alike.
    for (bool bTopDown : {false, true}) {
        Picture picture = Colourful(5, 3);
        WriteFileBytes(Path("picture.bmp"), Bmp24(picture, bTopDown));
        CliRun run = Run({"decode", Path("picture.bmp"), "-o", Path("out.png")});
        ASSERT_EQ(run.nStatus, 0) << run.sErr;
        EXPECT_EQ(run.sOut, "");

        // Read without ReadPng, because its conversion to ARGB32 would add an alpha channel and
        // make the check below meaningless.
        QImage image(QString::fromStdString(Path("out.png")), "png");
        ASSERT_FALSE(image.isNull());
        EXPECT_FALSE(image.hasAlphaChannel());
        ASSERT_EQ(image.size(), QSize(5, 3));
        for (LONG y = 0; y < picture.m_nHeight; ++y) {
            for (LONG x = 0; x < picture.m_nWidth; ++x) {
                COLORREF cr = picture.At(x, y);
                EXPECT_EQ(image.pixel(x, y), qRgb(GetRValue(cr), GetGValue(cr), GetBValue(cr)))
                    << x << "," << y << (bTopDown ? " top-down" : " bottom-up");
            }
        }
        // The second pass writes over the first one's out.png, so replacing an existing output is
        // covered as well.
        EXPECT_EQ(Listing(), (std::set<std::string>{"picture.bmp", "out.png"}));
    }
}

}  // namespace
}  // namespace cli_test
