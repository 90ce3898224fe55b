// maskora-cli with PNG pictures: build keys the transparent background out exactly as the window
// program does, and decode writes the picture the window program shows.
#include <QImage>
#include <cmath>
#include <regex>

#include "cli/cli_harness.h"
#include "image/ddb.h"
#include "image/dib.h"
#include "platform/gdi/pixel_color.h"
#include "platform/gdi/region.h"
#include "region/region_builder.h"
#include "region/region_file.h"
#include "support/decoded_image.h"
#include "support/png_writer.h"

namespace cli_test {
namespace {

// A 40 x 30 sprite: a disc with a soft edge over a transparent background, 0xAARRGGBB.
std::vector<std::uint32_t> SpriteArgb() {
    // Filled row by row from the top, so pixel (x, y) is at y * 40 + x; the tests below index it
    // that way.
    std::vector<std::uint32_t> argb;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const double d = std::hypot(x - 20.0, y - 15.0);
            // Opaque up to a distance of 9 from the centre, transparent from 12 on, linear
            // between. At 10.5 the result is 0.5, which rounds to alpha 128 and just counts as
            // shown. The corners are 25 away and fully transparent.
            const double a = std::clamp((12.0 - d) / 3.0, 0.0, 1.0);
            const auto nAlpha = std::uint32_t(std::lround(a * 255));
            // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so neither spills into the
            // neighbouring channel.
            argb.push_back((nAlpha << 24) | (std::uint32_t(x * 6) << 16) |
                           (std::uint32_t(y * 8) << 8) | 0x40);
        }
    }
    return argb;
}

std::vector<std::uint8_t> SpritePng() {
    PngFile png;
    png.nWidth = 40;
    png.nHeight = 30;
    png.samples = RgbaSamples(SpriteArgb());
    return WritePng(png);
}

TEST_F(CliTest, BuildKeyAtATransparentPixelGivesTheRegionOfThePixelsOfHalfAlphaOrMore) {
    WriteFileBytes(Path("sprite.png"), SpritePng());
    CliRun run = Run({"build", Path("sprite.png"), "--key-at", "0,0", "-o", Path("sprite.rgn")});
    ASSERT_EQ(run.nStatus, 0) << run.sErr;
    EXPECT_TRUE(std::regex_search(run.sOut, std::regex("^Key: 0xFF00FF  Rectangles: ")))
        << run.sOut;

    const RegionLoadResult loaded = LoadRegionFileChecked(Path("sprite.rgn"));
    ASSERT_TRUE(loaded.hRgn);
    const std::vector<std::uint32_t> argb = SpriteArgb();
    int nWrong = 0;
    for (LONG y = 0; y < 30; ++y) {
        for (LONG x = 0; x < 40; ++x) {
            // The expected shape comes from the source alpha alone, independent of the decoder.
            const bool bShown = (argb[std::size_t(y) * 40 + x] >> 24) >= 128;
            nWrong += (PtInRegion(loaded.hRgn, x, y) != FALSE) != bShown;
        }
    }
    EXPECT_EQ(nWrong, 0);

    // The window program's way: the picture read in, the key from the pixel clicked.
    const std::vector<std::uint8_t> bytes = SpritePng();
    DDB ddb;
    ASSERT_TRUE(ddb.CreateFromMemory(bytes.data(), bytes.size()));
    DIB dib;
    ASSERT_TRUE(dib.CreateFromDDB(ddb.m_hBitmap));
    // The rows are stored bottom-up, so the last row in memory is the top of the picture. Its
    // first pixel is (0,0), the one the command line was given.
    const COLORREF crKey = ColorOfPixel(dib.m_pBits[std::size_t(dib.m_nHeight - 1) * 40]);
    HRGN hProgram = CreateRegionFromDIB(dib, crKey);
    ASSERT_TRUE(hProgram);
    EXPECT_EQ(GetRegionRects(hProgram).size(), GetRegionRects(loaded.hRgn).size());
    HRGN hXor = CreateRectRgn(0, 0, 0, 0);
    // XOR keeps pixels that are in just one of the regions, so an empty result means that both
    // cover the same ones.
    EXPECT_EQ(CombineRgn(hXor, hProgram, loaded.hRgn, RGN_XOR), NULLREGION);
}

TEST_F(CliTest, DecodeOfAPngWritesWhatTheWindowProgramShows) {
    WriteFileBytes(Path("sprite.png"), SpritePng());
    CliRun run = Run({"decode", Path("sprite.png"), "-o", Path("out.png")});
    ASSERT_EQ(run.nStatus, 0) << run.sErr;
    QImage image(QString::fromStdString(Path("out.png")), "png");
    ASSERT_FALSE(image.isNull());
    EXPECT_FALSE(image.hasAlphaChannel());
    ASSERT_EQ(image.size(), QSize(40, 30));
    const auto shown = DecodePictureBytes(SpritePng());
    ASSERT_TRUE(shown);
    int nWrong = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The decoded picture is compared as plain colour, so full alpha is added to match
            // what QImage returns for an opaque image.
            nWrong += image.pixel(x, y) != (0xFF000000u | shown->At(x, y));
        }
    }
    EXPECT_EQ(nWrong, 0);
    // The sprite stores 0x000040 with alpha 0 here, so the stored colour must not come through.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0xFF, 0, 0xFF)) << "a transparent pixel shows the key";
    EXPECT_EQ(image.pixel(20, 15), qRgb(120, 120, 0x40));
}

}  // namespace
}  // namespace cli_test
