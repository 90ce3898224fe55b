#include "platform/ui/system_menu.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <cstdlib>
#include <utility>

#include "platform/ui/menu.h"
#include "platform/ui/prompts.h"
#include "platform/ui/qt_access.h"
#include "platform/ui/wnd_impl.h"

void AfxShowSystemMenu(HWND h) {
    HMENU hMenu(std::make_unique<Menu>());
    MenuItem item;
    item.nID = SC_CLOSE;
    item.sText = "&Close\tAlt+F4";
    hMenu.get()->items.push_back(std::move(item));
    const POINT o{h->rcWindow.left + AFX_CXFRAME, h->rcWindow.top + AFX_CXFRAME + AFX_CYCAPTION};
    const UINT nCmd = TrackPopupMenu(hMenu.get(), TPM_RETURNCMD | TPM_NONOTIFY, o.x, o.y, 0,
                                     CWnd::FromHandle(h), nullptr);
    DestroyMenu(hMenu);
    if (nCmd != 0) {
        AfxCallWndProc(h, WM_SYSCOMMAND, nCmd, 0);
        return;
    }
    // The menu holds the pointer: a press outside it dismisses it and reaches no window. When
    // that press is the second click of a double click on the icon, it is the double click.
    const std::optional<MenuDismissal> press = AfxGetPrompts().LastMenuDismissal();
    if (!press) {
        return;
    }
    const UINT nHit =
        UINT(AfxCallWndProc(h, WM_NCHITTEST, 0, MAKELPARAM(press->pt.x, press->pt.y)));
    if (nHit == HTSYSMENU &&
        AfxNonClientLeftPress(h, nHit, press->pt, press->nTime) == WM_NCLBUTTONDBLCLK) {
        AfxCallWndProc(h, WM_NCLBUTTONDBLCLK, nHit, MAKELPARAM(press->pt.x, press->pt.y));
    }
}

UINT AfxNonClientLeftPress(HWND h, UINT nHit, POINT pt, unsigned long nTime) {
    const QStyleHints* pHints = QGuiApplication::styleHints();
    const unsigned long nInterval = unsigned(pHints->mouseDoubleClickInterval());
    const int nDistance = pHints->mouseDoubleClickDistance();
    // The last left press on a non-client part, the first click of a possible double click.
    NonClientPress& lastPress = AfxWindowState().m_lastPress;
    const NonClientPress last = std::exchange(lastPress, NonClientPress{h, nHit, pt, nTime});
    const bool bDouble = last.hWnd == h && last.nHit == nHit && nTime - last.nTime <= nInterval &&
                         std::abs(pt.x - last.pt.x) <= nDistance &&
                         std::abs(pt.y - last.pt.y) <= nDistance;
    if (!bDouble) {
        return WM_NCLBUTTONDOWN;
    }
    lastPress = NonClientPress{};
    return WM_NCLBUTTONDBLCLK;
}
