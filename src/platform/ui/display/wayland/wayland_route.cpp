#include "platform/ui/display/wayland/wayland_route.h"

#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <span>

#include "platform/ui/display/alpha_paint.h"
#include "platform/ui/display/wayland/input_region.h"
#include "platform/ui/display/wayland/popup_surface.h"
#include "platform/ui/display/wayland/subsurface.h"
#include "platform/ui/display/x11/shape_output.h"

namespace {

// Whether the widget shows an owned popup docked to its owner: a subsurface or a popup.
bool IsDocked(const QWidget* w) {
    return IsSubsurface(w) || IsPopupSurface(w);
}

// Puts a docked popup at its offset from its owner.
void PlaceOnOwner(HWND h, QSize size) {
    const DisplayWindow d = AfxDisplayHost().Describe(h);
    if (!IsDocked(d.pWidget) || d.hOwner == nullptr) {
        return;
    }
    const POINT pt = SubsurfaceOffset(d.ptPos, AfxDisplayHost().Describe(d.hOwner).ptPos);
    if (IsPopupSurface(d.pWidget)) {
        PlacePopupSurface(d.pWidget, QPoint(pt.x, pt.y), size);
    } else if (d.pWidget->geometry() != QRect(QPoint(pt.x, pt.y), size)) {
        d.pWidget->setGeometry(pt.x, pt.y, size.width(), size.height());
    }
}

class WaylandRoute : public DisplayRoute {
public:
    explicit WaylandRoute(OwnedSurface kind) : m_kind(kind) {}

    void PrepareWindow(QWidget* w) override {
        // Only an owned popup has a parent widget here; it is docked before it shows.
        if (w == nullptr || w->parentWidget() == nullptr) {
            return;
        }
        const bool bDocked = m_kind == OwnedSurface::Popup
                                 ? AttachPopupSurface(w, w->parentWidget())
                                 : AttachSubsurface(w, w->parentWidget());
        if (!bDocked) {
            return;
        }
        if (HWND h = AfxDisplayHost().WindowOf(w)) {
            PlaceOnOwner(h, w->size());
        }
    }
    // A subsurface has no window of its own for the compositor to manage; a tooltip with a
    // transient parent becomes a popup that takes no grab and no focus.
    Qt::WindowFlags OwnedPopupFlags() const override {
        return m_kind == OwnedSurface::Popup ? Qt::ToolTip : Qt::Tool;
    }

    void ApplyRegion(HWND h) override {
        const DisplayWindow d = AfxDisplayHost().Describe(h);
        QWidget* w = d.pWidget;
        if (w == nullptr) {
            return;
        }
        if (!d.HasArea()) {
            SetInputRegion(w, {}, true);
        } else if (d.pRgn == nullptr) {
            SetInputRegion(w, {}, false);
        } else {
            SetInputRegion(w, InputRegionRects(*d.pRgn), true);
        }
        // The buffer's alpha shows the region: the keyed pixels go transparent on the next paint.
        if (IsDocked(w)) {
            w->update();
        }
    }

    void PlaceTopLevel(HWND h, int x, int y, int cx, int cy) override {
        const DisplayWindow d = AfxDisplayHost().Describe(h);
        QWidget* w = d.pWidget;
        if (w == nullptr) {
            return;
        }
        if (IsDocked(w)) {
            PlaceOnOwner(h, QSize(cx, cy));
        } else if (!d.bPopup) {
            // A client cannot place its windows: the compositor does. A window of a fixed size
            // floats where the compositor puts it instead of being tiled to a size of its own.
            w->setFixedSize(cx, cy);
        } else {
            DisplayRoute::PlaceTopLevel(h, x, y, cx, cy);
        }
    }

    void BatchMove(HWND h, const std::function<void(HWND)>& fnSend) override {
        fnSend(h);
        // The core skips a move when the widget already stands at the window's new place, but
        // a docked popup's place is its offset from its owner, which can match by chance.
        if (const DisplayWindow d = AfxDisplayHost().Describe(h); IsDocked(d.pWidget)) {
            PlaceOnOwner(h, d.pWidget->size());
        }
    }

    // Qt's global coordinates on Wayland start at the top-level surface's corner, which a
    // client never learns: the window's own place stands for it.
    POINT ScreenPoint(HWND hTop, QPoint ptGlobal) override {
        const DisplayWindow d = AfxDisplayHost().Describe(hTop);
        const QWindow* pWindow = d.pWidget ? d.pWidget->windowHandle() : nullptr;
        if (pWindow == nullptr) {
            return DisplayRoute::ScreenPoint(hTop, ptGlobal);
        }
        const QPoint pt = ptGlobal - pWindow->mapToGlobal(QPoint(0, 0));
        return POINT{d.ptPos.x + pt.x(), d.ptPos.y + pt.y()};
    }

    QPoint GlobalPoint(HWND hTop, POINT ptScreen) override {
        const DisplayWindow d = AfxDisplayHost().Describe(hTop);
        const QWindow* pWindow = d.pWidget ? d.pWidget->windowHandle() : nullptr;
        if (pWindow == nullptr) {
            return DisplayRoute::GlobalPoint(hTop, ptScreen);
        }
        return pWindow->mapToGlobal(QPoint(0, 0)) +
               QPoint(ptScreen.x - d.ptPos.x, ptScreen.y - d.ptPos.y);
    }

    void PrepareMenu(HWND h, QWidget* pMenu) override {
        if (m_kind == OwnedSurface::Popup) {
            AttachMenuToPopup(pMenu, AfxDisplayHost().Describe(h).pWidget);
        }
    }

    // A client learns the pointer only from its own surfaces' events, relative to them.
    bool ReadsPointer() const override { return false; }

    bool StartSystemMove(HWND h) override {
        return StartCompositorMove(AfxDisplayHost().Describe(h).pWidget);
    }

    QImage::Format PaintFormat(HWND h) override {
        const DisplayWindow d = AfxDisplayHost().Describe(h);
        return d.bPopup && IsDocked(d.pWidget) ? QImage::Format_ARGB32_Premultiplied
                                               : QImage::Format_RGB32;
    }

    void FinishPaint(HWND h, QImage& image, POINT ptOrigin, const BYTE* pAlpha,
                     std::size_t nAlphaStride) override {
        auto* pPixels = reinterpret_cast<std::uint32_t*>(image.bits());
        const std::size_t nStride = std::size_t(image.bytesPerLine() / 4);
        const bool bAlpha = image.format() == QImage::Format_ARGB32_Premultiplied;
        const DisplayWindow d = h ? AfxDisplayHost().Describe(h) : DisplayWindow{};
        const bool bNoRegion = !bAlpha || !d.pShownRgn;
        ApplyRegionAlpha(pPixels, image.width(), image.height(), nStride, ptOrigin,
                         bNoRegion ? std::span<const RECT>() : GetRegionRects(*d.pShownRgn),
                         bNoRegion);
        // The compositor always blends a surface with alpha.
        if (bAlpha) {
            ApplyPaintedOpacity(pPixels, image.width(), image.height(), nStride, pAlpha,
                                nAlphaStride);
        }
    }

private:
    OwnedSurface m_kind;
};

}  // namespace

DisplayRoute& WaylandDisplayRoute(OwnedSurface kind) {
    static WaylandRoute subsurfaces(OwnedSurface::Subsurface);
    static WaylandRoute popups(OwnedSurface::Popup);
    return kind == OwnedSurface::Popup ? popups : subsurfaces;
}
