// PNG pictures end to end: `maskora sprite.png` on a bare server and on every desktop of the
// harness. One click on the transparent background gives the image window the shape of the
// pixels of half alpha or more; the screen then shows the desktop through everything else, and
// the sprite's soft edge blended with it where the compositor runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "e2e/maskora_driver.h"
#include "e2e/x_session.h"
#include "support/png_writer.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 90;
constexpr int kDiscX = 50;
constexpr int kDiscY = 45;

// The sprite, 0xAARRGGBB: a disc of radius 30 whose edge fades from opaque to transparent over
// 5 pixels, with a fully opaque bar beside it, over a transparent background.
std::uint32_t SpriteAt(int x, int y) {
    if (x >= 95 && x < 105 && y >= 10 && y < 80) {
        return 0xFF30B050;
    }
    const double d = std::hypot(x - double(kDiscX), y - double(kDiscY));
    const double a = std::clamp((32.5 - d) / 5.0, 0.0, 1.0);
    const auto nAlpha = std::uint32_t(std::lround(a * 255));
    const std::uint32_t rgb = nAlpha == 0 ? 0x000000 : d < 15 ? 0x2040C0 : 0xF0A020;
    return (nAlpha << 24) | rgb;
}

void WriteSprite(const std::filesystem::path& file) {
    std::vector<std::uint32_t> argb;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            argb.push_back(SpriteAt(x, y));
        }
    }
    PngFile png;
    png.nWidth = kWidth;
    png.nHeight = kHeight;
    png.samples = RgbaSamples(argb);
    const std::vector<std::uint8_t> bytes = WritePng(png);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The pixels of half alpha or more: the shape that keying the transparent pixels leaves.
PixelSet OpaquePixels() {
    PixelSet set(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if ((SpriteAt(x, y) >> 24) >= 128) {
                set.AddPixel(x, y);
            }
        }
    }
    return set;
}

class PngTest : public XSessionTest, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        if (kAppPath == nullptr) {
            GTEST_SKIP() << "the window program (target maskora) is not part of this build";
        }
        m_desktop = GetParam();
        XSessionTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_wndDesktop = m_x.CreateBackdrop({0, 0, m_x.ScreenWidth(), m_x.ScreenHeight()},
                                          BackdropIsDesktopWindow(m_desktop));
        ASSERT_NE(m_wndDesktop, 0u);
        const auto file = m_dir.Path() / "sprite.png";
        WriteSprite(file);
        ASSERT_TRUE(m_app.Start(Display(), {kAppPath, file.string()}, Env())) << m_app.Error();
        ASSERT_TRUE(m_app.WaitForImageWindow(kWidth, kHeight)) << m_app.Error();
        m_wndView = m_app.ViewWindow();
    }

    void TearDown() override {
        if (!HasFailure() && m_app.App().IsRunning()) {
            // Escape in the dialog ends Maskora with status 0, no leak or crash on the way out.
            EXPECT_TRUE(Xdotool(Display(),
                                {"windowfocus", "--sync", std::to_string(m_app.DialogWindow())}));
            EXPECT_TRUE(Xdotool(Display(), {"key", "Escape"}));
            int nStatus = 0;
            EXPECT_TRUE(m_app.App().WaitForExit(60s, &nStatus)) << "Escape did not end maskora";
            EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "see maskora.log";
        }
        if (HasFailure()) {
            if (const auto shot = m_x.IsConnected() ? m_x.GrabScreen() : std::nullopt) {
                SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                        m_dir.Path() / "screen-at-failure.png");
            }
        }
        XSessionTest::TearDown();
    }

    std::optional<PixelSet> Shape(ShapeKind kind) {
        const auto rects = m_x.ShapeRectangles(m_wndView, kind);
        if (!rects) {
            return std::nullopt;
        }
        PixelSet set(kWidth, kHeight);
        for (const Rect& rc : *rects) {
            set.Add(rc);
        }
        return set;
    }

    // The input shape is exactly the set; the bounding shape is too without a compositor, and
    // with one holds it (the window's pixels outside it are drawn transparent).
    void ExpectShape(const PixelSet& expected) {
        const bool bCompositing = m_desktopSession.IsCompositing();
        std::string sBounding = "no answer", sInput = "no answer";
        m_app.WaitWhileRunning(
            [&] {
                const auto bounding = Shape(ShapeKind::Bounding);
                const auto input = Shape(ShapeKind::Input);
                if (!bounding || !input) {
                    return false;
                }
                sBounding = bCompositing ? expected.Intersection(*bounding).Difference(expected)
                                         : bounding->Difference(expected);
                sInput = input->Difference(expected);
                return sBounding.empty() && sInput.empty();
            },
            10s, 50ms);
        EXPECT_EQ(sBounding, "") << "bounding shape";
        EXPECT_EQ(sInput, "") << "input shape";
    }

    // Waits until every pixel outside the set shows the desktop on screen, and every fully
    // opaque pixel of the sprite its own colour; the pixels of the soft edge are left to the
    // test of soft edges.
    void ExpectKeyedOnScreen(const PixelSet& shown) {
        const Rect view = m_app.View();
        long long nWrong = -1;
        std::string sFirst;
        m_app.WaitWhileRunning(
            [&] {
                const auto shot = m_x.GrabScreen();
                if (!shot) {
                    return false;
                }
                nWrong = 0;
                for (int y = 0; y < kHeight; ++y) {
                    for (int x = 0; x < kWidth; ++x) {
                        const int sx = view.x + x, sy = view.y + y;
                        const std::uint32_t argb = SpriteAt(x, y);
                        if (shown.Has(x, y) && (argb >> 24) != 255) {
                            continue;
                        }
                        const std::uint32_t want = shown.Has(x, y)
                                                       ? m_x.AsShown(argb & 0xFFFFFF)
                                                       : XClient::BackdropColour(sx, sy);
                        if (shot->At(sx, sy) != want && nWrong++ == 0) {
                            std::ostringstream s;
                            s << "first at image (" << x << ", " << y << "): 0x" << std::hex
                              << shot->At(sx, sy) << " instead of 0x" << want;
                            sFirst = s.str();
                        }
                    }
                }
                return nWrong == 0;
            },
            10s, 50ms);
        EXPECT_EQ(nWrong, 0) << "pixels wrong on screen; " << sFirst;
    }

    MaskoraDriver m_app{m_x, m_dir.Path()};
    xcb_window_t m_wndDesktop = 0;
    xcb_window_t m_wndView = 0;
};

