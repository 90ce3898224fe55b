// Making, clearing, combining, saving and loading the image window's region.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCursor>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/gdi/message_box.h"
#include "region/region_file.h"
#include "res/resource.h"
#include "support/pixel_oracle.h"
#include "ui_fixture.h"
#include "view/messages.h"

namespace {

// In the picture below A covers five of the twelve pixels, B four and C three, so the regions
// keyed on the three colours differ in size as well as in shape.
const COLORREF A = RGB(200, 10, 10), B = RGB(10, 200, 10), C = RGB(10, 10, 200);
const COLORREF kAbsent = RGB(1, 2, 3);
const Picture kPicture = {
    {A, A, B, C},
    {B, A, C, C},
    {A, B, B, A},
};

// The pixels of the picture whose colour is not the key, one rectangle each.
RectList NotKey(const Picture& p, COLORREF crKey) {
    // Rectangles are half-open, as GDI has them: pixel (2, 0) becomes {2, 0, 3, 1}. Neighbours are
    // not joined, so keying out C gives nine rectangles.
    RectList rects;
    for (int y = 0; y < int(p.size()); ++y) {
        for (int x = 0; x < int(p[0].size()); ++x) {
            if (At(p, x, y) != crKey) {
                rects.push_back(RECT{x, y, x + 1, y + 1});
            }
        }
    }
    return rects;
}

// A file that cannot be opened reads as an empty vector, so callers check the size before they
// index into the bytes.
std::vector<unsigned char> ReadAll(const std::string& sPath) {
    std::ifstream in(sPath, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Starts each test with the 4 x 3 picture loaded and an image window without a region. The aliases
// further down give the same fixture other suite names, which also go into the name of the test's
// folder.
class RegionTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // This load uses up the first file request, so requests made by a test body begin at index
        // 1.
        LoadBitmap(WritePicture("picture.bmp", kPicture));
        ASSERT_NE(m_pDlg->m_pView, nullptr);
    }
    // The first pixel of a colour, in image coordinates.
    QPoint Find(COLORREF c) const {
        // The search runs row by row: A is found at (0, 0), B at (2, 0) and C at (3, 0).
        for (int y = 0; y < int(kPicture.size()); ++y) {
            for (int x = 0; x < int(kPicture[0].size()); ++x) {
                if (At(kPicture, x, y) == c) {
                    return QPoint(x, y);
                }
            }
        }
        // A colour the picture lacks, such as kAbsent, has no point to aim at. Tests send it to
        // the dialog as a message instead.
        return QPoint(-1, -1);
    }
    // Points at a pixel of that colour (the swatch takes it) and, if asked, clicks it.
    void PointAt(COLORREF c) { Move(ViewWindow(), ViewPoint(Find(c).x(), Find(c).y())); }
    // The move goes first so that the swatch holds the colour when the press asks for the region.
    // The point comes from the full picture, whatever region is set, so it may lie on a pixel that
    // an earlier region has cut away.
    void KeyOut(COLORREF c) {
        PointAt(c);
        Click(ViewWindow(), ViewPoint(Find(c).x(), Find(c).y()));
    }
    // A copy of the window's region; null when it has none.
    HRGN Current() const {
        // GetWindowRgn copies into a region that must exist already, hence the empty one made
        // here. It reports ERROR for a window without a region, while an empty region is a valid
        // result.
        HRGN h = CreateRectRgn(0, 0, 0, 0);
        if (m_pDlg->m_pView->GetWindowRgn(h) == ERROR) {
            DeleteObject(h);
        }
        return h;
    }
    // Goes through the real mouse path, and the menu opens while the event is being handled, so
    // the answer has to be queued before this call.
    void RightPress(QPoint image = QPoint(0, 0)) {
        Press(ViewWindow(), ViewPoint(image.x(), image.y()), Qt::RightButton);
        Release(ViewWindow(), ViewPoint(image.x(), image.y()), Qt::RightButton);
    }
    // Sends the request straight to the dialog, so it works wherever the pointer is and whatever
    // part of the window is cut away. A command of 0 stands for a dismissed menu.
    void Combine(UINT nCmd) {
        m_prompts.menuAnswers.push_back(nCmd);
        m_pDlg->SendMessage(WM_COMBINEREGION, 0, 0);
    }
};

using MakeRegion = RegionTest;

TEST_F(MakeRegion, WithoutAnImageWindowNothingHappens) {
    // The fixture's own dialog already has an image window, so a second one without any is made
    // here.
    CMaskoraDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.SendMessage(WM_MAKEREGION, 0, 0);
    CString s;
    dlg.GetWindowText(s);
    EXPECT_EQ(s.str(), "Maskora");
    EXPECT_FALSE(dlg.GetDlgItem(IDC_SAVEREGION)->IsWindowEnabled());
    dlg.DestroyWindow();
}

TEST_F(MakeRegion, ClickKeysOutTheColourUnderThePointer) {
    KeyOut(B);
    HRGN rgn = Current();
    ASSERT_TRUE(rgn);
    EXPECT_TRUE(RegionIs(rgn, NotKey(kPicture, B)));
    EXPECT_TRUE(Enabled(IDC_SAVEREGION));
    EXPECT_TRUE(Enabled(IDC_CLEARREGION));
    const std::string s = Caption();
    ASSERT_EQ(s.rfind("Time: ", 0), 0u) << s;
    // The prefix "Time: " is six characters long. From index 6 on there may be digits alone, and
    // the size check below asks for at least one.
    EXPECT_EQ(s.find_first_not_of("0123456789", 6), std::string::npos) << s;
    EXPECT_GT(s.size(), 6u);
}

TEST_F(MakeRegion, TheCaptionIsSetBeforeTheRegionIsApplied) {
    PointAt(B);
    int nCaptions = 0;
    // The hook runs before the dialog handles the message, so it sees the state at the moment the
    // caption is being set: no region yet, and Save still disabled.
    m_onMessage = [&](UINT nMsg) {
        if (nMsg != WM_SETTEXT) {
            return;
        }
        ++nCaptions;
        EXPECT_FALSE(Current()) << "the region came before the caption";
        EXPECT_FALSE(Enabled(IDC_SAVEREGION));
    };
    Click(ViewWindow(), ViewPoint(Find(B).x(), Find(B).y()));
    // The hook refers to the local counter, so it is taken out while that counter still exists.
    m_onMessage = nullptr;
    EXPECT_EQ(nCaptions, 1);
    EXPECT_TRUE(RegionIs(Current(), NotKey(kPicture, B)));
}

TEST_F(MakeRegion, APressBeforeAnyReportKeysOutBlack) {
    // Black lies on one diagonal, so the region expected is the two pixels (1, 0) and (0, 1).
    const Picture p = {{RGB(0, 0, 0), A}, {A, RGB(0, 0, 0)}};
    LoadBitmap(WritePicture("black.bmp", p));
    m_pDlg->SendMessage(WM_MAKEREGION, 0, 0);  // a press with no move before it
    // No colour was reported for this picture, so the black key is the dialog's starting colour
    // and not one read from a pixel.
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(RegionIs(Current(), NotKey(p, RGB(0, 0, 0))));
}

TEST_F(MakeRegion, AllKeyGivesAnEmptyRegionAndClearBringsTheWindowBack) {
    const Picture p(2, std::vector<COLORREF>(3, C));
    LoadBitmap(WritePicture("flat.bmp", p));
    PointAt(C);
    // If the move has left another colour in the swatch, the report is sent by hand, so the click
    // keys out C in either case.
    if (m_pDlg->m_wndColor.GetColor() != C) {
        m_pDlg->SendMessage(WM_PIXELCOLOR, C, 0);
    }
    Click(ViewWindow(), ViewPoint(1, 1));
    HRGN rgn = Current();
    ASSERT_TRUE(rgn);  // empty, not none
    EXPECT_TRUE(GetRegionRects(rgn).empty());
    EXPECT_TRUE(Enabled(IDC_CLEARREGION));
    // The window takes no input anywhere now.
    m_reports.clear();
    m_prompts.menuAnswers.push_back(0);  // would be asked if a right press got through
    Click(ViewWindow(), ViewPoint(2, 0), Qt::RightButton);
    EXPECT_TRUE(m_prompts.menuRequests.empty());
    // The answer was not used, and it must not wait in the queue for a later menu.
    m_prompts.menuAnswers.clear();

    // The button belongs to the dialog's window, so it can still be clicked while the image window
    // takes no input.
    ClickButton(IDC_CLEARREGION);
    EXPECT_FALSE(Current());
    EXPECT_FALSE(Enabled(IDC_SAVEREGION));
    EXPECT_FALSE(Enabled(IDC_CLEARREGION));
}

TEST_F(MakeRegion, NoKeyPixelGivesTheWholeRectangle) {
    // No pixel has this colour, so nothing is cut. The window still gets a region, the full {0, 0,
    // 4, 3}, and that is enough to enable Save.
    m_pDlg->SendMessage(WM_PIXELCOLOR, kAbsent, 0);
    m_pDlg->SendMessage(WM_MAKEREGION, 0, 0);
    EXPECT_TRUE(RegionIs(Current(), RectList{{0, 0, 4, 3}}));
    EXPECT_TRUE(Enabled(IDC_SAVEREGION));
}

TEST_F(MakeRegion, ClearKeepsTheCaptionAndTheColour) {
    KeyOut(A);
    const std::string sCaption = Caption();
    ClickButton(IDC_CLEARREGION);
    EXPECT_EQ(Caption(), sCaption);
    EXPECT_EQ(m_pDlg->m_wndColor.GetColor(), A);
    // A click after Clear builds from the current colour again.
    Click(ViewWindow(), ViewPoint(Find(B).x(), Find(B).y()));
    EXPECT_TRUE(RegionIs(Current(), NotKey(kPicture, B)));
}

TEST_F(MakeRegion, SecondBuildForTheSameColourAppliesTheSameRegion) {
    KeyOut(C);
    HRGN first = Current();
    // The pixel under the pointer is cut away now; a press elsewhere without a new colour
    // reaches the dialog as this message.
    m_pDlg->SendMessage(WM_MAKEREGION, 0, 0);
    // Current returns a copy, so the first region is still there to compare with after the second
    // has been applied.
    HRGN second = Current();
    ASSERT_TRUE(second);
    EXPECT_TRUE(EqualRgn(first, second));
    EXPECT_TRUE(RegionIs(second, NotKey(kPicture, C)));
    EXPECT_EQ(Caption().rfind("Time: ", 0), 0u);
}

using CombineMenu = RegionTest;

TEST_F(CombineMenu, WithoutARegionOnlyCancelCanBeChosen) {
    // ScriptedPrompts fails a test that picks a grayed command, and the entries under a grayed
    // popup count as grayed, so dismissal is the answer here.
    m_prompts.menuAnswers.push_back(0);
    RightPress();
    ASSERT_EQ(m_prompts.menuRequests.size(), 1u);
    const auto& e = m_prompts.menuRequests[0].entries;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].sText, "&Combine");
    EXPECT_TRUE(e[0].bGrayed);
    ASSERT_EQ(e[0].popup.size(), 4u);
    const std::pair<const char*, UINT> sub[] = {{"&And", ID_COMBINE_AND},
                                                {"&Or", ID_COMBINE_OR},
                                                {"&Xor", ID_COMBINE_XOR},
                                                {"&Not", ID_COMBINE_NOT}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(e[0].popup[i].sText, sub[i].first);
        EXPECT_EQ(e[0].popup[i].nID, sub[i].second);
    }
    EXPECT_TRUE(e[1].bSeparator);
    EXPECT_TRUE(e[1].bGrayed);
    EXPECT_EQ(e[2].sText, "Cancel");
    EXPECT_EQ(e[2].nID, ID_COMBINE_CANCEL);
    EXPECT_FALSE(e[2].bGrayed);
    EXPECT_EQ(m_prompts.menuRequests[0].pOwner, m_pDlg.get());
    // Opened by a right press, it chooses with the left button alone.
    EXPECT_EQ(m_prompts.menuRequests[0].nButtons, TPM_LEFTBUTTON);
    EXPECT_FALSE(Current());
    EXPECT_FALSE(Enabled(IDC_SAVEREGION));
}

