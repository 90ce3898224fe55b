// Inside the window layer: what a window is (WndImpl), the widgets that show windows, and
// the dispatch of Qt's events as messages. Not for the program's code.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/ui/resource_types.h"
#include "platform/ui/wnd.h"

enum class WndKind { Dialog, Button, Static, Popup };

struct WndClassInfo {
    std::string sName;
    UINT nStyle = 0;
    HCURSOR hCursor = nullptr;
    const void* hbrBackground = nullptr;
    HICON hIcon = nullptr;
};

// One window. Top-level windows (dialogs, popups) keep rcWindow in screen coordinates,
// controls in their parent's client coordinates. rcInsets is the non-client thickness.
struct WndImpl {
    WndKind kind = WndKind::Popup;
    CWnd* pWnd = nullptr;              // the object that gets the messages
    std::unique_ptr<CWnd> pPermanent;  // the plain object of a control nobody subclassed
    QWidget* pWidget = nullptr;
    HWND hParent = nullptr;  // controls: the dialog
    HWND hOwner = nullptr;   // popups: the owner
    std::vector<HWND> children;
    std::vector<HWND> owned;
    UINT nID = 0;
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    std::string sText;
    RECT rcWindow{};
    RECT rcInsets{};
    HRGN hRgn;
    const WndClassInfo* pClass = nullptr;
    HICON hIconBig = nullptr;
    HICON hIconSmall = nullptr;
    bool bClosePressed = false;
    bool bSysMoving = false;
    POINT ptSysMove{};
    bool bInSetWindowPos = false;

    bool IsTopLevel() const { return kind == WndKind::Dialog || kind == WndKind::Popup; }
    LONG Width() const { return rcWindow.right - rcWindow.left; }
    LONG Height() const { return rcWindow.bottom - rcWindow.top; }
    CRect ClientRect() const {
        return CRect(0, 0, std::max<LONG>(0, Width() - rcInsets.left - rcInsets.right),
                     std::max<LONG>(0, Height() - rcInsets.top - rcInsets.bottom));
    }
    // Screen position of the client area's origin.
    POINT ClientOrigin() const;
};

// The pixels of one paint: the update rectangle in client coordinates and its surface.
struct PaintSurface {
    HWND hWnd = nullptr;
    RECT rcPaint{};
    QImage image;
    DeviceContext dc{};
};

// Runs a message through the window's object, catching memory exhaustion (reported in a
// message box, the message abandoned).
LRESULT AfxCallWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT AfxDefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void AfxReportOutOfMemory();
// Makes a window and its widget; the caller fills in the rest.
HWND AfxCreateWindowImpl(WndKind kind, CWnd* pWnd, HWND hParentOrOwner);
void AfxDestroyWindowImpl(HWND hWnd);
void AfxApplyGeometry(HWND hWnd);
PaintSurface* AfxCurrentPaint(HWND hWnd);
QImage AfxPixelArtImage(const PixelArt& art);
QIcon AfxIconFromResource(HICON hIcon);

// Shows a dialog, a control without a class of its own, or a popup.
class WndWidget : public QWidget {
    Q_OBJECT
public:
    WndWidget(HWND hWnd, QWidget* pParent, Qt::WindowFlags flags);
    HWND m_hWnd;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
};

// Shows a push button; a click sends BN_CLICKED to the dialog.
class ButtonWidget : public QPushButton {
    Q_OBJECT
public:
    ButtonWidget(HWND hWnd, QWidget* pParent);
    HWND m_hWnd;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};
