/*
 * Runs the dialog inside the test process on Qt's offscreen platform, with synthetic mouse input
 * and scripted answers in place of a user. UiTest prepares the application, the prompts and a
 * folder for the test's files; DialogTest adds a dialog that records the messages it gets, and
 * teardown undoes this in reverse. A test queues its answers before the action that asks for them,
 * because the prompt is answered while the click is still being handled. The mouse helpers share
 * one set of held buttons and one clock, which outlive a single test.
 */
#include "ui_fixture.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/gdi/message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/window/qt_access.h"
#include "platform/ui/window/window_state.h"
#include "res/resource.h"
#include "res/resources.h"
#include "view/messages.h"

namespace {

// QApplication keeps references to these for as long as it lives, so they cannot be locals of the
// function that creates it.
int g_argc = 1;
char g_arg0[] = "maskora_ui_test";
char* g_argv[] = {g_arg0, nullptr};
// The buttons the test holds down, and the time of its mouse events.
Qt::MouseButtons g_held;
int g_nTimestamp = 1000;

// A grayed popup hides its entries from the search, so And under a grayed Combine counts as
// disabled even if And itself is not gray. An ID that is not found counts as disabled too.
bool EntryEnabled(const std::vector<MenuEntry>& entries, UINT nID) {
    for (const MenuEntry& e : entries) {
        if (e.bSeparator) {
            continue;
        }
        if (!e.popup.empty()) {
            if (!e.bGrayed && EntryEnabled(e.popup, nID)) {
                return true;
            }
        } else if (e.nID == nID) {
            return !e.bGrayed;
        }
    }
    return false;
}

}  // namespace

// One application serves the whole process, and later calls return at once. The environment must
// be set before it is constructed, since Qt reads it then.
void EnsureApplication() {
    if (qApp != nullptr) {
        return;
    }
    // The tests never depend on a window manager.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without scaling, one Qt unit is one pixel, as the pixel positions in the tests assume.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    new QApplication(g_argc, g_argv);
}

