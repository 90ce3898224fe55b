// The image window: Load Bitmap, docking and sizing, painting, and the colour reports.
#include <QCursor>
#include <QPixmap>
#include <QTest>
#include <fstream>

#include "platform/gdi/message_box.h"
#include "platform/ui/window/qt_access.h"
#include "res/resource.h"
#include "support/pixel_oracle.h"
#include "support/png_writer.h"
#include "support/scratch_folder.h"
#include "ui_fixture.h"
#include "view/messages.h"

namespace {

// Four colours, each pixel of a 3 x 2 picture distinct.
const Picture kSmall = {
    {RGB(0x56, 0x34, 0x12), RGB(255, 0, 0), RGB(0, 255, 0)},
    {RGB(0, 0, 255), RGB(1, 2, 3), RGB(0xFE, 0xDC, 0xBA)},
};

}  // namespace

using LoadingBitmaps = DialogTest;

TEST_F(LoadingBitmaps, CancelledFirstDialogChangesNothing) {
    m_prompts.fileAnswers.push_back(std::nullopt);
    ClickButton(IDC_LOADBITMAP);
    ASSERT_EQ(m_prompts.fileRequests.size(), 1u);
    const FileRequest& r = m_prompts.fileRequests[0];
    EXPECT_TRUE(r.bOpen);
    EXPECT_EQ(r.sDefExt, "bmp");
    EXPECT_EQ(r.sFileName, "");
    EXPECT_EQ(r.dwFlags, 0u);
    EXPECT_EQ(r.sFilter,
              "Pictures (*.bmp *.png)|*.bmp;*.png|Bitmap Files (*.bmp)|*.bmp|PNG Files "
              "(*.png)|*.png||");
    EXPECT_EQ(r.pOwner, m_pDlg.get());
    EXPECT_EQ(m_pDlg->m_pView, nullptr);
    EXPECT_FALSE(Enabled(IDC_LOADREGION));
    EXPECT_TRUE(m_pDlg->m_sTitle.IsEmpty());
}

TEST_F(LoadingBitmaps, FirstFileMakesTheWindowDockedAtTheTopRightCorner) {
    LoadBitmap(WritePicture("logo.bmp", kSmall));
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    const CRect dlg = DialogRect(), view = ViewRect();
    EXPECT_EQ(view, CRect(dlg.right, dlg.top, dlg.right + 3, dlg.top + 2));
    EXPECT_EQ(ViewWidget()->windowTitle().toStdString(), "Bitmap View");
    EXPECT_TRUE(ViewWidget()->isVisible());
    EXPECT_EQ(m_pDlg->m_pView->GetParent(), m_pDlg.get());
    EXPECT_TRUE(Enabled(IDC_LOADREGION));
    EXPECT_FALSE(Enabled(IDC_SAVEREGION));
    EXPECT_FALSE(Enabled(IDC_CLEARREGION));
    EXPECT_EQ(m_pDlg->m_sTitle.str(), "logo");
    // One image pixel to one screen pixel.
    const QImage shot = ViewWidget()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const COLORREF c = At(kSmall, x, y);
            EXPECT_EQ(shot.pixel(x, y) & 0xFFFFFF,
                      (QRgb(GetRValue(c)) << 16) | (QRgb(GetGValue(c)) << 8) | GetBValue(c))
                << x << "," << y;
        }
    }
}

TEST_F(LoadingBitmaps, EyedropperCursorWithItsHotSpot) {
    LoadBitmap(WritePicture("a.bmp", kSmall));
    const QCursor cursor = ViewWidget()->cursor();
    EXPECT_EQ(cursor.hotSpot(), QPoint(6, 22));
    const QImage art = cursor.pixmap().toImage();
    ASSERT_EQ(art.size(), QSize(32, 32));
    // The bulb is black, rimmed in white, about columns 13 to 22 and rows 6 to 12.
    EXPECT_EQ(art.pixel(18, 9), 0xFF000000u);
    EXPECT_EQ(art.pixel(0, 0) >> 24, 0u);  // transparent around the drawing
}

