// The route of a window region to the screen, and what the route is told of a window.
#include "platform/ui/window/window_shape.h"

#include "platform/ui/window/wnd_impl.h"

namespace {

class WindowHost : public DisplayHost {
public:
    DisplayWindow Describe(HWND h) const override {
        DisplayWindow d;
        d.pWidget = h->pWidget;
        d.ptPos = POINT{h->rcWindow.left, h->rcWindow.top};
        d.nWidth = h->Width();
        d.nHeight = h->Height();
        // These pointers refer to the window's own region rather than a copy, so the description
        // must not be used after the window is deleted or its region replaced.
        d.pRgn = h->hRgn ? &h->hRgn : nullptr;
        d.pShownRgn = h->ShownRgn() ? &h->ShownRgn() : nullptr;
        d.bPopup = h->kind == WndKind::Popup;
        d.hOwner = h->IsTopLevel() ? h->hOwner : nullptr;
        d.pOwnerWidget = d.hOwner ? d.hOwner->pWidget : nullptr;
        return d;
    }
    HWND WindowOf(const QWidget* pWidget) const override {
        // The cast gives null for a null widget or one of another class.
        const auto* p = qobject_cast<const WndWidget*>(pWidget);
        return p ? p->m_hWnd : nullptr;
    }
};

}  // namespace

DisplayRoute& AfxWindowRoute() {
    // Both statics are initialised on the first call only, so the host is installed before the
    // route is first handed out here, and its address stays valid afterwards.
    static const WindowHost host;
    static const bool bHost = (AfxSetDisplayHost(&host), true);
    static_cast<void>(bHost);
    return AfxDisplayRoute();
}

void AfxApplyWindowShape(HWND h) {
    if (h->pWidget == nullptr || !h->IsTopLevel()) {
        return;
    }
    AfxWindowRoute().ApplyRegion(h);
}
