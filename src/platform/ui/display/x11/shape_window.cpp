#include "platform/ui/display/x11/shape_window.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ui/display/alpha_paint.h"
#include "platform/ui/display/x11/shape_output.h"
#include "platform/ui/display/x11/x11_route.h"
#include "platform/ui/display/x11/x11_shape.h"

namespace {

// The region of an expose event; Qt keeps it for its own window classes.
struct ExposeAccess : QExposeEvent {
    static const QRegion& RegionOf(const QExposeEvent& e) { return e.*(&ExposeAccess::m_region); }
};

class ShapeState;
std::vector<ShapeState*>& States() {
    static std::vector<ShapeState*> states;
    return states;
}

// Follows the compositing manager's selection. One for the program, made on first use.
class CompositorWatch : public QAbstractNativeEventFilter {
public:
    // The watch of the screen whose root window is root, made on first use; it lives as
    // long as the program.
    static CompositorWatch& Get(xcb_window_t root) {
        static CompositorWatch* p = new CompositorWatch(root);
        return *p;
    }
    bool IsComposited() const { return m_bComposited || m_bXWayland; }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

private:
    explicit CompositorWatch(xcb_window_t root);
    xcb_atom_t m_atom = XCB_NONE;
    std::uint8_t m_nFirstEvent = 0;
    bool m_bXfixes = false;
    bool m_bComposited = false;
    bool m_bXWayland = false;
};

// What the server holds of one popup's shape, and the expose handling of its window.
class ShapeState : public QObject {
public:
    explicit ShapeState(QWidget* w) : QObject(w), m_pWidget(w) {
        States().push_back(this);
        if (QWindow* wh = w->windowHandle()) {
            wh->installEventFilter(this);
        }
        xcb_connection_t* c = AfxXcbConnection();
        const xcb_window_t win = xcb_window_t(w->winId());
        if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr)) {
            m_bTranslucent = g->depth == 32;
            m_root = g->root;
            std::free(g);
        }
    }
    ~ShapeState() override {
        auto& s = States();
        s.erase(std::remove(s.begin(), s.end(), this), s.end());
    }

    static ShapeState* Of(QWidget* w, bool bCreate) {
        for (ShapeState* p : States()) {
            if (p->m_pWidget == w) {
                return p;
            }
        }
        if (bCreate && w->testAttribute(Qt::WA_WState_Created)) {
            return new ShapeState(w);  // a child of the widget: it goes with it
        }
        return nullptr;
    }

    QWidget* Widget() const { return m_pWidget; }
    xcb_window_t Root() const { return m_root; }
    HWND Hwnd() const { return AfxDisplayHost().WindowOf(m_pWidget); }

    // Whether a window manager holds the window: in a frame of its own (m_frame then), or
    // announced on the root. Unmapping such a window would withdraw it.
    bool IsManaged() {
        xcb_connection_t* c = AfxXcbConnection();
        const xcb_window_t win = xcb_window_t(m_pWidget->winId());
        bool bManaged = false;
        m_frame = XCB_NONE;
        if (auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr)) {
            bManaged = t->parent != t->root;
            if (bManaged) {
                m_frame = t->parent;
            }
            std::free(t);
        }
        if (!bManaged) {
            // A window that the window manager leaves alone may be unmapped at will.
            if (auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, win),
                                                          nullptr)) {
                const bool bOverride = a->override_redirect != 0;
                std::free(a);
                if (bOverride) {
                    return false;
                }
            }
            static const xcb_atom_t atom = [c] {
                const char* name = "_NET_SUPPORTING_WM_CHECK";
                auto* r = xcb_intern_atom_reply(
                    c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
                const xcb_atom_t a = r ? r->atom : XCB_NONE;
                std::free(r);
                return a;
            }();
            auto* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, m_root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            if (p != nullptr) {
                bManaged = xcb_get_property_value_length(p) >= 4;
                std::free(p);
            }
        }
        return bManaged;
    }

    // A window manager copies the window's bounding shape to its frame when it hears of a
    // change, reading the shape as it is by then. Before a new shape is set, the frame must
    // have taken the empty one, or the frame goes from the old shape straight to the new one
    // and the server repaints what it uncovers rectangle by rectangle.
    void WaitForEmptyFrame() {
        if (m_frame == XCB_NONE) {
            return;
        }
        xcb_connection_t* c = AfxXcbConnection();
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        do {
            auto* e =
                xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, m_frame), nullptr);
            const bool bEmpty =
                e == nullptr || (e->bounding_shaped && (e->bounding_shape_extents_width == 0 ||
                                                        e->bounding_shape_extents_height == 0));
            std::free(e);
            if (bEmpty) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        } while (std::chrono::steady_clock::now() < tEnd);
    }

    // Keeps the server's notices of a route from Qt: its expose events (one per rectangle of
    // the shape) and, while the window is unmapped for the change, the unmap and map, which
    // would make Qt wait for a fresh expose and then paint the window several times. One
    // repaint of the whole window follows (EndQuiet): one request, clipped once by the shape.
    void BeginQuiet(bool bUnmapping) {
        xcb_connection_t* c = AfxXcbConnection();
        const xcb_window_t win = xcb_window_t(m_pWidget->winId());
        if (auto* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, win), nullptr)) {
            m_nEventMask = a->your_event_mask;
            std::free(a);
        }
        std::uint32_t quiet = m_nEventMask & ~std::uint32_t(XCB_EVENT_MASK_EXPOSURE);
        if (bUnmapping) {
            quiet &= ~std::uint32_t(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        }
        xcb_change_window_attributes(c, win, XCB_CW_EVENT_MASK, &quiet);
    }
    void EndQuiet() {
        xcb_connection_t* c = AfxXcbConnection();
        const xcb_window_t win = xcb_window_t(m_pWidget->winId());
        xcb_change_window_attributes(c, win, XCB_CW_EVENT_MASK, &m_nEventMask);
        xcb_flush(c);
        // The window keeps no pixels of its own where it was hidden.
        m_pWidget->update();
    }

    std::size_t m_nBoundingRects = 0;
    bool m_bTranslucent = false;

