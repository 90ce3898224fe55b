/*
 * Forwards menu requests to an installed function, and tells single from double non-client presses
 * by comparing each press with the one remembered in the shared window state.
 */
#include "platform/ui/window/system_menu.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <cstdlib>
#include <utility>

#include "platform/ui/window/wnd_impl.h"

namespace {

void (*g_pfnShowSystemMenu)(HWND) = nullptr;

}  // namespace

void AfxShowSystemMenu(HWND h) {
    if (g_pfnShowSystemMenu != nullptr) {
        g_pfnShowSystemMenu(h);
    }
}

void AfxSetSystemMenuPrompt(void (*pfnShow)(HWND hWnd)) {
    g_pfnShowSystemMenu = pfnShow;
}

UINT AfxNonClientLeftPress(HWND h, UINT nHit, POINT pt, unsigned long nTime) {
    const QStyleHints* pHints = QGuiApplication::styleHints();
    const unsigned long nInterval = unsigned(pHints->mouseDoubleClickInterval());
    const int nDistance = pHints->mouseDoubleClickDistance();
    // The last left press on a non-client part, the first click of a possible double click.
    NonClientPress& lastPress = AfxWindowState().m_lastPress;
    // The new press is stored even when it does not match, so it can become the first click of the
    // next pair.
    const NonClientPress last = std::exchange(lastPress, NonClientPress{h, nHit, pt, nTime});
    const bool bDouble = last.hWnd == h && last.nHit == nHit && nTime - last.nTime <= nInterval &&
                         std::abs(pt.x - last.pt.x) <= nDistance &&
                         std::abs(pt.y - last.pt.y) <= nDistance;
    if (!bDouble) {
        return WM_NCLBUTTONDOWN;
    }
    // Forgetting the pair makes a quick third press count as a single one.
    lastPress = NonClientPress{};
    return WM_NCLBUTTONDBLCLK;
}
