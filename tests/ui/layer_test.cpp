// The window layer on its own: message tables, sends, window regions, X11 shape chunks, menus,
// file dialog names, text formatting and the resources.
#include <QWidget>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gdi/message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/ask/dialog.h"
#include "platform/ui/ask/file_dialog.h"
#include "platform/ui/ask/menu.h"
#include "platform/ui/display/x11/x11_shape.h"
#include "platform/ui/resources/resource_types.h"
#include "platform/ui/window/qt_access.h"
#include "res/resource.h"
#include "res/resources.h"
#include "support/pixel_oracle.h"
#include "ui_fixture.h"

namespace {

// A popup whose table answers two private messages, one of them by running out of memory.
class Probe : public CWnd {
public:
    std::vector<std::string> calls;
    LRESULT OnFirst(WPARAM w, LPARAM l) {
        calls.push_back("first " + std::to_string(w) + " " + std::to_string(l));
        return LRESULT(w + 1);
    }
    LRESULT OnExhaust(WPARAM, LPARAM) {
        calls.push_back("exhaust");
        throw std::bad_alloc();
    }
    void OnLButtonDown(UINT, CPoint pt) {
        calls.push_back("down " + std::to_string(pt.x) + "," + std::to_string(pt.y));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Probe, CWnd)
ON_MESSAGE(WM_USER + 1, OnFirst)
ON_MESSAGE(WM_USER + 2, OnExhaust)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// A class derived once more: its own entry comes before the base's.
class DerivedProbe : public Probe {
public:
    LRESULT OnFirstAgain(WPARAM, LPARAM) {
        calls.push_back("derived");
        return 42;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedProbe, Probe)
ON_MESSAGE(WM_USER + 1, OnFirstAgain)
END_MESSAGE_MAP()

void MakePopup(CWnd& w, int cx, int cy) {
    const char* pszClass = AfxRegisterWndClass(0);
    ASSERT_TRUE(
        w.CreateEx(0, pszClass, "Probe", WS_POPUP | WS_VISIBLE, 10, 20, cx, cy, nullptr, 0));
}

}  // namespace

using Messages = UiTest;

TEST_F(Messages, TablesAreSearchedFromTheMostDerivedClassAndSendsAreSynchronous) {
    Probe probe;
    MakePopup(probe, 5, 5);
    EXPECT_EQ(probe.SendMessage(WM_USER + 1, 7, 9), 8);
    EXPECT_EQ(probe.calls, std::vector<std::string>{"first 7 9"});
    // A message no table holds goes to the default processing: nothing here, result 0.
    EXPECT_EQ(probe.SendMessage(WM_USER + 3, 1, 1), 0);

    DerivedProbe derived;
    MakePopup(derived, 5, 5);
    EXPECT_EQ(derived.SendMessage(WM_USER + 1, 7, 9), 42);
    derived.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(-3, -20));
    EXPECT_EQ(derived.calls, (std::vector<std::string>{"derived", "down -3,-20"}));
}

TEST_F(Messages, MemoryExhaustionInAHandlerIsReportedAndTheMessageAbandoned) {
    Probe probe;
    MakePopup(probe, 5, 5);
    EXPECT_EQ(probe.SendMessage(WM_USER + 2, 0, 0), 0);
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].sText, "Out of memory.");
    EXPECT_EQ(m_prompts.messages[0].nType, MB_OK);
    // The window goes on working.
    EXPECT_EQ(probe.SendMessage(WM_USER + 1, 1, 0), 2);
}

TEST_F(Messages, ADestroyedWindowTakesNoMessages) {
    Probe probe;
    MakePopup(probe, 5, 5);
    probe.DestroyWindow();
    EXPECT_EQ(probe.m_hWnd, nullptr);
    EXPECT_EQ(probe.SendMessage(WM_USER + 1, 1, 0), 0);
    EXPECT_TRUE(probe.calls.empty());
}