protected:
    // Qt flushes an exposed region one request per rectangle, each clipped by the window's
    // shape: rectangles squared in the server. One request for the exposed box is clipped once.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Expose || m_bResending) {
            return false;
        }
        auto* ex = static_cast<QExposeEvent*>(e);
        const QRegion& rgn = ExposeAccess::RegionOf(*ex);
        if (rgn.rectCount() <= 1) {
            return false;
        }
        QExposeEvent whole(QRegion(rgn.boundingRect()));
        m_bResending = true;
        QCoreApplication::sendEvent(o, &whole);
        m_bResending = false;
        return true;
    }

private:
    QWidget* m_pWidget;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_frame = XCB_NONE;
    std::uint32_t m_nEventMask = 0;
    bool m_bResending = false;
};

CompositorWatch::CompositorWatch(xcb_window_t root) {
    xcb_connection_t* c = AfxXcbConnection();
    if (c == nullptr) {
        return;
    }
    // XWayland is always composited by the Wayland compositor.
    {
        const char* name = "XWAYLAND";
        auto* r = xcb_query_extension_reply(
            c, xcb_query_extension(c, std::uint16_t(std::strlen(name)), name), nullptr);
        m_bXWayland = r && r->present;
        std::free(r);
    }
    int nScreen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        if (it.data->root == root) {
            break;
        }
        ++nScreen;
    }
    const std::string sName = CompositorSelectionName(nScreen);
    auto* ar = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(sName.size()), sName.c_str()), nullptr);
    m_atom = ar ? ar->atom : XCB_NONE;
    std::free(ar);
    if (m_atom == XCB_NONE) {
        return;
    }
    if (auto* o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_atom), nullptr)) {
        m_bComposited = o->owner != XCB_NONE;
        std::free(o);
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (ext != nullptr && ext->present) {
        auto* v = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr);
        if (v != nullptr) {
            m_bXfixes = v->major_version >= 1;
            std::free(v);
        }
    }
    if (m_bXfixes) {
        m_nFirstEvent = ext->first_event;
        xcb_xfixes_select_selection_input(
            c, root, m_atom,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

void ReapplyAll() {
    for (ShapeState* s : std::vector<ShapeState*>(States())) {
        HWND h = s->Hwnd();
        if (h == nullptr) {
            continue;
        }
        ShapeWindowApply(h);
        // The pixels outside the old bounding shape were never drawn, and the alpha follows
        // the path: the whole window is painted again.
        s->Widget()->update();
    }
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_bXfixes || eventType != "xcb_generic_event_t") {
        return false;
    }
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & 0x7F) != m_nFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        return false;
    }
    auto* sn = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev);
    if (sn->selection != m_atom) {
        return false;
    }
    const bool bNow = sn->owner != XCB_NONE;
    if (bNow != m_bComposited) {
        m_bComposited = bNow;
        // Not inside Qt's event handling: the shapes are set once the loop runs again.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &ReapplyAll, Qt::QueuedConnection);
    }
    return false;
}