TEST_F(CombineMenu, OpensFivePixelsLeftOfThePointer) {
    // The message carries no position, so the menu is placed from the cursor: 400 - 5 = 395
    // across, and 300 down unchanged.
    QCursor::setPos(400, 300);
    m_prompts.menuAnswers.push_back(0);
    m_pDlg->SendMessage(WM_COMBINEREGION, 0, 0);
    ASSERT_EQ(m_prompts.menuRequests.size(), 1u);
    EXPECT_EQ(m_prompts.menuRequests[0].pt, (POINT{395, 300}));
}

TEST_F(CombineMenu, IsLoadedAfreshOnEveryPress) {
    // The first menu opens with no region and the second after one was made. The gray state of the
    // entries must follow the region at the time of opening, not the state the last menu was left
    // in.
    Combine(0);
    KeyOut(A);
    Combine(0);
    ASSERT_EQ(m_prompts.menuRequests.size(), 2u);
    EXPECT_TRUE(m_prompts.menuRequests[0].entries[0].bGrayed);
    EXPECT_FALSE(m_prompts.menuRequests[1].entries[0].bGrayed);
    EXPECT_FALSE(m_prompts.menuRequests[1].entries[1].bGrayed);
}

TEST_F(CombineMenu, CancelOrDismissalChangesNothing) {
    KeyOut(A);
    HRGN before = Current();
    const std::string sCaption = Caption();
    // The swatch moves on to B so that a combine done by mistake would show. With A still there,
    // And and Or would give back the same region and hide it.
    PointAt(B);
    // The Cancel entry returns its own command and a dismissed menu returns 0, and neither may
    // touch the region or the caption.
    for (UINT nCmd : {UINT(ID_COMBINE_CANCEL), 0u}) {
        Combine(nCmd);
        EXPECT_TRUE(EqualRgn(Current(), before)) << nCmd;
        EXPECT_EQ(Caption(), sCaption);
    }
}

