#include "platform/ui/display/wayland/popup_surface.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/ui/display/wayland/subsurface.h"

namespace {

// Shows the popup anew, at its widget's place: the compositor keeps a popup where it first
// showed, and a closed one stays unmapped for good. Qt sends the input region again with it.
void ShowAgain(QWidget* pPopup) {
    QWindow* pWindow = pPopup->windowHandle();
    const QRegion mask = pWindow->mask();
    pPopup->hide();
    pPopup->show();
    pWindow->setMask(mask);
}

// Keeps a popup the compositor closed: Qt hears the compositor's close as the window's close,
// which is not the program's, so it never reaches the widget; the popup comes back (a new
// xdg_popup at the same place) when its owner is active again. A popup shown before its owner
// was first active is shown anew then too: sway 1.7 often leaves a popup that came before its
// owner's window on screen as it first drew it, whatever it draws later.
class PopupKeeper : public QObject {
public:
    PopupKeeper(QWidget* pPopup, QWindow* pOwner) : QObject(pPopup), m_pPopup(pPopup) {
        pPopup->windowHandle()->installEventFilter(this);
        connect(pOwner, &QWindow::activeChanged, this, [this, pOwner] {
            if (pOwner->isActive()) {
                Restore();
            }
        });
    }

protected:
    bool eventFilter(QObject* pObject, QEvent* e) override {
        if (e->type() == QEvent::Close && pObject == m_pPopup->windowHandle()) {
            m_bStale = true;
            return true;
        }
        return QObject::eventFilter(pObject, e);
    }

private:
    void Restore() {
        if (!m_bStale || m_pPopup == nullptr || !m_pPopup->isVisible()) {
            m_bStale = false;
            return;
        }
        m_bStale = false;
        ShowAgain(m_pPopup);
    }

    QPointer<QWidget> m_pPopup;
    // Closed by the compositor, or not shown anew since the owner was first active.
    bool m_bStale = true;
};

}  // namespace

bool AttachPopupSurface(QWidget* pWidget, QWidget* pOwner) {
    const auto [pWindow, pParent] = DockedWindows(pWidget, pOwner);
    if (pWindow == nullptr || pParent == nullptr) {
        return false;
    }
    pWindow->setTransientParent(pParent);
    new PopupKeeper(pWidget, pParent);
    return true;
}

bool IsPopupSurface(const QWidget* pWidget) {
    const QWindow* pWindow = pWidget ? pWidget->windowHandle() : nullptr;
    return pWindow != nullptr && pWindow->type() == Qt::ToolTip &&
           pWindow->transientParent() != nullptr;
}

void PlacePopupSurface(QWidget* pWidget, QPoint ptOffset, QSize size) {
    const QWindow* pWindow = pWidget ? pWidget->windowHandle() : nullptr;
    const QWindow* pOwner = pWindow ? pWindow->transientParent() : nullptr;
    if (pOwner == nullptr) {
        return;
    }
    // Qt sends a popup its place less its owner's, both as Qt has them.
    const QRect rc(pOwner->geometry().topLeft() + ptOffset, size);
    const QRect rcOld = pWidget->geometry();
    if (rc == rcOld) {
        return;
    }
    pWidget->setGeometry(rc);
    if (pWidget->isVisible() && rc.topLeft() != rcOld.topLeft()) {
        ShowAgain(pWidget);
    }
}

void AttachMenuToPopup(QWidget* pMenu, QWidget* pOwner) {
    if (pMenu == nullptr || pOwner == nullptr || !pOwner->isActiveWindow()) {
        return;
    }
    const QWidget* pPopup = nullptr;
    for (const QWidget* w : pOwner->window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (IsPopupSurface(w) && w->isVisible()) {
            pPopup = w;
        }
    }
    if (pPopup == nullptr) {
        return;
    }
    pMenu->winId();
    if (QWindow* pWindow = pMenu->windowHandle()) {
        pWindow->setTransientParent(pPopup->windowHandle());
    }
}
