/*
 * Plugs the X server into the display route. X11Route keeps no state of its own and passes window
 * work on to the shape, move batching and popup stacking functions, so the one static instance can
 * serve every window. Two calls lean on the base class: the screen format when the X11 reading
 * fails, and the monitor list as a starting point. X11DisplayProblem opens a connection of its
 * own, because it runs before Qt has one.
 */
#include "platform/ui/display/x11/x11_route.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/display/x11/move_batch.h"
#include "platform/ui/display/x11/popup_stacking.h"
#include "platform/ui/display/x11/screen_format.h"
#include "platform/ui/display/x11/shape_window.h"

bool AfxIsXcb() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_connection_t* AfxXcbConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

namespace {

class X11Route : public DisplayRoute {
public:
    void PrepareWindow(QWidget* pWidget) override { ShapeWindowPrepare(pWidget); }
    void ApplyRegion(HWND h) override { ShapeWindowApply(h); }
    bool MovesSlowly(HWND h) override { return ShapeWindowMovesSlowly(h); }
    void MoveWindow(HWND h, const std::function<void()>& fnPlace) override {
        // The object has to live across fnPlace: its destructor closes the move, so a temporary
        // would be gone before the geometry changes.
        ShapeWindowMove move(h);
        fnPlace();
    }
    void BatchMove(HWND h, const std::function<void(HWND)>& fnSend) override {
        AfxBatchMove(h, fnSend);
    }
    void ForgetMoves(HWND h) override { AfxForgetMoves(h); }
    bool MovesUnderWay() const override { return AfxMovesUnderWay(); }
    bool FollowsSystemMoves() const override { return true; }
    void AttachPopup(HWND hPopup) override { PopupStackingAttach(hPopup); }
    void DetachPopup(HWND hPopup) override { PopupStackingDetach(hPopup); }
    void OwnerPressed(HWND hOwner) override { PopupStackingOwnerPressed(hOwner); }
    QImage::Format PaintFormat(HWND h) override { return ShapeWindowPaintFormat(h); }
    void FinishPaint(HWND h, QImage& image, POINT ptOrigin, const BYTE* pAlpha,
                     std::size_t nAlphaStride) override {
        ShapeWindowFinishPaint(h, image, ptOrigin, pAlpha, nAlphaStride);
    }
    void ReadScreenFormat() override {
        if (!AfxReadX11ScreenFormat()) {
            DisplayRoute::ReadScreenFormat();
        }
    }
    std::vector<MONITORINFO> Monitors() override {
        std::vector<MONITORINFO> monitors = DisplayRoute::Monitors();
        // Only a strictly longer list wins: two heads replace one Qt screen, while two against two
        // keeps Qt's.
        if (std::vector<MONITORINFO> heads = XineramaMonitors(); heads.size() > monitors.size()) {
            monitors = std::move(heads);
        }
        return monitors;
    }
};

}  // namespace

DisplayRoute& X11DisplayRoute() {
    static X11Route route;
    return route;
}

std::string X11DisplayProblem() {
    const char* pszDisplay = std::getenv("DISPLAY");
    if (pszDisplay == nullptr || *pszDisplay == '\0') {
        return "no X display (DISPLAY is not set)";
    }
    int nScreen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &nScreen);
    // xcb_connect returns a connection object even on failure, so the error is read from it and it
    // is disconnected either way.
    const bool bFailed = xcb_connection_has_error(c) != 0;
    xcb_disconnect(c);
    return bFailed ? std::string("cannot open the X display ") + pszDisplay : std::string();
}