bool Composited(xcb_window_t root) {
    return CompositorWatch::Get(root).IsComposited();
}

// Whether a window manager holds the window, asked of the server only where the route can
// depend on it: a shape small enough to change in place costs no round trip.
bool ManagedForRoute(ShapeState* s, std::size_t nOldRects, std::size_t nNewRects) {
    return std::max(nOldRects, nNewRects) > kPlainShapeMaxRects && s->IsManaged();
}

std::size_t RegionRectCount(const DisplayWindow& d) {
    if (!d.HasArea() || !d.pShownRgn) {
        return 0;
    }
    return GetRegionRects(*d.pShownRgn).size();
}

// Whether the window's new bounding shape is its whole rectangle: it then holds any old one.
bool BoundingIsWhole(const DisplayWindow& d, ShapeKinds kinds) {
    if (!d.HasArea()) {
        return false;
    }
    if (kinds == ShapeKinds::InputOnly || !d.pShownRgn) {
        return true;
    }
    const auto rects = GetRegionRects(*d.pShownRgn);
    return rects.size() == 1 && rects[0].left <= 0 && rects[0].top <= 0 &&
           rects[0].right >= d.nWidth && rects[0].bottom >= d.nHeight;
}

DisplayWindow DescribeOrNone(HWND h) {
    return h ? AfxDisplayHost().Describe(h) : DisplayWindow{};
}

}  // namespace

void ShapeWindowPrepare(QWidget* w) {
    if (w == nullptr || !AfxIsXcb()) {
        return;
    }
    // With a compositor the window's alpha shows the region; without one the bounding shape
    // does and the alpha is not looked at. Either way the visual stays.
    w->setAttribute(Qt::WA_TranslucentBackground);
}

bool ShapeWindowApply(HWND h) {
    const DisplayWindow d = DescribeOrNone(h);
    QWidget* w = d.pWidget;
    if (w == nullptr || !AfxIsXcb()) {
        return false;
    }
    xcb_connection_t* c = AfxXcbConnection();
    ShapeState* s = c ? ShapeState::Of(w, true) : nullptr;
    if (s == nullptr) {
        return true;
    }
    const bool bEmpty = !d.HasArea();
    const ShapeKinds kinds = ChooseShapeKinds(Composited(s->Root()), s->m_bTranslucent);
    const std::size_t nRects = RegionRectCount(d);
    const std::size_t nNewBounding = kinds == ShapeKinds::InputOnly ? 0 : nRects;
    const bool bMapped = w->isVisible();
    const ShapeRoute route =
        bMapped ? ChooseShapeRoute(ShapeKinds::BoundingAndInput,
                                   ManagedForRoute(s, s->m_nBoundingRects, nNewBounding),
                                   s->m_nBoundingRects, nNewBounding, BoundingIsWhole(d, kinds))
                : ShapeRoute::InPlace;
    const xcb_window_t win = xcb_window_t(w->winId());
    const int cx = std::max<LONG>(1, d.nWidth), cy = std::max<LONG>(1, d.nHeight);
    const HRGN* pRgn = d.pShownRgn;
    if (route != ShapeRoute::InPlace) {
        s->BeginQuiet(route == ShapeRoute::Unmapped);
    }
    if (route == ShapeRoute::Unmapped) {
        xcb_unmap_window(c, win);
    } else if (route == ShapeRoute::ThroughEmpty) {
        SetX11EmptyBounding(c, win);
        xcb_flush(c);
        s->WaitForEmptyFrame();
    }
    ApplyX11Shape(c, win, cx, cy, pRgn, bEmpty, kinds);
    if (route == ShapeRoute::Unmapped) {
        xcb_map_window(c, win);
    }
    if (route != ShapeRoute::InPlace) {
        s->EndQuiet();
    }
    s->m_nBoundingRects = nNewBounding;
    return true;
}

