// What the window program's tests share: Qt on its offscreen platform, prompts that follow a
// script and record what was asked, small BMP files, and a running main dialog.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QWindow>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/maskora_dlg.h"
#include "platform/ui/ask/prompts.h"

// The QApplication of the test program, on the offscreen platform (no window manager).
void EnsureApplication();

// Answers the layer's questions from queues and records each question. An empty queue is a
// test failure; picking a grey or missing menu command is one too.
class ScriptedPrompts : public Prompts {
public:
    struct Message {
        std::string sText;
        std::string sCaption;  // "(null)" when none was given
        UINT nType;
    };

    std::deque<std::optional<std::string>> fileAnswers;  // nullopt: cancel
    std::deque<UINT> menuAnswers;                        // 0: dismiss
    std::deque<int> messageAnswers;                      // empty: IDYES or IDOK
    // Called with each message box's text while it is showing.
    std::function<void(const std::string&)> onMessage;
    // Called while each menu is showing, before it is answered.
    std::function<void()> onMenu;
    // The left press that dismissed each menu answered 0, in order; none when empty.
    std::deque<std::optional<MenuDismissal>> menuDismissals;
    std::optional<MenuDismissal> lastDismissal;

    std::vector<FileRequest> fileRequests;
    std::vector<MenuRequest> menuRequests;
    std::vector<Message> messages;

    std::optional<std::string> AskFile(const FileRequest& request) override;
    UINT TrackMenu(const MenuRequest& request) override;
    std::optional<MenuDismissal> LastMenuDismissal() const override { return lastDismissal; }
    int AskMessage(const CWnd* pOwner, const std::string& sText, const char* pCaption,
                   UINT nType) override;
};

// Finds an entry by text anywhere in a menu, or null.
const MenuEntry* FindEntry(const std::vector<MenuEntry>& entries, const std::string& sText);

// Top-down rows of COLORREF pixels written as a 24-bit BMP.
using Picture = std::vector<std::vector<COLORREF>>;
void WriteBmp(const std::filesystem::path& path, const Picture& picture);
// The picture's colour at (x, y) from the top-left.
inline COLORREF At(const Picture& p, int x, int y) {
    return p[std::size_t(y)][std::size_t(x)];
}

// Each test gets a folder of its own and the scripted prompts; TearDown puts the window layer's
// state (capture, classes, dispatch) back as a program starts it.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& sName) const { return (m_dir / sName).string(); }
    std::string WritePicture(const std::string& sName, const Picture& picture);

    ScriptedPrompts m_prompts;
    Prompts* m_pPrevPrompts = nullptr;
    std::filesystem::path m_dir;
};

// A main dialog made and initialised as DoModal would, run by the test's own event calls.
class DialogTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    QWidget* DialogWidget() const;
    QWindow* DialogWindow() const;
    QWidget* Item(UINT nID) const;
    QWidget* ViewWidget() const;
    QWindow* ViewWindow() const;
    bool Enabled(UINT nID) const;
    CRect DialogRect() const;
    CRect ViewRect() const;
    std::string Caption() const;

    // Real Qt mouse events at screen positions, delivered to the given window.
    void Press(QWindow* w, QPoint ptScreen, Qt::MouseButton b = Qt::LeftButton);
    void Release(QWindow* w, QPoint ptScreen, Qt::MouseButton b = Qt::LeftButton);
    void Move(QWindow* w, QPoint ptScreen);
    void Click(QWindow* w, QPoint ptScreen, Qt::MouseButton b = Qt::LeftButton);
    // Two left clicks close enough in time for the window system to call them a double click.
    void DoubleClick(QWindow* w, QPoint ptScreen);
    // The time stamp of the last mouse event sent; the next press is stamped 10 ms later.
    static unsigned long InputTime();
    // Screen position of a point in the image window's client area.
    QPoint ViewPoint(int x, int y) const;
    // Screen position of a point in the dialog's window (caption and frame included).
    QPoint DialogPoint(int x, int y) const;
    void ClickButton(UINT nID);
    // Load Bitmap with the file dialog answering the path.
    void LoadBitmap(const std::string& sPath);
    // The colours reported so far, in order.
    std::vector<COLORREF> Reports() const { return m_reports; }
    // The image window's messages to the dialog (WM_PIXELCOLOR, WM_MAKEREGION,
    // WM_COMBINEREGION), in the order they arrived.
    std::vector<UINT> Sent() const { return m_sent; }

    std::unique_ptr<CMaskoraDlg> m_pDlg;
    std::vector<COLORREF> m_reports;
    // The image window's m_crLast as each report arrived.
    std::vector<COLORREF> m_lastAtReport;
    std::vector<UINT> m_sent;
    // Called with every message the dialog gets, before the dialog handles it.
    std::function<void(UINT)> m_onMessage;
};
