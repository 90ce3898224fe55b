#include "e2e/maskora_driver.h"

#include <cstring>
#include <fstream>
#include <regex>

namespace e2e {

using namespace std::chrono_literals;

namespace {

// Runs of at least nMin pixels in column x, from y0 towards y1 (exclusive), whose colours differ
// from face; each as its first and last row in scan order.
std::vector<std::pair<int, int>> RunsNotOf(const Screenshot& shot, int x, int y0, int y1,
                                           std::uint32_t face, int nMin) {
    std::vector<std::pair<int, int>> runs;
    const int step = y1 > y0 ? 1 : -1;
    int nStart = -1;
    for (int y = y0; y != y1 + step; y += step) {
        const bool bOther = y != y1 && shot.At(x, y) != face;
        if (bOther && nStart < 0) {
            nStart = y;
        } else if (!bOther && nStart >= 0) {
            if ((y - nStart) * step >= nMin) {
                runs.emplace_back(nStart, y - step);
            }
            nStart = -1;
        }
    }
    return runs;
}

}  // namespace

std::string AnswerFileDialog(const std::string& sDisplay, const std::filesystem::path& file,
                             const std::function<bool()>& fnGone) {
    if (!Xdotool(sDisplay, {"key", "--clearmodifiers", "ctrl+a"}) ||
        !Xdotool(sDisplay, {"type", "--delay", "2", file.string()})) {
        return "xdotool could not type into the file dialog";
    }
    // On a slow machine the name's completion list can pop up while the path is typed; it then
    // takes an Enter for itself, and the dialog stays open until the next.
    for (int nTry = 0; nTry < 3; ++nTry) {
        if (!Xdotool(sDisplay, {"key", "Return"})) {
            return "xdotool could not press Enter in the file dialog";
        }
        if (WaitUntil(fnGone, nTry < 2 ? 4s : 10s)) {
            return {};
        }
    }
    return "the file dialog did not close after Enter";
}

std::string ReadRegionFile(const std::filesystem::path& file, PixelSet* pSet, long long* pCount) {
    std::ifstream f(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 32) {
        return "shorter than the 32-byte header";
    }
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (u32(0) != 32 || u32(4) != 1) {
        return "header is not dwSize 32, iType 1";
    }
    const std::uint64_t nCount = u32(8);
    if (bytes.size() != 32 + 16 * nCount) {
        return "length is not 32 + 16 x nCount";
    }
    for (std::uint64_t i = 0; i < nCount; ++i) {
        const std::size_t at = 32 + 16 * i;
        const auto l = std::int32_t(u32(at));
        const auto t = std::int32_t(u32(at + 4));
        const auto r = std::int32_t(u32(at + 8));
        const auto b = std::int32_t(u32(at + 12));
        pSet->Add({l, t, r - l, b - t});
    }
    *pCount = (long long)nCount;
    return {};
}

PixelSet PixelsNotOf(const Picture& pic, std::uint32_t key) {
    PixelSet set(pic.m_nWidth, pic.m_nHeight);
    for (int y = 0; y < pic.m_nHeight; ++y) {
        for (int x = 0; x < pic.m_nWidth; ++x) {
            if (pic.At(x, y) != key) {
                set.AddPixel(x, y);
            }
        }
    }
    return set;
}

// The colour swatch is black at start and stands below the one column of buttons, 8 dialog
// units under the last: its fill gives the column, the face colour of the dialog is sampled in
// the gap above it, and going up that column every run of other colours at least 10 pixels high
// is a button, until the four are found; the caption is the first such run from the top in the
// dialog's middle column. No font metric or frame size is assumed.
std::optional<DialogLayout> FindLayout(const Screenshot& shot, const Rect& dlg) {
    // Rows at least half black, bottom-most band of them at least 6 high: the swatch.
    int nBandBottom = -1;
    int nBandTop = -1;
    for (int y = dlg.Bottom() - 1; y >= dlg.y; --y) {
        int nBlack = 0;
        for (int x = dlg.x; x < dlg.Right(); ++x) {
            nBlack += shot.At(x, y) == 0;
        }
        const bool bBlackRow = nBlack * 2 >= dlg.w;
        if (bBlackRow && nBandBottom < 0) {
            nBandBottom = y + 1;
        }
        if (!bBlackRow && nBandBottom >= 0) {
            if (nBandBottom - (y + 1) >= 6) {
                nBandTop = y + 1;
                break;
            }
            nBandBottom = -1;  // a line of the frame, not the swatch
        }
    }
    if (nBandTop < 0) {
        return std::nullopt;
    }
    // The band's top row holds no text: its longest black run is the swatch's width.
    int nFillLeft = 0;
    int nFillLen = 0;
    for (int x = dlg.x; x < dlg.Right();) {
        int n = 0;
        while (x + n < dlg.Right() && shot.At(x + n, nBandTop) == 0) {
            ++n;
        }
        if (n > nFillLen) {
            nFillLen = n;
            nFillLeft = x;
        }
        x += n + 1;
    }
    if (nBandTop - 6 < dlg.y || nFillLen < 20) {
        return std::nullopt;
    }
    const std::uint32_t face = shot.At(nFillLeft + nFillLen / 2, nBandTop - 6);

    // Left of the centred button texts, inside the buttons' faces.
    const int nColumn = nFillLeft + 4;
    const auto buttons = RunsNotOf(shot, nColumn, nBandTop - 6, dlg.y - 1, face, 10);
    const auto captions = RunsNotOf(shot, dlg.x + dlg.w / 2, dlg.y, nBandTop, face, 8);
    if (buttons.size() < 4 || captions.empty() || captions[0].second >= buttons[3].second) {
        return std::nullopt;
    }
    DialogLayout layout;
    layout.m_nButtonX = nFillLeft + nFillLen / 2 - dlg.x;
    for (int i = 0; i < 4; ++i) {
        const auto [nBottom, nTop] = buttons[std::size_t(3 - i)];  // found bottom first
        layout.m_nButtonY[i] = (nTop + nBottom) / 2 - dlg.y;
    }
    layout.m_nCaptionX = dlg.w / 2;
    layout.m_nCaptionY = (captions[0].first + captions[0].second) / 2 - dlg.y;
    return layout;
}

bool MaskoraDriver::Fail(const std::string& sWhat) {
    m_sError = sWhat + "; " + AppState();
    return false;
}

std::string MaskoraDriver::AppState() {
    if (m_app.IsRunning()) {
        return "maskora is running";
    }
    std::ifstream f(m_dir / "maskora.log");
    std::vector<std::string> lines;
    for (std::string s; std::getline(f, s);) {
        lines.push_back(s);
    }
    std::string sTail;
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
        sTail += "\n    " + lines[i];
    }
    return "maskora has ended; the end of its output:" + sTail;
}