bool ShapeWindowMovesSlowly(HWND h) {
    const DisplayWindow d = DescribeOrNone(h);
    QWidget* w = d.pWidget;
    if (w == nullptr || !AfxIsXcb() || !d.pRgn) {
        return false;
    }
    ShapeState* s = ShapeState::Of(w, false);
    if (s == nullptr) {
        return false;
    }
    const ShapeKinds kinds = ChooseShapeKinds(Composited(s->Root()), s->m_bTranslucent);
    return NeedsLightShapeToMove(kinds, GetRegionRects(*d.pRgn).size());
}

ShapeWindowMove::ShapeWindowMove(HWND h) : m_hWnd(h), m_nRoute(int(ShapeRoute::InPlace)) {
    QWidget* w = DescribeOrNone(h).pWidget;
    if (w == nullptr || !AfxIsXcb() || !w->isVisible()) {
        return;
    }
    ShapeState* s = ShapeState::Of(w, false);
    if (s == nullptr || s->m_nBoundingRects == 0) {
        return;
    }
    const ShapeRoute route = ChooseShapeRoute(
        ShapeKinds::BoundingAndInput, ManagedForRoute(s, s->m_nBoundingRects, s->m_nBoundingRects),
        s->m_nBoundingRects, s->m_nBoundingRects);
    if (route == ShapeRoute::InPlace) {
        return;
    }
    xcb_connection_t* c = AfxXcbConnection();
    const xcb_window_t win = xcb_window_t(w->winId());
    s->BeginQuiet(route == ShapeRoute::Unmapped);
    if (route == ShapeRoute::Unmapped) {
        xcb_unmap_window(c, win);
    } else {
        SetX11EmptyBounding(c, win);
        xcb_flush(c);
        s->WaitForEmptyFrame();
    }
    m_nRoute = int(route);
}

ShapeWindowMove::~ShapeWindowMove() {
    const auto route = ShapeRoute(m_nRoute);
    if (route == ShapeRoute::InPlace) {
        return;
    }
    const DisplayWindow d = AfxDisplayHost().Describe(m_hWnd);
    QWidget* w = d.pWidget;
    ShapeState* s = w ? ShapeState::Of(w, false) : nullptr;
    if (s == nullptr) {
        return;
    }
    xcb_connection_t* c = AfxXcbConnection();
    const xcb_window_t win = xcb_window_t(w->winId());
    if (route == ShapeRoute::Unmapped) {
        xcb_map_window(c, win);
    } else {
        const int cx = std::max<LONG>(1, d.nWidth), cy = std::max<LONG>(1, d.nHeight);
        // The input shape was left as it was: setting it again would make a window manager
        // copy it, and the frame's complex bounding shape be validated once more.
        ApplyX11Shape(c, win, cx, cy, d.pShownRgn, !d.HasArea(), ShapeKinds::BoundingAndInput,
                      true);
    }
    s->EndQuiet();
}

QImage::Format ShapeWindowPaintFormat(HWND h) {
    const DisplayWindow d = DescribeOrNone(h);
    QWidget* w = d.pWidget;
    ShapeState* s = w && d.bPopup ? ShapeState::Of(w, false) : nullptr;
    return s && s->m_bTranslucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

void ShapeWindowFinishPaint(HWND h, QImage& image, POINT ptOrigin, const BYTE* pAlpha,
                            std::size_t nAlphaStride) {
    auto* pPixels = reinterpret_cast<std::uint32_t*>(image.bits());
    const std::size_t nStride = std::size_t(image.bytesPerLine() / 4);
    const bool bAlpha = image.format() == QImage::Format_ARGB32_Premultiplied;
    // The region shown: a dragged picture's outline shows the keyed pixels inside it too.
    const DisplayWindow d = DescribeOrNone(h);
    const bool bNoRegion = !bAlpha || !h || !d.pShownRgn;
    ApplyRegionAlpha(pPixels, image.width(), image.height(), nStride, ptOrigin,
                     bNoRegion ? std::span<const RECT>() : GetRegionRects(*d.pShownRgn), bNoRegion);
    // Only a compositor blends: without one the server shows a 32-bit window's colours as they
    // stand, so they stay unmultiplied and the pixels opaque.
    QWidget* w = bAlpha && h ? d.pWidget : nullptr;
    ShapeState* s = w ? ShapeState::Of(w, false) : nullptr;
    if (s != nullptr && Composited(s->Root())) {
        ApplyPaintedOpacity(pPixels, image.width(), image.height(), nStride, pAlpha, nAlphaStride);
    }
}