TEST_F(LoadingBitmaps, FirstFileThatCannotBeOpenedAsksAndStillMakesTheWindow) {
    const std::string sMissing = Path("gone.bmp");
    // The window is made, docked and Load Region enabled before the file is read.
    bool bAsked = false;
    m_prompts.onMessage = [&](const std::string&) {
        bAsked = true;
        ASSERT_NE(m_pDlg->m_pView, nullptr);
        EXPECT_EQ(ViewRect().left, DialogRect().right);
        EXPECT_TRUE(Enabled(IDC_LOADREGION));
        EXPECT_TRUE(m_pDlg->m_sTitle.IsEmpty());
    };
    LoadBitmap(sMissing);
    m_prompts.onMessage = nullptr;
    EXPECT_TRUE(bAsked);
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(
        m_prompts.messages[0].sText,
        "DDB:CreateFromFile() ERROR: pFile == NULL\n\nsBMPFile == " + sMissing + "\n\nContinue?");
    EXPECT_EQ(m_prompts.messages[0].sCaption, "(null)");
    EXPECT_EQ(m_prompts.messages[0].nType, MB_YESNO);
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    EXPECT_EQ(ViewRect().Width(), 0);
    EXPECT_EQ(ViewRect().Height(), 0);
    EXPECT_TRUE(Enabled(IDC_LOADREGION));
    EXPECT_EQ(m_pDlg->m_sTitle.str(), "gone");
}

TEST_F(LoadingBitmaps, FileThatIsNoBitmapFailsWithoutAMessage) {
    const std::string sPath = Path("text.bmp");
    std::ofstream(sPath) << "not a picture";
    LoadBitmap(sPath);
    EXPECT_TRUE(m_prompts.messages.empty());
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    EXPECT_EQ(ViewRect().Width(), 0);
    EXPECT_TRUE(Enabled(IDC_LOADREGION));
}

TEST_F(LoadingBitmaps, SecondPictureResizesTheWindowAndKeepsItsCorner) {
    LoadBitmap(WritePicture("a.bmp", kSmall));
    // Move the window elsewhere first, as a drag would.
    m_pDlg->m_pView->SetWindowPos(nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const Picture big(5, std::vector<COLORREF>(7, RGB(9, 9, 9)));
    LoadBitmap(WritePicture("b.bmp", big));
    EXPECT_EQ(ViewRect(), CRect(40, 50, 47, 55));
    EXPECT_EQ(m_pDlg->m_sTitle.str(), "b");
}

TEST_F(LoadingBitmaps, FailedLoadAfterAGoodOneKeepsThePictureButDropsTheRegion) {
    LoadBitmap(WritePicture("a.bmp", kSmall));
    Click(ViewWindow(), ViewPoint(1, 0));  // keys a colour out: a region, both buttons on
    ASSERT_TRUE(Enabled(IDC_CLEARREGION));
    m_prompts.messageAnswers.push_back(IDYES);
    // The file is read first; the region, the buttons and the title change after it.
    bool bAsked = false;
    m_prompts.onMessage = [&](const std::string&) {
        bAsked = true;
        HRGN copy = CreateRectRgn(0, 0, 0, 0);
        EXPECT_NE(m_pDlg->m_pView->GetWindowRgn(copy), ERROR);
        EXPECT_TRUE(Enabled(IDC_CLEARREGION));
        EXPECT_EQ(m_pDlg->m_sTitle.str(), "a");
    };
    LoadBitmap(Path("missing.bmp"));
    m_prompts.onMessage = nullptr;
    EXPECT_TRUE(bAsked);
    EXPECT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(ViewRect().Width(), 3);
    EXPECT_EQ(ViewRect().Height(), 2);
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(m_pDlg->m_pView->GetWindowRgn(copy), ERROR);
    EXPECT_FALSE(Enabled(IDC_SAVEREGION));
    EXPECT_FALSE(Enabled(IDC_CLEARREGION));
    EXPECT_EQ(m_pDlg->m_sTitle.str(), "missing");
    EXPECT_EQ(ViewWidget()->grab().toImage().pixel(1, 0) & 0xFFFFFF, 0xFF0000u);  // red
}

// The typed name and what the dialog makes of it.
struct NameCase {
    const char* pszTyped;  // relative to the test folder
    const char* pszFile;   // the file that is read
    const char* pszTitle;
};

class FileNames : public DialogTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNames, DefaultExtensionAndTitle) {
    const NameCase& c = GetParam();
    WritePicture(c.pszFile, kSmall);
    LoadBitmap(Path(c.pszTyped));
    EXPECT_TRUE(m_prompts.messages.empty()) << "the file read was not " << c.pszFile;
    EXPECT_EQ(ViewRect().Width(), 3);
    EXPECT_EQ(m_pDlg->m_sTitle.str(), c.pszTitle);
}