using WindowRegions = UiTest;

TEST_F(WindowRegions, TheWindowOwnsItsRegionAndGivesOutCopies) {
    CWnd wnd;
    MakePopup(wnd, 8, 6);
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(wnd.GetWindowRgn(copy), ERROR);
    wnd.SetWindowRgn(CreateRectRgn(1, 1, 4, 3), TRUE);
    EXPECT_NE(wnd.GetWindowRgn(copy), ERROR);
    EXPECT_TRUE(RegionIs(copy, RectList{{1, 1, 4, 3}}));
    // Changing the copy leaves the window's region alone.
    CombineRgn(copy, copy, CreateRectRgn(0, 0, 8, 6), RGN_OR);
    HRGN again = CreateRectRgn(0, 0, 0, 0);
    wnd.GetWindowRgn(again);
    EXPECT_TRUE(RegionIs(again, RectList{{1, 1, 4, 3}}));
    wnd.SetWindowRgn(nullptr, TRUE);
    EXPECT_EQ(wnd.GetWindowRgn(again), ERROR);
}

TEST_F(WindowRegions, InputOutsideTheRegionReachesNothing) {
    Probe probe;
    MakePopup(probe, 8, 6);
    probe.SetWindowRgn(CreateRectRgn(2, 2, 4, 4), TRUE);
    auto hit = [&](int x, int y) {
        return UINT(probe.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(10 + x, 20 + y)));
    };
    EXPECT_EQ(hit(2, 2), HTCLIENT);
    EXPECT_EQ(hit(3, 3), HTCLIENT);
    EXPECT_EQ(hit(4, 3), HTNOWHERE);
    EXPECT_EQ(hit(0, 0), HTNOWHERE);
    EXPECT_EQ(hit(20, 2), HTNOWHERE);
}

TEST(ShapeChunks, SplitInOrderWithinTheLimit) {
    std::vector<RECT> rects;
    for (LONG y = 0; y < 5000; ++y) {
        rects.push_back(RECT{0, y, 3, y + 1});
    }
    std::vector<std::size_t> sizes;
    std::vector<bool> firsts;
    LONG nextY = 0;
    const std::size_t n =
        ForEachShapeChunk(rects, 2048, [&](auto chunk, bool bFirst, bool bBanded) {
            sizes.push_back(chunk.size());
            firsts.push_back(bFirst);
            EXPECT_TRUE(bBanded);
            for (const ShapeRect& r : chunk) {
                EXPECT_EQ(r.y, nextY++);
                EXPECT_EQ(r.x, 0);
                EXPECT_EQ(r.width, 3);
                EXPECT_EQ(r.height, 1);
            }
        });
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2048, 2048, 904}));
    EXPECT_EQ(firsts, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(ForEachShapeChunk({}, 10, [](auto, bool, bool) { ADD_FAILURE(); }), 0u);
}

TEST(ShapeChunks, CoordinatesBeyondSixteenBitsAreClipped) {
    const std::vector<RECT> rects = {{-100000, 5, 100000, 6}, {40000, 0, 50000, 1}, {1, 1, 2, 2}};
    std::vector<ShapeRect> got;
    bool bAllBanded = true;
    ForEachShapeChunk(rects, 100, [&](auto chunk, bool, bool bBanded) {
        got.assign(chunk.begin(), chunk.end());
        bAllBanded = bAllBanded && bBanded;
    });
    ASSERT_EQ(got.size(), 2u);  // the second lies wholly beyond 32767
    EXPECT_EQ(got[0].x, -32768);
    EXPECT_EQ(got[0].width, 65535);
    EXPECT_EQ(got[1].x, 1);
    EXPECT_FALSE(bAllBanded);
}