TEST_F(CombineMenu, TheKeyColourIsReadOnceACommandIsChosen) {
    KeyOut(C);
    PointAt(A);
    // The colour changes while the menu is showing: the fresh region is built for the new one.
    m_prompts.onMenu = [&] { m_pDlg->SendMessage(WM_PIXELCOLOR, B, 0); };
    Combine(ID_COMBINE_AND);
    m_prompts.onMenu = nullptr;
    EXPECT_TRUE(RegionIs(Current(), {NotKey(kPicture, C), NotKey(kPicture, B)},
                         [](const std::vector<bool>& in) { return in[0] && in[1]; }));
}

TEST_F(CombineMenu, NoImageWindowShowsNoMenu) {
    CMaskoraDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.SendMessage(WM_COMBINEREGION, 0, 0);
    // The prompts are installed for the whole process, so a menu opened by this second dialog
    // would be recorded here too.
    EXPECT_TRUE(m_prompts.menuRequests.empty());
    dlg.DestroyWindow();
}

// current: the region keyed from the first colour; fresh: the second colour's.
struct CombineCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits.
    const char* pszName;
    UINT nCmd;
    COLORREF crFirst;
    COLORREF crSecond;
    // Decides pixel by pixel whether the result holds it, given whether the current and the fresh
    // region do.
    bool (*rule)(bool current, bool fresh);
};

