// The window layer's state object and the window-class registry that lives in it. Apart from
// the windows themselves because it belongs to none of them.
#include "platform/ui/window/window_state.h"

WindowState& AfxWindowState() {
    static WindowState state;
    return state;
}

void AfxResetWindowState() {
    // The grab goes with the capture.
    ReleaseCapture();
    AfxWindowState() = WindowState{};
}

std::shared_ptr<const WndClassInfo> AfxFindWndClass(const char* pszName) {
    if (pszName == nullptr) {
        return nullptr;
    }
    for (const auto& c : AfxWindowState().m_classes) {
        if (c->sName == pszName) {
            return c;
        }
    }
    return nullptr;
}

PaintSurface* AfxCurrentPaint(HWND hWnd) {
    PaintSurface* p = AfxWindowState().m_pPaint;
    return p && p->hWnd == hWnd ? p : nullptr;
}

const char* AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, const void* hbrBackground,
                                HICON hIcon) {
    auto& classes = AfxWindowState().m_classes;
    for (const auto& c : classes) {
        if (c->nStyle == nClassStyle && c->hCursor == hCursor &&
            c->hbrBackground == hbrBackground && c->hIcon == hIcon) {
            return c->sName.c_str();
        }
    }
    auto c = std::make_shared<WndClassInfo>();
    c->sName = "Afx:" + std::to_string(classes.size()) + ":" + std::to_string(nClassStyle);
    c->nStyle = nClassStyle;
    c->hCursor = hCursor;
    c->hbrBackground = hbrBackground;
    c->hIcon = hIcon;
    classes.push_back(std::move(c));
    return classes.back()->sName.c_str();
}