TEST(ShapeChunks, ARequestNeedsNoBigRequestEncoding) {
    // 65535 units of four bytes without big requests; servers offering more still get that.
    for (std::uint32_t units : {65535u, 4194303u, 100u}) {
        const std::size_t n = ShapeRectsPerRequest(units);
        EXPECT_GE(n, 1u);
        EXPECT_LE(16 + 8 * std::uint64_t(n), std::uint64_t(std::min(units, 65535u)) * 4) << units;
    }
    EXPECT_EQ(ShapeRectsPerRequest(65535u), 32765u);
}

// The pixel (x, y) of a 1-bit image as the server reads it.
bool BitAt(const std::vector<std::uint8_t>& bits, std::size_t nStride, const BitmapFormat& f, int x,
           int y) {
    const int nUnitBytes = f.nUnit / 8;
    const int nInUnit = x % f.nUnit;
    const int nSignificance = f.bLsbBitFirst ? nInUnit : f.nUnit - 1 - nInUnit;
    // Assemble the unit as the server does, from its bytes in their order.
    std::uint64_t unit = 0;
    const std::uint8_t* p =
        bits.data() + std::size_t(y) * nStride + std::size_t(x / f.nUnit * nUnitBytes);
    for (int i = 0; i < nUnitBytes; ++i) {
        unit |= std::uint64_t(p[i]) << (8 * (f.bLsbByteFirst ? i : nUnitBytes - 1 - i));
    }
    return (unit >> nSignificance) & 1;
}