class Combining : public RegionTest, public ::testing::WithParamInterface<CombineCase> {};

TEST_P(Combining, MatchesThePixelSetOracle) {
    const CombineCase& c = GetParam();
    KeyOut(c.crFirst);
    const RectList current = NotKey(kPicture, c.crFirst);
    // There is no pixel to point at for this colour, so the report is sent directly.
    if (c.crSecond == kAbsent) {
        m_pDlg->SendMessage(WM_PIXELCOLOR, kAbsent, 0);
    } else {
        PointAt(c.crSecond);
    }
    // Where both colours are the same, the swatch already holds the colour from the first click,
    // so this holds even if the cut-away pixel takes no move.
    ASSERT_EQ(m_pDlg->m_wndColor.GetColor(), c.crSecond);
    Combine(c.nCmd);
    HRGN rgn = Current();
    ASSERT_TRUE(rgn);
    const RectList fresh = NotKey(kPicture, c.crSecond);
    // The oracle passes the rule one flag per list, in the order given: first the current region,
    // then the fresh one.
    EXPECT_TRUE(RegionIs(rgn, {current, fresh},
                         [&](const std::vector<bool>& in) { return c.rule(in[0], in[1]); }));
    EXPECT_TRUE(Enabled(IDC_SAVEREGION));
    EXPECT_TRUE(Enabled(IDC_CLEARREGION));
}