INSTANTIATE_TEST_SUITE_P(Typed, FileNames,
                         ::testing::Values(NameCase{"logo.bmp", "logo.bmp", "logo"},
                                           NameCase{"logo", "logo.bmp", "logo"},
                                           NameCase{"a.b.bmp", "a.b.bmp", "a.b"},
                                           NameCase{"pic.dat", "pic.dat", "pic"}));

using PixelReports = DialogTest;

TEST_F(PixelReports, CornersReportTheirOwnPixels) {
    LoadBitmap(WritePicture("a.bmp", kSmall));
    Move(ViewWindow(), ViewPoint(0, 0));
    Move(ViewWindow(), ViewPoint(2, 1));
    const std::vector<COLORREF> expected = {At(kSmall, 0, 0), At(kSmall, 2, 1)};
    EXPECT_EQ(Reports(), expected);
    // The worked example: memory bytes 0x12, 0x34, 0x56 read as red 0x56, green 0x34, blue 0x12.
    EXPECT_EQ(Reports()[0], 0x00123456u);
    EXPECT_EQ(m_pDlg->m_wndColor.GetColor(), At(kSmall, 2, 1));
}

TEST_F(PixelReports, OneColourOnceAndBackAgain) {
    const COLORREF a = RGB(10, 20, 30), b = RGB(200, 100, 50);
    LoadBitmap(WritePicture("a.bmp", {{a, a, b, a}}));
    for (int x : {0, 1, 2, 1, 0, 3}) {
        Move(ViewWindow(), ViewPoint(x, 0));
    }
    EXPECT_EQ(Reports(), (std::vector<COLORREF>{a, b, a}));
}

TEST_F(PixelReports, OnePixelPicture) {
    const COLORREF c = RGB(7, 8, 9);
    LoadBitmap(WritePicture("one.bmp", {{c}}));
    EXPECT_EQ(ViewRect().Width(), 1);
    Move(ViewWindow(), ViewPoint(0, 0));
    EXPECT_EQ(Reports(), std::vector<COLORREF>{c});
}

TEST_F(PixelReports, NotResetByANewPicture) {
    const COLORREF a = RGB(10, 20, 30), b = RGB(1, 1, 1);
    LoadBitmap(WritePicture("a.bmp", {{a, b}}));
    Move(ViewWindow(), ViewPoint(0, 0));
    LoadBitmap(WritePicture("b.bmp", {{a, a}, {a, b}}));
    Move(ViewWindow(), ViewPoint(1, 0));  // the same colour as last reported: nothing
    Move(ViewWindow(), ViewPoint(1, 1));
    EXPECT_EQ(Reports(), (std::vector<COLORREF>{a, b}));
}

