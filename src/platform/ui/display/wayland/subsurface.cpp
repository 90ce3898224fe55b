#include "platform/ui/display/wayland/subsurface.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include "platform/ui/display/qt_region.h"

POINT SubsurfaceOffset(POINT ptPopup, POINT ptOwner) {
    return POINT{ptPopup.x - ptOwner.x, ptPopup.y - ptOwner.y};
}

std::pair<QWindow*, QWindow*> DockedWindows(QWidget* pWidget, QWidget* pOwner) {
    if (pWidget == nullptr || pOwner == nullptr) {
        return {nullptr, nullptr};
    }
    pWidget->setAttribute(Qt::WA_TranslucentBackground);
    pWidget->winId();
    QWidget* pOwnerWindow = pOwner->window();
    pOwnerWindow->winId();
    return {pWidget->windowHandle(), pOwnerWindow->windowHandle()};
}

bool AttachSubsurface(QWidget* pWidget, QWidget* pOwner) {
    const auto [pWindow, pParent] = DockedWindows(pWidget, pOwner);
    if (pWindow == nullptr || pParent == nullptr) {
        return false;
    }
    pWindow->setParent(pParent);
    return true;
}

bool IsSubsurface(const QWidget* pWidget) {
    const QWindow* pWindow = pWidget ? pWidget->windowHandle() : nullptr;
    return pWindow != nullptr && pWindow->parent() != nullptr;
}

void SetInputRegion(QWidget* pWidget, const std::vector<RECT>& rects, bool bNoInput) {
    QWindow* pWindow = pWidget ? pWidget->windowHandle() : nullptr;
    if (pWindow == nullptr) {
        return;
    }
    if (rects.empty()) {
        // An empty QRegion means the whole surface; a pixel outside it means none of it.
        pWindow->setMask(bNoInput ? QRegion(-1, -1, 1, 1) : QRegion());
        return;
    }
    pWindow->setMask(QRegionFromRects(rects));
}

bool StartCompositorMove(QWidget* pWidget) {
    QWidget* pTop = pWidget ? pWidget->window() : nullptr;
    QWindow* pWindow = pTop ? pTop->windowHandle() : nullptr;
    if (pWindow == nullptr || !pWindow->startSystemMove()) {
        return false;
    }
    // The compositor keeps the button's release for its move, so Qt would go on sending every
    // motion to the pressed window until the next release: after a drag the picture would not
    // see the pointer, and a click on it would key the colour it saw before the drag. The
    // release Qt misses is posted at the press's place (Qt's last pointer position), to come
    // after the press has been handled.
    const QPointF pt = pWindow->mapFromGlobal(QCursor::pos());
    QCoreApplication::postEvent(
        pWindow,
        new QMouseEvent(QEvent::MouseButtonRelease, pt, pWindow->mapToGlobal(pt), Qt::LeftButton,
                        Qt::NoButton, QGuiApplication::keyboardModifiers()));
    return true;
}