TEST_P(PngTest, OneClickOnTheTransparentBackgroundLeavesTheShapeOfTheOpaquePixels) {
    ASSERT_EQ(SpriteAt(2, 2) >> 24, 0u);
    ASSERT_TRUE(m_app.ClickImagePixel(2, 2)) << m_app.Error();
    EXPECT_TRUE(m_app.WaitForTimeCaption(10s)) << m_app.Error();
    const PixelSet expected = OpaquePixels();
    ExpectShape(expected);
    ASSERT_TRUE(m_app.ParkPointer()) << m_app.Error();
    ExpectKeyedOnScreen(expected);

    // A press on a transparent pixel between the disc and the bar reaches the desktop.
    const Rect view = m_app.View();
    while (m_x.WaitForButtonPress(0ms)) {
    }
    ASSERT_TRUE(m_app.MovePointer(view.x + 88, view.y + 45)) << m_app.Error();
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    const auto press = m_x.WaitForButtonPress(5s);
    ASSERT_TRUE(press) << "the click on a transparent pixel did not reach the window behind";
    EXPECT_EQ(press->m_nRootX, view.x + 88);
}

// The soft edge: a pixel of the region whose alpha is below 255 is blended with what lies behind
// it where a compositor runs (picom), and shows its own colour, opaque, without one.
TEST_P(PngTest, TheSoftEdgeIsBlendedWithTheDesktopUnderACompositorAndOpaqueWithoutOne) {
    ASSERT_TRUE(m_app.ClickImagePixel(2, 2)) << m_app.Error();
    ExpectShape(OpaquePixels());
    ASSERT_TRUE(m_app.ParkPointer()) << m_app.Error();
    const bool bCompositing = m_desktopSession.IsCompositing();
    ASSERT_EQ(bCompositing, HasCompositor(GetParam()));
    const Rect view = m_app.View();
    // Every pixel of the edge inside the region: alpha 128 to 254.
    std::vector<std::pair<int, int>> edge;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t a = SpriteAt(x, y) >> 24;
            if (a >= 128 && a < 255) {
                edge.emplace_back(x, y);
            }
        }
    }
    ASSERT_GT(edge.size(), 100u);
    auto expected = [&](int x, int y) {
        const std::uint32_t argb = SpriteAt(x, y);
        if (!bCompositing) {
            return m_x.AsShown(argb & 0xFFFFFF);
        }
        const std::uint32_t a = argb >> 24;
        const std::uint32_t bg = XClient::BackdropColour(view.x + x, view.y + y);
        std::uint32_t out = 0;
        for (int nShift : {0, 8, 16}) {
            const std::uint32_t c = (argb >> nShift) & 255, b = (bg >> nShift) & 255;
            out |= ((c * a + b * (255 - a) + 127) / 255) << nShift;
        }
        return out;
    };
    long long nWrong = -1;
    std::string sFirst;
    m_app.WaitWhileRunning(
        [&] {
            const auto shot = m_x.GrabScreen();
            if (!shot) {
                return false;
            }
            nWrong = 0;
            for (const auto& [x, y] : edge) {
                const std::uint32_t got = shot->At(view.x + x, view.y + y), want = expected(x, y);
                int nDiff = 0;
                for (int nShift : {0, 8, 16}) {
                    nDiff = std::max(
                        nDiff, std::abs(int((got >> nShift) & 255) - int((want >> nShift) & 255)));
                }
                // Blending rounds once in the compositor: a step of 2 at most.
                if (nDiff > (bCompositing ? 2 : 0) && nWrong++ == 0) {
                    std::ostringstream s;
                    s << "first at image (" << x << ", " << y << "), alpha "
                      << (SpriteAt(x, y) >> 24) << ": 0x" << std::hex << got << " instead of 0x"
                      << want;
                    sFirst = s.str();
                }
            }
            return nWrong == 0;
        },
        10s, 50ms);
    EXPECT_EQ(nWrong, 0) << (bCompositing ? "edge pixels not blended with the desktop"
                                          : "edge pixels not opaque")
                         << "; " << sFirst;
    // The picture of the soft edge is picom's alone: the other compositing desktops would write
    // the same file.
    if (GetParam() == Desktop::OpenboxPicom) {
        if (const auto shot = m_x.GrabScreen()) {
            EXPECT_TRUE(SavePng(*shot, {view.x, view.y, view.w, view.h},
                                ArtifactDir() / "png-soft-edge-picom.png"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, PngTest, ::testing::ValuesIn(kDesktops),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return DesktopTestName(info.param);
                         });

}  // namespace
}  // namespace e2e