bool MaskoraDriver::WaitWhileRunning(const std::function<bool()>& pred,
                                     std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds interval) {
    bool bHolds = false;
    WaitUntil(
        [&] {
            bHolds = pred();
            return bHolds || !m_app.IsRunning();
        },
        timeout, interval);
    return bHolds;
}

bool MaskoraDriver::Start(const std::string& sDisplay, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env) {
    m_sDisplay = sDisplay;
    if (argv.empty() || !m_app.Start(argv, env, m_dir / "maskora.log")) {
        m_sError = "cannot start " + (argv.empty() ? std::string("nothing") : argv[0]);
        return false;
    }
    WaitWhileRunning(
        [&] {
            const auto found = m_x.FindWindowsByTitle("Maskora", true);
            m_wndDlg = found.size() == 1 ? found[0] : 0;
            return m_wndDlg != 0;
        },
        20s);
    if (m_wndDlg == 0) {
        return Fail("no window titled \"Maskora\" appeared");
    }
    if (!WaitWhileRunning(
            [&] {
                const auto shot = m_x.GrabScreen();
                const auto rc = m_x.Geometry(m_wndDlg);
                m_layout = shot && rc ? FindLayout(*shot, *rc) : std::nullopt;
                return m_layout.has_value();
            },
            10s)) {
        return Fail(
            "the dialog's black colour swatch with four buttons above it and a caption was not "
            "found on screen");
    }
    return true;
}

std::pair<int, int> MaskoraDriver::ButtonCentre(Button button) {
    const Rect dlg = Dialog();
    return {dlg.x + m_layout->m_nButtonX, dlg.y + m_layout->m_nButtonY[int(button)]};
}

std::pair<int, int> MaskoraDriver::CaptionPoint() {
    const Rect dlg = Dialog();
    return {dlg.x + m_layout->m_nCaptionX, dlg.y + m_layout->m_nCaptionY};
}

bool MaskoraDriver::MovePointer(int x, int y) {
    return Xdotool(m_sDisplay, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) ||
           Fail("xdotool mousemove failed");
}