namespace {
bool And(bool a, bool b) {
    return a && b;
}
bool Or(bool a, bool b) {
    return a || b;
}
bool Xor(bool a, bool b) {
    return a != b;
}
// The order of the operands matters: the fresh region is taken out of the current one, not the
// other way round.
bool Not(bool a, bool b) {
    return a && !b;
}
}  // namespace

// With C then B, the current region has nine pixels and the fresh one eight. And leaves the five A
// pixels, Or gives all twelve, Xor the seven that are B or C, and Not the four that are B. With
// kAbsent, Or gives all twelve, And keeps the current seven and Not leaves none.
INSTANTIATE_TEST_SUITE_P(
    Modes, Combining,
    ::testing::Values(CombineCase{"And", ID_COMBINE_AND, C, B, And},
                      CombineCase{"Or", ID_COMBINE_OR, C, B, Or},
                      CombineCase{"Xor", ID_COMBINE_XOR, C, B, Xor},
                      CombineCase{"Not", ID_COMBINE_NOT, C, B, Not},
                      // The colour the region was made from: And, Or keep it; Xor, Not empty it.
                      CombineCase{"AndSame", ID_COMBINE_AND, A, A, And},
                      CombineCase{"OrSame", ID_COMBINE_OR, A, A, Or},
                      CombineCase{"XorSame", ID_COMBINE_XOR, A, A, Xor},
                      CombineCase{"NotSame", ID_COMBINE_NOT, A, A, Not},
                      // A colour that occurs nowhere: fresh is the whole picture.
                      CombineCase{"OrAbsent", ID_COMBINE_OR, A, kAbsent, Or},
                      CombineCase{"AndAbsent", ID_COMBINE_AND, A, kAbsent, And},
                      CombineCase{"NotAbsent", ID_COMBINE_NOT, A, kAbsent, Not}),
    [](const auto& info) { return std::string(info.param.pszName); });

// An image window whose first load failed holds no image: the fresh region is empty.
class CombineWithoutImage : public DialogTest,
                            public ::testing::WithParamInterface<std::pair<UINT, bool>> {};

TEST_P(CombineWithoutImage, AndEmptiesTheRegionTheOthersKeepIt) {
    // The file was not written, so the load fails, but the image window is there afterwards and
    // can carry a region.
    LoadBitmap(Path("nothing.bmp"));
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    // With no image there is no pixel to click, so a region of 3 x 2 is set directly.
    m_pDlg->SetRegion(CreateRectRgn(0, 0, 3, 2));
    m_prompts.menuAnswers.push_back(GetParam().first);
    m_pDlg->SendMessage(WM_COMBINEREGION, 0, 0);
    HRGN h = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(m_pDlg->m_pView->GetWindowRgn(h), ERROR);
    // The second value of the parameter says whether the result is empty. Against an empty fresh
    // region, And removes everything, while Or, Xor and Not leave {0, 0, 3, 2} as it was.
    EXPECT_TRUE(GetParam().second ? RegionIs(h, RectList{}) : RegionIs(h, RectList{{0, 0, 3, 2}}));
}

INSTANTIATE_TEST_SUITE_P(Modes, CombineWithoutImage,
                         ::testing::Values(std::pair{UINT(ID_COMBINE_AND), true},
                                           std::pair{UINT(ID_COMBINE_OR), false},
                                           std::pair{UINT(ID_COMBINE_XOR), false},
                                           std::pair{UINT(ID_COMBINE_NOT), false}));

using RegionFiles = RegionTest;