std::optional<std::string> ScriptedPrompts::AskFile(const FileRequest& request) {
    fileRequests.push_back(request);
    // An unexpected dialog fails the test but is treated as cancelled, so the code under test
    // carries on and does not wait for an answer.
    if (fileAnswers.empty()) {
        ADD_FAILURE() << "a file dialog nobody expected";
        return std::nullopt;
    }
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

UINT ScriptedPrompts::TrackMenu(const MenuRequest& request) {
    menuRequests.push_back(request);
    lastDismissal.reset();
    // The hook runs while the menu counts as showing, before the answer is taken, so it may change
    // the dialog's state or even queue the answer.
    if (onMenu) {
        onMenu();
    }
    if (menuAnswers.empty()) {
        ADD_FAILURE() << "a menu nobody expected";
        return 0;
    }
    const UINT nCmd = menuAnswers.front();
    menuAnswers.pop_front();
    // Dismissal details are used up only by an answer of 0; a chosen command leaves them queued.
    if (nCmd == 0 && !menuDismissals.empty()) {
        lastDismissal = menuDismissals.front();
        menuDismissals.pop_front();
    }
    if (nCmd != 0 && !EntryEnabled(request.entries, nCmd)) {
        ADD_FAILURE() << "command " << nCmd << " cannot be chosen from this menu";
        return 0;
    }
    return nCmd;
}

int ScriptedPrompts::AskMessage(const CWnd*, const std::string& sText, const char* pCaption,
                                UINT nType) {
    // A null caption is recorded as text, because a std::string cannot be built from a null
    // pointer.
    messages.push_back(Message{sText, pCaption ? pCaption : "(null)", nType});
    if (onMessage) {
        onMessage(sText);
    }
    if (!messageAnswers.empty()) {
        const int n = messageAnswers.front();
        messageAnswers.pop_front();
        return n;
    }
    // The low four bits of the type hold the button set, so icon flags do not disturb the test for
    // MB_YESNO. Unlike files and menus, a message without a queued answer is accepted with Yes or
    // OK.
    return (nType & 0xF) == MB_YESNO ? IDYES : IDOK;
}

// Searches depth first and returns the first match, which may be a popup itself. The pointer leads
// into the given entries and is valid only as long as they are.
const MenuEntry* FindEntry(const std::vector<MenuEntry>& entries, const std::string& sText) {
    for (const MenuEntry& e : entries) {
        if (e.sText == sText) {
            return &e;
        }
        if (const MenuEntry* p = FindEntry(e.popup, sText)) {
            return p;
        }
    }
    return nullptr;
}

void WriteBmp(const std::filesystem::path& path, const Picture& picture) {
    const int h = int(picture.size()), w = h ? int(picture[0].size()) : 0;
    // Rows are padded to a multiple of four bytes: three pixels take 9 bytes and are stored in 12,
    // four take exactly 12. The width comes from the first row, so the others must not be shorter.
    const int stride = (w * 3 + 3) & ~3;
    // The two headers take 14 + 40 = 54 bytes. Zero filling covers the row padding and the header
    // fields not set below, among them the compression, where 0 means plain pixels.
    std::vector<unsigned char> b(54 + std::size_t(stride) * std::size_t(h), 0);
    auto put16 = [&](std::size_t at, unsigned v) {
        b[at] = (unsigned char)(v);
        b[at + 1] = (unsigned char)(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + std::size_t(i)] = (unsigned char)(v >> (8 * i));
        }
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(w));
    // A positive height marks the rows as stored from the bottom up, which the loop below relies
    // on.
    put32(22, std::uint32_t(h));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < h; ++y) {
        // Rows bottom-up, pixels blue, green, red.
        unsigned char* row = &b[54 + std::size_t(stride) * std::size_t(h - 1 - y)];
        for (int x = 0; x < w; ++x) {
            const COLORREF c = picture[std::size_t(y)][std::size_t(x)];
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void UiTest::SetUp() {
    EnsureApplication();
    AfxWinInit(&MaskoraResources());
    m_pPrevPrompts = AfxSetPrompts(&m_prompts);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string sName = std::string("maskora_ui_") + info->test_suite_name() + "_" + info->name();
    // Names of parameterized tests contain slashes, as in Modes/Combining, which would otherwise
    // make nested folders.
    std::replace(sName.begin(), sName.end(), '/', '_');
    m_dir = std::filesystem::temp_directory_path() / sName;
    // Removes what a run that ended before its teardown may have left.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
}

void UiTest::TearDown() {
    // What one test leaves in the window layer (a capture, classes, a message whose handler
    // never returned) reaches no other.
    AfxResetWindowState();
    AfxSetPrompts(m_pPrevPrompts);
    std::error_code ec;
    // With an error code, a folder that cannot be removed does not throw out of the teardown.
    std::filesystem::remove_all(m_dir, ec);
}

std::string UiTest::WritePicture(const std::string& sName, const Picture& picture) {
    WriteBmp(m_dir / sName, picture);
    return Path(sName);
}

// A dialog that records the image window's messages before handling them as usual.
namespace {
// Writes into lists owned by the fixture, which must therefore outlive the dialog;
// DialogTest::TearDown destroys the dialog first.
class RecordingDlg : public CMaskoraDlg {
public:
    RecordingDlg(std::vector<COLORREF>* pReports, std::vector<COLORREF>* pLast,
                 std::vector<UINT>* pSent, std::function<void(UINT)>* pOnMessage)
        : m_pReports(pReports), m_pLast(pLast), m_pSent(pSent), m_pOnMessage(pOnMessage) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (*m_pOnMessage) {
            (*m_pOnMessage)(message);
        }
        if (message == WM_PIXELCOLOR) {
            m_pReports->push_back(COLORREF(wParam));
            // Reports that arrive while there is no image window add nothing here, so this list
            // can be shorter than the list of reports.
            if (m_pView != nullptr) {
                m_pLast->push_back(m_pView->m_crLast);
            }
        }
        if (message == WM_PIXELCOLOR || message == WM_MAKEREGION || message == WM_COMBINEREGION) {
            m_pSent->push_back(message);
        }
        return CMaskoraDlg::WindowProc(message, wParam, lParam);
    }
    std::vector<COLORREF>* m_pReports;
    std::vector<COLORREF>* m_pLast;
    std::vector<UINT>* m_pSent;
    std::function<void(UINT)>* m_pOnMessage;
};
}  // namespace

void DialogTest::SetUp() {
    UiTest::SetUp();
    m_pDlg = std::make_unique<RecordingDlg>(&m_reports, &m_lastAtReport, &m_sent, &m_onMessage);
    ASSERT_TRUE(m_pDlg->Create());
    ASSERT_NE(DialogWindow(), nullptr);
}

void DialogTest::TearDown() {
    // Destroying the window sends more messages, and the hook may refer to locals of a test body
    // that has already ended.
    m_onMessage = nullptr;
    if (m_pDlg) {
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    ReleaseCapture();
    // The held buttons are global, so one left pressed would otherwise show up in the next test's
    // events.
    g_held = {};
    UiTest::TearDown();
}

QWidget* DialogTest::DialogWidget() const {
    return AfxGetWidget(m_pDlg.get());
}
QWindow* DialogTest::DialogWindow() const {
    return DialogWidget() ? DialogWidget()->windowHandle() : nullptr;
}
QWidget* DialogTest::Item(UINT nID) const {
    return AfxGetWidget(m_pDlg->GetDlgItem(int(nID)));
}
QWidget* DialogTest::ViewWidget() const {
    return AfxGetWidget(m_pDlg->m_pView);
}
QWindow* DialogTest::ViewWindow() const {
    return ViewWidget() ? ViewWidget()->windowHandle() : nullptr;
}
bool DialogTest::Enabled(UINT nID) const {
    return m_pDlg->GetDlgItem(int(nID))->IsWindowEnabled();
}
CRect DialogTest::DialogRect() const {
    CRect rc;
    m_pDlg->GetWindowRect(&rc);
    return rc;
}
CRect DialogTest::ViewRect() const {
    CRect rc;
    m_pDlg->m_pView->GetWindowRect(&rc);
    return rc;
}
std::string DialogTest::Caption() const {
    CString s;
    m_pDlg->GetWindowText(s);
    return s.str();
}

// Qt's own entry for window-system mouse input, which QTest uses too; called directly since
// QTest moves a point (0, 0) to the window's centre.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button,
                                      QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);

namespace {

// Events are normally far apart in time, so that no two clicks make a double click.
void SendMouse(QWindow* w, QPoint ptScreen, Qt::MouseButton b, QEvent::Type type, int nDelay = -1) {
    // Qt expects the button state as it is after the event: a press includes its button and a
    // release no longer does.
    if (type == QEvent::MouseButtonPress) {
        g_held |= b;
    }
    if (type == QEvent::MouseButtonRelease) {
        g_held &= ~Qt::MouseButtons(b);
    }
    // An explicit delay wins; otherwise a release comes 1000 after the event before it and other
    // events 10. Two plain clicks thus have their presses 1010 apart, too far for a double click.
    g_nTimestamp += nDelay >= 0 ? nDelay : type == QEvent::MouseButtonRelease ? 1000 : 10;
    qt_handleMouseEvent(w, QPointF(ptScreen - w->position()), QPointF(ptScreen), g_held, b, type,
                        Qt::NoModifier, g_nTimestamp);
    // The event is handled before the helper returns, so a test can check the result on its next
    // line.
    QCoreApplication::processEvents();
}

}  // namespace

void DialogTest::Press(QWindow* w, QPoint pt, Qt::MouseButton b) {
    SendMouse(w, pt, b, QEvent::MouseButtonPress);
}
void DialogTest::Release(QWindow* w, QPoint pt, Qt::MouseButton b) {
    SendMouse(w, pt, b, QEvent::MouseButtonRelease);
}
void DialogTest::Move(QWindow* w, QPoint pt) {
    SendMouse(w, pt, Qt::NoButton, QEvent::MouseMove);
}
void DialogTest::Click(QWindow* w, QPoint pt, Qt::MouseButton b) {
    Press(w, pt, b);
    Release(w, pt, b);
}
unsigned long DialogTest::InputTime() {
    return unsigned(g_nTimestamp);
}

// Steps of 10 put the second press 20 after the first. The jump at the end keeps a following click
// from joining the pair.
void DialogTest::DoubleClick(QWindow* w, QPoint pt) {
    for (int i = 0; i < 2; ++i) {
        SendMouse(w, pt, Qt::LeftButton, QEvent::MouseButtonPress, 10);
        SendMouse(w, pt, Qt::LeftButton, QEvent::MouseButtonRelease, 10);
    }
    g_nTimestamp += 1000;
}

// Gives screen coordinates, which the mouse helpers expect: with the window at (100, 50), pixel
// (2, 0) becomes (102, 50).
QPoint DialogTest::ViewPoint(int x, int y) const {
    const CRect rc = ViewRect();
    return QPoint(rc.left + x, rc.top + y);
}
QPoint DialogTest::DialogPoint(int x, int y) const {
    const CRect rc = DialogRect();
    return QPoint(rc.left + x, rc.top + y);
}

void DialogTest::ClickButton(UINT nID) {
    QWidget* b = Item(nID);
    // A failed assertion leaves this helper only; the calling test goes on.
    ASSERT_NE(b, nullptr);
    const QPoint c = b->mapToGlobal(b->rect().center());
    Click(DialogWindow(), c);
}

void DialogTest::LoadBitmap(const std::string& sPath) {
    // The path must be queued first, since the click below opens the file dialog before it
    // returns.
    m_prompts.fileAnswers.push_back(sPath);
    ClickButton(IDC_LOADBITMAP);
}