bool MaskoraDriver::ClickButton(Button button, std::chrono::milliseconds timeout) {
    const auto [x, y] = ButtonCentre(button);
    return MovePointer(x, y) &&
           (Xdotool(m_sDisplay, {"click", "1"}, timeout) || Fail("xdotool click failed"));
}

bool MaskoraDriver::ChooseFile(const std::filesystem::path& file) {
    // The file dialog holds the keyboard focus, is not override-redirect (a menu or a completion
    // list is) and is not ours; it is waited for by its top-level window (a frame, under a window
    // manager; some make their frames override-redirect). It is not the only other top-level
    // window: a desktop's panel is one too.
    xcb_window_t wndFile = 0;
    if (!WaitWhileRunning(
            [&] {
                const xcb_window_t topDlg = m_x.TopLevelOf(m_wndDlg);
                const xcb_window_t topView = m_wndView != 0 ? m_x.TopLevelOf(m_wndView) : 0;
                const xcb_window_t wndFocus = m_x.InputFocus();
                wndFile = m_x.TopLevelOf(wndFocus);
                return wndFile != 0 && wndFile != topDlg && wndFile != topView &&
                       !m_x.IsOverrideRedirect(wndFocus) && m_x.IsViewable(wndFile);
            },
            10s)) {
        return Fail("no file dialog with the keyboard focus appeared");
    }
    if (const std::string sError =
            AnswerFileDialog(m_sDisplay, file, [&] { return !m_x.IsViewable(wndFile); });
        !sError.empty()) {
        return Fail(sError);
    }
    return true;
}

bool MaskoraDriver::LoadBitmap(const std::filesystem::path& file, int w, int h,
                               std::chrono::milliseconds timeout) {
    return ClickButton(Button::LoadBitmap) && ChooseFile(file) && WaitForImageWindow(w, h, timeout);
}

bool MaskoraDriver::WaitForImageWindow(int w, int h, std::chrono::milliseconds timeout) {
    if (!WaitWhileRunning(
            [&] {
                const auto found = m_x.FindWindowsByTitle("Bitmap View", true);
                m_wndView = found.size() == 1 ? found[0] : 0;
                const auto rc = m_wndView != 0 ? m_x.Geometry(m_wndView) : std::nullopt;
                return rc && rc->w == w && rc->h == h;
            },
            timeout)) {
        return Fail("no image window \"Bitmap View\" of " + std::to_string(w) + "x" +
                    std::to_string(h) + " appeared");
    }
    return true;
}

bool MaskoraDriver::PointAtImagePixel(int x, int y) {
    const Rect view = View();
    return MovePointer(view.x + x + (x > 0 ? -1 : 1), view.y + y) &&
           MovePointer(view.x + x, view.y + y);
}

bool MaskoraDriver::ClickImagePixel(int x, int y) {
    return PointAtImagePixel(x, y) &&
           (Xdotool(m_sDisplay, {"click", "1"}) || Fail("xdotool click failed"));
}

bool MaskoraDriver::DragDialogTo(int x, int y) {
    const Rect dlg = Dialog();
    const auto [cx, cy] = CaptionPoint();
    const int tx = cx + (x - dlg.x);
    const int ty = cy + (y - dlg.y);
    if (!MovePointer(cx, cy) || !Xdotool(m_sDisplay, {"mousedown", "1"}) ||
        !MovePointer((cx + tx) / 2, (cy + ty) / 2) || !MovePointer(tx, ty) ||
        !Xdotool(m_sDisplay, {"mouseup", "1"})) {
        return Fail("xdotool could not drag the caption");
    }
    if (!WaitWhileRunning(
            [&] {
                const Rect now = Dialog();
                return now.x == x && now.y == y;
            },
            10s)) {
        return Fail("the dialog did not come to (" + std::to_string(x) + ", " + std::to_string(y) +
                    "); it stands at " + ToString(Dialog()));
    }
    return true;
}

bool MaskoraDriver::ParkPointer() {
    return MovePointer(m_x.ScreenWidth() - 2, m_x.ScreenHeight() - 2);
}

bool MaskoraDriver::WaitForTimeCaption(std::chrono::milliseconds timeout) {
    std::string sTitle;
    if (!WaitWhileRunning(
            [&] {
                sTitle = m_x.Title(m_wndDlg);
                return std::regex_match(sTitle, std::regex("Time: [0-9]+"));
            },
            timeout)) {
        return Fail("caption is \"" + sTitle + "\"");
    }
    return true;
}

}  // namespace e2e