TEST_F(RegionFiles, LoadOfAMissingFileRemovesTheRegionSilently) {
    KeyOut(A);
    m_prompts.fileAnswers.push_back(Path("none.rgn"));
    ClickButton(IDC_LOADREGION);
    // The first request is the bitmap that SetUp loaded, so the region dialog is the second.
    ASSERT_EQ(m_prompts.fileRequests.size(), 2u);
    const FileRequest& r = m_prompts.fileRequests[1];
    EXPECT_TRUE(r.bOpen);
    EXPECT_EQ(r.sDefExt, "rgn");
    EXPECT_EQ(r.sFileName, "");
    EXPECT_EQ(r.dwFlags, 0u);
    EXPECT_EQ(r.sFilter, "Region Data Files (*.rgn)|*.rgn||");
    EXPECT_FALSE(Current());
    EXPECT_TRUE(Enabled(IDC_SAVEREGION));
    EXPECT_TRUE(Enabled(IDC_CLEARREGION));
    EXPECT_TRUE(m_prompts.messages.empty());

    // Saving now writes the record of an empty region: the header alone, no rectangles.
    m_prompts.fileAnswers.push_back(Path("empty.rgn"));
    ClickButton(IDC_SAVEREGION);
    const std::vector<unsigned char> bytes = ReadAll(Path("empty.rgn"));
    // The bytes are indexed below, so a missing or short file has to stop the test here.
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes[0], 32);  // dwSize
    EXPECT_EQ(bytes[4], 1);   // iType
    // The count is the four bytes from offset 8, and all must be zero for a record without
    // rectangles.
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(bytes[std::size_t(i)], 0) << "nCount";
    }
    EXPECT_TRUE(m_prompts.messages.empty());
}

TEST_F(RegionFiles, SaveProposesTheBitmapTitleAndLoadRestoresTheShape) {
    KeyOut(B);
    HRGN saved = Current();
    m_prompts.fileAnswers.push_back(Path("shape"));  // typed without extension
    ClickButton(IDC_SAVEREGION);
    const FileRequest& r = m_prompts.fileRequests.back();
    EXPECT_FALSE(r.bOpen);
    EXPECT_EQ(r.sDefExt, "rgn");
    EXPECT_EQ(r.sFileName, "picture");
    EXPECT_EQ(r.dwFlags, 0u);
    EXPECT_EQ(r.sFilter, "Region Data Files (*.rgn)|*.rgn||");
    // A header of 32 bytes is followed by 16 for each rectangle. With the runs in each row joined,
    // this shape has five, which makes 32 + 80 = 112 bytes. Finding the file under this name also
    // shows that the default extension was added.
    EXPECT_EQ(ReadAll(Path("shape.rgn")).size(), 32u + 16u * GetRegionRects(saved).size());
    EXPECT_TRUE(EqualRgn(Current(), saved));  // a save changes nothing

    // The region is cleared first, so the matching shape afterwards can come from the file alone.
    ClickButton(IDC_CLEARREGION);
    m_prompts.fileAnswers.push_back(Path("shape.rgn"));
    ClickButton(IDC_LOADREGION);
    HRGN loaded = Current();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(EqualRgn(loaded, saved));
    EXPECT_TRUE(Enabled(IDC_CLEARREGION));
}

TEST_F(RegionFiles, AnExistingFileIsReplacedWithoutAQuestion) {
    // The old file is longer than the new record, which takes 80 bytes for three joined runs, so
    // leftovers would show in a file not cut to size.
    std::ofstream(Path("old.rgn")) << std::string(100, 'x');
    KeyOut(C);
    m_prompts.fileAnswers.push_back(Path("old.rgn"));
    ClickButton(IDC_SAVEREGION);
    EXPECT_TRUE(m_prompts.messages.empty());
    // Read directly and not through the Load button, so that the window keeps its own region for
    // the comparison.
    HRGN fromFile = LoadRegionFile(Path("old.rgn"));
    EXPECT_TRUE(EqualRgn(fromFile, Current()));
}

