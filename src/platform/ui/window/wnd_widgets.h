// Inside the window layer: the Qt widgets that show windows. They are adapters: each turns the
// Qt events of its widget into the window's messages and paints the window through its
// WM_PAINT, and keeps no state of its own beyond the window it shows (null once the window is
// destroyed while the widget lives on).
#pragma once

#include <QPushButton>
#include <QWidget>

#include "platform/ui/window/wnd.h"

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