TEST_F(PixelReports, WithTheLeftButtonHeldEveryNewColourIsKeyedOut) {
    const COLORREF a = RGB(10, 20, 30), b = RGB(200, 100, 50), c = RGB(5, 5, 5);
    LoadBitmap(WritePicture("a.bmp", {{a, b, b, c}}));
    Move(ViewWindow(), ViewPoint(0, 0));
    Press(ViewWindow(), ViewPoint(0, 0));  // keys a out
    Move(ViewWindow(), ViewPoint(1, 0));   // b: reported, then keyed out
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(m_pDlg->m_pView->GetWindowRgn(rgn), ERROR);
    EXPECT_TRUE(RegionIs(rgn, RectList{{0, 0, 1, 1}, {3, 0, 4, 1}}));
    // Pixel 2 is b too and has just been cut away: no input reaches the window there.
    Move(ViewWindow(), ViewPoint(2, 0));
    Move(ViewWindow(), ViewPoint(3, 0));
    Release(ViewWindow(), ViewPoint(3, 0));
    EXPECT_EQ(Reports(), (std::vector<COLORREF>{a, b, c}));
    // Each new colour is reported first, so that the build keys out that colour.
    EXPECT_EQ(Sent(), (std::vector<UINT>{WM_PIXELCOLOR, WM_MAKEREGION, WM_PIXELCOLOR, WM_MAKEREGION,
                                         WM_PIXELCOLOR, WM_MAKEREGION}));
    ASSERT_NE(m_pDlg->m_pView->GetWindowRgn(rgn), ERROR);
    EXPECT_TRUE(RegionIs(rgn, RectList{{0, 0, 3, 1}}));
    EXPECT_EQ(Caption().rfind("Time: ", 0), 0u);
}

TEST_F(PixelReports, WithTheLeftButtonHeldAMoveOverTheSameColourSendsNothing) {
    const COLORREF a = RGB(10, 20, 30), b = RGB(200, 100, 50);
    LoadBitmap(WritePicture("a.bmp", {{a, a, b}}));
    Move(ViewWindow(), ViewPoint(0, 0));
    // A key colour that occurs nowhere: the build leaves every pixel to move over.
    m_pDlg->SendMessage(WM_PIXELCOLOR, RGB(1, 2, 3), 0);
    m_sent.clear();
    Press(ViewWindow(), ViewPoint(0, 0));
    Move(ViewWindow(), ViewPoint(1, 0));
    EXPECT_EQ(Sent(), std::vector<UINT>{WM_MAKEREGION});
    Move(ViewWindow(), ViewPoint(2, 0));
    Release(ViewWindow(), ViewPoint(2, 0));
    EXPECT_EQ(Sent(), (std::vector<UINT>{WM_MAKEREGION, WM_PIXELCOLOR, WM_MAKEREGION}));
}

TEST_F(PixelReports, TheLastColourIsStoredBeforeItIsReported) {
    const COLORREF a = RGB(10, 20, 30), b = RGB(200, 100, 50);
    LoadBitmap(WritePicture("a.bmp", {{a, b}}));
    Move(ViewWindow(), ViewPoint(0, 0));
    Move(ViewWindow(), ViewPoint(1, 0));
    // The dialog's handler, run inside the window's, already finds the new colour stored.
    EXPECT_EQ(m_lastAtReport, (std::vector<COLORREF>{a, b}));
}

TEST_F(PixelReports, NothingOutsideThePictureNorWhereTheRegionCutIt) {
    const COLORREF a = RGB(10, 20, 30), b = RGB(200, 100, 50);
    LoadBitmap(WritePicture("a.bmp", {{a, b}, {b, b}}));
    Move(ViewWindow(), ViewPoint(1, 0));
    Click(ViewWindow(), ViewPoint(1, 0));  // b keyed out: only pixel (0, 0) stays
    const std::string sCaption = Caption();
    // While a button is held X11 keeps reporting to the window wherever the pointer goes.
    Move(ViewWindow(), ViewPoint(0, 0));
    m_prompts.menuAnswers.push_back(0);
    Press(ViewWindow(), ViewPoint(0, 0), Qt::RightButton);
    for (QPoint p : {QPoint(-3, 0), QPoint(5, 1), QPoint(0, 9), QPoint(1, 1)}) {
        Move(ViewWindow(), ViewPoint(p.x(), p.y()));
    }
    Release(ViewWindow(), ViewPoint(1, 1), Qt::RightButton);
    // A press on a cut-away pixel reaches nothing.
    Click(ViewWindow(), ViewPoint(1, 1));
    EXPECT_EQ(Reports(), (std::vector<COLORREF>{b, a}));
    EXPECT_EQ(Caption(), sCaption);
}