TEST_F(RegionFiles, AFailedSaveSaysSoAndKeepsTheRegion) {
    KeyOut(C);
    HRGN before = Current();
    const std::string sPath = Path("no/such/folder/x.rgn");
    m_prompts.fileAnswers.push_back(sPath);
    ClickButton(IDC_SAVEREGION);
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    const auto& m = m_prompts.messages[0];
    EXPECT_NE(m.sText.find(sPath), std::string::npos) << m.sText;
    EXPECT_NE(m.sText.find("could not be saved"), std::string::npos) << m.sText;
    EXPECT_NE(m.sText.find(std::strerror(ENOENT)), std::string::npos) << m.sText;
    EXPECT_EQ(m.nType, MB_OK);
    EXPECT_TRUE(EqualRgn(Current(), before));
    EXPECT_FALSE(std::filesystem::exists(sPath));
}

// Where the folder takes no new file the save cuts the file and writes it in place; a write
// cut short there (the file-size limit here) has lost the old contents, and the message says
// so with the system's reason. Root takes the nobody account for the save, since permission
// bits do not stop root.
TEST_F(RegionFiles, AShortSaveInPlaceSaysTheOldContentsAreLost) {
    KeyOut(A);
    HRGN before = Current();
    // More than 48 bytes means more than one rectangle after the header, so the limit of 40 below
    // is sure to cut the record short.
    ASSERT_GT(GetRegionData(before, 0, nullptr), 48u);
    const std::filesystem::path folder = m_dir / "read-only";
    const std::filesystem::path file = folder / "shape.rgn";
    std::filesystem::create_directory(folder);
    std::ofstream(file) << std::string(500, 'x');
    // The nobody account must be able to pass through the test's folder and write to the file,
    // while the inner folder refuses new entries.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    const bool bRoot = ::geteuid() == 0;
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group.
    if (bRoot && (::setegid(65534) != 0 || ::seteuid(65534) != 0)) {
        ::setegid(0);
        ::chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "the nobody account cannot be taken here";
    }
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit lim = saved;
    // The cut falls 8 bytes into the first rectangle, after the 32 of the header. Lowering the
    // soft limit alone lets it be raised again without privileges.
    lim.rlim_cur = 40;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with EFBIG, the reason looked for below.
    auto* pOldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &lim);
    m_prompts.fileAnswers.push_back(file.string());
    ClickButton(IDC_SAVEREGION);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, pOldHandler);
    if (bRoot) {
        // The user comes back first, since setting the group back needs root again.
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_EQ(::setegid(0), 0);
    }
    ::chmod(folder.c_str(), 0755);

    // The 500 old bytes are gone and the new record stops at the limit, which shows the file was
    // cut and rewritten in place.
    EXPECT_EQ(std::filesystem::file_size(file), 40u) << "the save was not written in place";
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    const auto& m = m_prompts.messages[0];
    EXPECT_NE(m.sText.find("could not be saved"), std::string::npos) << m.sText;
    EXPECT_NE(m.sText.find(file.string()), std::string::npos) << m.sText;
    EXPECT_NE(m.sText.find(std::strerror(EFBIG)), std::string::npos) << m.sText;
    EXPECT_NE(m.sText.find("old contents are lost"), std::string::npos) << m.sText;
    EXPECT_TRUE(EqualRgn(Current(), before));

    // A failure that leaves the old file says nothing of lost contents.
    m_prompts.messages.clear();
    m_prompts.fileAnswers.push_back(Path("no/such/folder/x.rgn"));
    ClickButton(IDC_SAVEREGION);
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].sText.find("old contents"), std::string::npos);
}

TEST_F(RegionFiles, CancelledDialogsChangeNothing) {
    KeyOut(C);
    HRGN before = Current();
    // An answer without a path is a cancelled dialog.
    m_prompts.fileAnswers.push_back(std::nullopt);
    ClickButton(IDC_LOADREGION);
    m_prompts.fileAnswers.push_back(std::nullopt);
    ClickButton(IDC_SAVEREGION);
    EXPECT_TRUE(EqualRgn(Current(), before));
    // The test's folder starts out with the bitmap alone, so a file with this extension could come
    // only from the cancelled save.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        EXPECT_NE(entry.path().extension(), ".rgn") << entry.path();
    }
}