TEST(ShapeMasks, EveryLayoutHoldsExactlyTheRegionsPixelsInsideTheWindow) {
    const std::vector<RECT> rects = {
        {-5, -5, 3, 2}, {10, 1, 40, 2}, {33, 3, 100, 4}, {0, 9, 5, 99}};
    const int w = 37, h = 5;
    for (int nUnit : {8, 16, 32}) {
        for (bool bBit : {true, false}) {
            for (bool bByte : {true, false}) {
                const BitmapFormat f{nUnit, 32, bBit, bByte};
                std::size_t nStride = 0;
                const auto bits = MakeShapeBitmap(rects, w, h, f, &nStride);
                EXPECT_EQ(nStride, 8u);  // 37 bits padded to 64
                ASSERT_EQ(bits.size(), nStride * h);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        EXPECT_EQ(BitAt(bits, nStride, f, x, y), Covers(rects, x, y))
                            << nUnit << bBit << bByte << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

using Menus = UiTest;

TEST_F(Menus, TheCombineMenuFromTheResources) {
    HMENU hMenu = LoadMenu(AfxGetInstanceHandle(), IDR_COMBINE);
    ASSERT_TRUE(hMenu);
    Menu* pPopup = GetSubMenu(hMenu, 0);
    ASSERT_NE(pPopup, nullptr);
    ASSERT_EQ(pPopup->items.size(), 3u);
    EXPECT_EQ(GetSubMenu(pPopup, 1), nullptr);
    Menu* pCombine = GetSubMenu(pPopup, 0);
    ASSERT_NE(pCombine, nullptr);
    EXPECT_EQ(pCombine->items[3].nID, ID_COMBINE_NOT);
    EXPECT_EQ(EnableMenuItem(pPopup, 0, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(EnableMenuItem(pPopup, 0, MF_BYPOSITION | MF_GRAYED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(pPopup, 7, MF_BYPOSITION | MF_GRAYED), UINT(-1));
    m_prompts.menuAnswers.push_back(ID_COMBINE_CANCEL);
    EXPECT_EQ(TrackPopupMenu(pPopup, TPM_RETURNCMD | TPM_NONOTIFY, 3, 4, 0, nullptr, nullptr),
              ID_COMBINE_CANCEL);
    EXPECT_EQ(m_prompts.menuRequests[0].pt, (POINT{3, 4}));
    // The buttons that choose go to the prompt: the left one unless the right one is asked for.
    EXPECT_EQ(m_prompts.menuRequests[0].nButtons, TPM_LEFTBUTTON);
    m_prompts.menuAnswers.push_back(0);
    TrackPopupMenu(pPopup, TPM_RETURNCMD | TPM_RIGHTBUTTON, 3, 4, 0, nullptr, nullptr);
    EXPECT_EQ(m_prompts.menuRequests[1].nButtons, TPM_RIGHTBUTTON);
    EXPECT_TRUE(DestroyMenu(hMenu));
    EXPECT_FALSE(hMenu);
    // A fresh copy carries no grey state over.
    HMENU hFresh = LoadMenu(AfxGetInstanceHandle(), IDR_COMBINE);
    EXPECT_EQ(GetSubMenu(hFresh, 0)->items[0].nFlags & MF_GRAYED, 0u);
    EXPECT_FALSE(LoadMenu(AfxGetInstanceHandle(), 9999));
}

using DialogUnits = DialogTest;

// Dialog units become the nearest whole pixel, as the platform's MulDiv rounds, not the pixel
// below: the template's own numbers, each within half a pixel of its exact place.
TEST_F(DialogUnits, MapToTheNearestPixel) {
    const SIZE base = AfxGetDialogBaseUnits(DialogWidget()->font());
    ASSERT_GT(base.cx, 0);
    ASSERT_GT(base.cy, 0);
    for (LONG n : {7, 14, 24, 41, 58, 80, 92, 94, 99, 101, 106}) {
        SCOPED_TRACE(n);
        const CRect rc = m_pDlg->MapDialogRect(RECT{n, n, n, n});
        // |px - n * base / units| <= 1/2, in whole numbers.
        EXPECT_LE(std::abs(8 * rc.left - 2 * n * base.cx), 4);
        EXPECT_LE(std::abs(16 * rc.top - 2 * n * base.cy), 8);
    }
}

using FileDialogs = UiTest;

TEST_F(FileDialogs, PathTitleAndDefaultExtension) {
    struct Case {
        const char* pszTyped;
        const char* pszDefExt;
        const char* pszPath;
        const char* pszTitle;
    } cases[] = {
        {"/d/logo.bmp", "bmp", "/d/logo.bmp", "logo"},    {"/d/logo", "bmp", "/d/logo.bmp", "logo"},
        {"/d/shape", "rgn", "/d/shape.rgn", "shape"},     {"/d/a.b.c", "rgn", "/d/a.b.c", "a.b"},
        {"/d.x/noext", "rgn", "/d.x/noext.rgn", "noext"}, {"/d/plain", "", "/d/plain", "plain"},
    };
    for (const Case& c : cases) {
        m_prompts.fileAnswers.push_back(c.pszTyped);
        CFileDialog dlg(TRUE, c.pszDefExt, nullptr, 0, "X (*.x)|*.x||", nullptr);
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetPathName().str(), c.pszPath);
        EXPECT_EQ(dlg.GetFileTitle().str(), c.pszTitle);
    }
    m_prompts.fileAnswers.push_back(std::nullopt);
    CFileDialog cancelled(FALSE, "rgn", "proposed", 0, nullptr, nullptr);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(m_prompts.fileRequests.back().sFileName, "proposed");
    EXPECT_FALSE(m_prompts.fileRequests.back().bOpen);
}

TEST(Filters, LabelsAndPatterns) {
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ParseFilter("Bitmap Files (*.bmp)|*.bmp||"), (P{{"Bitmap Files (*.bmp)", "*.bmp"}}));
    EXPECT_EQ(ParseFilter("A|*.a|B|*.b;*.c||"), (P{{"A", "*.a"}, {"B", "*.b;*.c"}}));
    EXPECT_EQ(ParseFilter(""), P{});
}

TEST(Text, FormatHasNoLengthLimit) {
    CString s;
    const std::string sLong(3000, 'p');
    s.Format("%s:%lu", sLong.c_str(), 16ul);
    EXPECT_EQ(s.GetLength(), 3003);
    EXPECT_EQ(s.str().substr(3000), ":16");
    s.Format("0x%06X", 0x123u);
    EXPECT_EQ(s, "0x000123");
}

TEST(Resources, DialogTemplate144) {
    const DialogTemplate* t = FindDialogTemplate(&MaskoraResources(), IDD_MASKORA_DIALOG);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->pszCaption, "Maskora");
    EXPECT_EQ(t->dwStyle, 0x80C80840u);
    EXPECT_EQ(t->dwStyle, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFONT);
    EXPECT_EQ(t->dwExStyle, 0u);
    EXPECT_EQ(t->dwHelpId, 0u);
    EXPECT_EQ((std::array{t->x, t->y, t->cx, t->cy}), (std::array<short, 4>{0, 0, 106, 101}));
    EXPECT_STREQ(t->pszFont, "MS Sans Serif");
    EXPECT_EQ(t->wPointSize, 8);
    EXPECT_EQ(t->wWeight, 0);
    EXPECT_EQ(t->bItalic, 0);
    EXPECT_EQ(t->bCharSet, 1);
    struct Item {
        DWORD id;
        const char* pszClass;
        const char* pszText;
        DWORD dwStyle, dwExStyle;
        short x, y, cx, cy;
    } items[] = {
        {1001, "button", "Load Bitmap", 0x50010000, 0, 7, 7, 92, 14},
        {1003, "button", "Load Region", 0x58010000, 0, 7, 41, 92, 14},
        {1004, "button", "Save Region", 0x58010000, 0, 7, 58, 92, 14},
        {1005, "button", "Clear Region", 0x58010000, 0, 7, 24, 92, 14},
        {1103, "static", "", 0x5002000C, 0x220, 7, 80, 92, 14},
    };
    ASSERT_EQ(t->nItems, std::size(items));
    for (std::size_t i = 0; i < t->nItems; ++i) {
        const DialogItemTemplate& d = t->pItems[i];
        EXPECT_EQ(d.id, items[i].id);
        EXPECT_STREQ(d.pszClass, items[i].pszClass);
        EXPECT_STREQ(d.pszText, items[i].pszText);
        EXPECT_EQ(d.dwStyle, items[i].dwStyle);
        EXPECT_EQ(d.dwExStyle, items[i].dwExStyle);
        EXPECT_EQ(d.dwHelpId, 0u);
        EXPECT_EQ((std::array{d.x, d.y, d.cx, d.cy}),
                  (std::array{items[i].x, items[i].y, items[i].cx, items[i].cy}));
    }
}

TEST(Resources, IconAndCursorPictures) {
    HICON hIcon = LoadIcon(&MaskoraResources(), IDR_MAINFRAME);
    ASSERT_NE(hIcon, nullptr);
    for (const PixelArt& art : {hIcon->large, hIcon->small}) {
        for (int y = 0; y < art.nHeight; ++y) {
            ASSERT_EQ(int(std::strlen(art.ppRows[y])), art.nWidth);
            // Black on white, fully opaque.
            EXPECT_EQ(std::string(art.ppRows[y]).find_first_not_of("#."), std::string::npos);
        }
    }
    EXPECT_EQ(hIcon->large.nWidth, 32);
    EXPECT_EQ(hIcon->small.nWidth, 16);
    HCURSOR hCursor = LoadCursor(&MaskoraResources(), IDC_PICKER);
    ASSERT_NE(hCursor, nullptr);
    EXPECT_EQ(hCursor->ptHotSpot, (POINT{6, 22}));
    ASSERT_EQ(hCursor->art.nWidth, 32);
    ASSERT_EQ(hCursor->art.nHeight, 32);
    EXPECT_EQ(hCursor->art.ppRows[22][6], '~');  // the tip inverts the screen
    EXPECT_EQ(LoadIcon(&MaskoraResources(), 1), nullptr);
}