TEST_F(PixelReports, RightPressSendsOnlyTheCombineMessage) {
    LoadBitmap(WritePicture("a.bmp", kSmall));
    Move(ViewWindow(), ViewPoint(1, 1));
    m_sent.clear();
    m_prompts.menuAnswers.push_back(0);
    Press(ViewWindow(), ViewPoint(1, 1), Qt::RightButton);
    EXPECT_EQ(m_prompts.menuRequests.size(), 1u);
    EXPECT_EQ(Caption(), "Maskora");
    EXPECT_EQ(Sent(), std::vector<UINT>{WM_COMBINEREGION});
}

TEST_F(PixelReports, APressSendsOnlyTheBuildAndADoubleClickSendsItTwice) {
    const COLORREF a = RGB(10, 20, 30);
    LoadBitmap(WritePicture("a.bmp", {{a, a}}));
    Move(ViewWindow(), ViewPoint(0, 0));
    // A key colour that occurs nowhere: each build leaves the whole picture to click on.
    m_pDlg->SendMessage(WM_PIXELCOLOR, RGB(1, 2, 3), 0);
    m_sent.clear();
    Click(ViewWindow(), ViewPoint(0, 0));
    EXPECT_EQ(Sent(), std::vector<UINT>{WM_MAKEREGION});
    m_sent.clear();
    DoubleClick(ViewWindow(), ViewPoint(1, 0));
    EXPECT_EQ(Sent(), (std::vector<UINT>{WM_MAKEREGION, WM_MAKEREGION}));
}

using LoadingBitmapsDeathTest = DialogTest;

TEST_F(LoadingBitmapsDeathTest, AnsweringNoEndsTheProgramAtOnceWithStatus3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            m_prompts.messageAnswers.push_back(IDNO);
            LoadBitmap(Path("gone.bmp"));
        },
        ::testing::ExitedWithCode(3), "");
}

// A PNG goes the way of a BMP: its transparent pixels show the key colour, one click on them
// leaves the other pixels' shape, and a broken PNG afterwards keeps the picture, asking nothing.
TEST_F(LoadingBitmaps, APngLoadsLikeABitmapAndAClickOnATransparentPixelKeepsTheOthers) {
    PngFile png;
    png.nWidth = 3;
    png.nHeight = 2;
    png.samples =
        RgbaSamples({0x00000000, 0xFFFF0000, 0x80112233, 0x7F00FF00, 0xFF0000FF, 0x00FFFFFF});
    const std::vector<std::uint8_t> bytes = WritePng(png);
    const std::string sFile = Path("sprite.png");
    WriteAll(sFile, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    LoadBitmap(sFile);
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    EXPECT_EQ(ViewRect().Width(), 3);
    EXPECT_EQ(ViewRect().Height(), 2);
    EXPECT_EQ(m_pDlg->m_sTitle.str(), "sprite");
    const QImage shot = ViewWidget()->grab().toImage();
    const QRgb kShown[2][3] = {{0xFF00FF, 0xFF0000, 0x112233}, {0xFF00FF, 0x0000FF, 0xFF00FF}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(shot.pixel(x, y) & 0xFFFFFF, kShown[y][x]) << x << "," << y;
        }
    }

    Click(ViewWindow(), ViewPoint(0, 0));
    HRGN hRgn = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(m_pDlg->m_pView->GetWindowRgn(hRgn), ERROR);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(PtInRegion(hRgn, x, y) != FALSE, kShown[y][x] != 0xFF00FF) << x << "," << y;
        }
    }
    EXPECT_TRUE(Enabled(IDC_SAVEREGION));

    const std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + 40);
    WriteAll(Path("broken.png"), cut);
    LoadBitmap(Path("broken.png"));
    EXPECT_TRUE(m_prompts.messages.empty());
    EXPECT_EQ(ViewRect().Width(), 3);
    EXPECT_EQ(ViewWidget()->grab().toImage().pixel(1, 0) & 0xFFFFFF, 0xFF0000u);
}
