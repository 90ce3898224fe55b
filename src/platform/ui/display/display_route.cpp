// The routes that need no display system of their own: the parts every route shares, Qt's widget
// masks, and the offscreen platform; and the choice of the route.
#include "platform/ui/display/display_route.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <span>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/ui/display/qt_region.h"
#include "platform/ui/display/session.h"
#include "platform/ui/display/wayland/wayland_route.h"
#include "platform/ui/display/x11/shape_output.h"
#include "platform/ui/display/x11/x11_route.h"

void DisplayRoute::PrepareWindow(QWidget*) {}

Qt::WindowFlags DisplayRoute::OwnedPopupFlags() const {
    // Left alone by the window manager (see x11/popup_stacking.h).
    return Qt::Tool | Qt::X11BypassWindowManagerHint;
}

bool DisplayRoute::MovesSlowly(HWND) {
    return false;
}

std::size_t DisplayRoute::LightShapeRects() const {
    return kLightShapeRects;
}

void DisplayRoute::PlaceTopLevel(HWND hWnd, int x, int y, int cx, int cy) {
    if (QWidget* w = AfxDisplayHost().Describe(hWnd).pWidget) {
        w->setGeometry(x, y, cx, cy);
    }
}

POINT DisplayRoute::ScreenPoint(HWND, QPoint ptGlobal) {
    return POINT{ptGlobal.x(), ptGlobal.y()};
}

QPoint DisplayRoute::GlobalPoint(HWND, POINT ptScreen) {
    return QPoint(ptScreen.x, ptScreen.y);
}

void DisplayRoute::PrepareMenu(HWND, QWidget*) {}

bool DisplayRoute::ReadsPointer() const {
    return true;
}

bool DisplayRoute::StartSystemMove(HWND) {
    return false;
}

void DisplayRoute::MoveWindow(HWND, const std::function<void()>& fnPlace) {
    fnPlace();
}

void DisplayRoute::BatchMove(HWND h, const std::function<void(HWND)>& fnSend) {
    fnSend(h);
}

void DisplayRoute::ForgetMoves(HWND) {}

bool DisplayRoute::MovesUnderWay() const {
    return false;
}

bool DisplayRoute::FollowsSystemMoves() const {
    return false;
}

void DisplayRoute::AttachPopup(HWND) {}
void DisplayRoute::DetachPopup(HWND) {}
void DisplayRoute::OwnerPressed(HWND) {}

QImage::Format DisplayRoute::PaintFormat(HWND) {
    return QImage::Format_RGB32;
}

void DisplayRoute::FinishPaint(HWND, QImage& image, POINT ptOrigin, const BYTE*, std::size_t) {
    // An opaque paint: every pixel gets the alpha Qt wants there.
    ApplyRegionAlpha(reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                     std::size_t(image.bytesPerLine() / 4), ptOrigin, {}, true);
}

void DisplayRoute::ReadScreenFormat() {
    if (qGuiApp == nullptr) {
        return;
    }
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    SetScreenBitsPerPixel(pScreen != nullptr ? pScreen->depth() : 32);
}

// Qt's screens: on X11 those are RandR's monitors or Xinerama's screens (the whole root window
// where neither exists), and a screen's available geometry is _NET_WORKAREA intersected with it,
// kept up to date as panels come and go.
std::vector<MONITORINFO> DisplayRoute::Monitors() {
    std::vector<MONITORINFO> monitors;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        QRect work = s->availableGeometry() & g;
        if (work.isEmpty()) {
            work = g;
        }
        monitors.push_back(MONITORINFO{
            RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
            RECT{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()}});
    }
    return monitors;
}

namespace {

// Qt's widget mask, on platforms without a route of their own.
class MaskRoute : public DisplayRoute {
public:
    void ApplyRegion(HWND h) override {
        const DisplayWindow d = AfxDisplayHost().Describe(h);
        QWidget* w = d.pWidget;
        if (w == nullptr) {
            return;
        }
        const bool bEmpty = !d.HasArea();
        if (!d.pRgn && !bEmpty) {
            w->clearMask();
            return;
        }
        const auto rects = d.pRgn ? GetRegionRects(*d.pRgn) : std::span<const RECT>();
        if (rects.size() > kMaxMaskRects) {
            w->clearMask();
            return;
        }
        const QRegion region = QRegionFromRects(rects);
        // An empty QRegion would mean "no mask": show nothing with a pixel outside the window.
        w->setMask(region.isEmpty() || bEmpty ? QRegion(-1, -1, 1, 1) : region);
    }

private:
    // A region becomes a widget mask only up to this size: a mask is sent whole, and very
    // large ones cost more than they show.
    static constexpr std::size_t kMaxMaskRects = 65536;
};

// Qt's offscreen platform shows nothing and keeps no mask; the core keeps the region.
class OffscreenRoute : public DisplayRoute {
public:
    void ApplyRegion(HWND) override {}
};

DisplayRoute& ChooseRoute() {
    static MaskRoute mask;
    static OffscreenRoute offscreen;
    const QString sPlatform = QGuiApplication::platformName();
    if (sPlatform == QLatin1String("xcb")) {
        return X11DisplayRoute();
    }
    if (sPlatform.startsWith(QLatin1String("wayland"))) {
        // sway gives a subsurface no input outside its owner's rectangle; a popup it does.
        return WaylandDisplayRoute(ReadDisplaySession().bSway ? OwnedSurface::Popup
                                                              : OwnedSurface::Subsurface);
    }
    if (sPlatform == QLatin1String("offscreen")) {
        return offscreen;
    }
    return mask;
}

const DisplayHost* g_pHost = nullptr;

}  // namespace

DisplayRoute& AfxDisplayRoute() {
    // The platform is known once Qt's application object exists, and stays.
    static DisplayRoute* pChosen = nullptr;
    if (pChosen != nullptr) {
        return *pChosen;
    }
    DisplayRoute& route = ChooseRoute();
    if (qGuiApp != nullptr) {
        pChosen = &route;
    }
    return route;
}

void AfxSetDisplayHost(const DisplayHost* pHost) {
    g_pHost = pHost;
}

const DisplayHost& AfxDisplayHost() {
    return *g_pHost;
}

bool AfxPrepareDisplay() {
    const DisplaySession session = ReadDisplaySession();
    if (session.sPlatform.empty() && !session.bWayland && !session.bX11) {
        std::fputs(
            "maskora: no display to show the window on (neither DISPLAY nor "
            "WAYLAND_DISPLAY is set)\n",
            stderr);
        return false;
    }
    // Qt's Wayland windows count as hidden once a frame waits 100 ms for the compositor, and a
    // docked picture whose frame comes back before its owner's is never shown again: it stops
    // repainting. Maskora paints only when something changed, so it can wait for the frame.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT")) {
        qputenv("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT", "0");
    }
    std::string sFirstProblem;
    for (const std::string& sPlatform : PlatformsToTry(session)) {
        // A list of platforms is Qt's own to try.
        std::string sProblem;
        if (sPlatform.find(';') == std::string::npos) {
            if (sPlatform.starts_with("xcb")) {
                sProblem = X11DisplayProblem();
            } else if (sPlatform.starts_with("wayland")) {
                sProblem = WaylandDisplayProblem();
            }
        }
        if (sProblem.empty()) {
            qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(sPlatform));
            return true;
        }
        if (sFirstProblem.empty()) {
            sFirstProblem = sProblem;
        }
    }
    std::fprintf(stderr, "maskora: %s\n", sFirstProblem.c_str());
    return false;
}
