#include "platform/ui/display/x11/popup_stacking.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ui/display/x11/shape_window.h"
#include "platform/ui/display/x11/x11_route.h"

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* p) {
    return Reply<T>(p, &std::free);
}

// The popup's widget and its owner's, as the window core has them now.
QWidget* PopupWidget(HWND hPopup) {
    return AfxDisplayHost().Describe(hPopup).pWidget;
}
QWidget* OwnerWidget(HWND hPopup) {
    return AfxDisplayHost().Describe(hPopup).pOwnerWidget;
}

// One popup and what is known of its owner. m_wndFrame is the root's child that holds the owner's
// window, XCB_NONE until found; m_bHidden tells that the popup was unmapped here because that
// window is not viewable.
struct KeptPopup {
    HWND m_hPopup = nullptr;
    xcb_window_t m_wndPopup = XCB_NONE;
    xcb_window_t m_wndOwner = XCB_NONE;
    xcb_window_t m_wndFrame = XCB_NONE;
    xcb_window_t m_wndFrameBelow = XCB_NONE;  // the sibling under the frame, as last reported
    bool m_bHidden = false;
    int m_nRestacks = 0;  // restacks in a row that were undone
};

// Some window managers keep every override-redirect window above the windows they manage and
// undo a restack at once. After this many undone restacks in a row the popup stays where the
// window manager puts it, until the next press in the owner.
constexpr int kMaxRestacks = 3;

class PopupStacker : public QAbstractNativeEventFilter {
public:
    static PopupStacker& Get() {
        static PopupStacker* p = new PopupStacker;
        return *p;
    }

    void Attach(HWND h) {
        xcb_connection_t* c = AfxXcbConnection();
        const DisplayWindow d = AfxDisplayHost().Describe(h);
        if (c == nullptr || d.hOwner == nullptr || d.pOwnerWidget == nullptr) {
            return;
        }
        if (m_wndRoot == XCB_NONE) {
            Start(c);
        }
        KeptPopup k;
        k.m_hPopup = h;
        k.m_wndPopup = xcb_window_t(d.pWidget->winId());
        k.m_wndOwner = xcb_window_t(d.pOwnerWidget->winId());
        m_popups.push_back(k);
        ScheduleCheck();
    }

    void OwnerPressed(HWND hOwner) {
        for (const KeptPopup& k : m_popups) {
            if (AfxDisplayHost().Describe(k.m_hPopup).hOwner == hOwner) {
                m_bRaiseWanted = true;
                ScheduleCheck();
            }
        }
    }

    void Detach(HWND h) {
        m_popups.erase(std::remove_if(m_popups.begin(), m_popups.end(),
                                      [h](const KeptPopup& k) { return k.m_hPopup == h; }),
                       m_popups.end());
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (m_popups.empty() || eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        switch (e->response_type & 0x7F) {
            case XCB_CONFIGURE_NOTIFY: {
                const auto* ev = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
                if (ev->event == m_wndRoot) {
                    OnRestack(ev->window, ev->above_sibling);
                }
                break;
            }
            case XCB_CIRCULATE_NOTIFY:
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_REPARENT_NOTIFY:
            case XCB_DESTROY_NOTIFY:
                OnTreeChange(e);
                break;
            default:
                break;
        }
        return false;
    }

private:
    void Start(xcb_connection_t* c) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        m_wndRoot = xcb_setup_roots_iterator(setup).data->root;
        // The root's children come and go and change places: that is how a window manager
        // raises, lowers, iconifies and moves between desktops. Qt's own mask is kept.
        auto attrs = Own(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_wndRoot), nullptr));
        const std::uint32_t mask =
            (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, m_wndRoot, XCB_CW_EVENT_MASK, &mask);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    void OnRestack(xcb_window_t window, xcb_window_t below) {
        for (KeptPopup& k : m_popups) {
            // The frame and the popup report every step of a drag: only a change of the
            // window under them is a restack. Any other window's report may be one (window
            // managers move markers of their own layers between windows).
            const bool bFrameMoved = window == k.m_wndFrame && below != k.m_wndFrameBelow;
            const bool bPopupMoved = window == k.m_wndPopup && below != k.m_wndFrame;
            const bool bOther = window != k.m_wndFrame && window != k.m_wndPopup;
            if (window == k.m_wndFrame) {
                k.m_wndFrameBelow = below;
            }
            if (bFrameMoved || bPopupMoved || bOther || k.m_wndFrame == XCB_NONE) {
                ScheduleCheck();
            }
        }
    }

    void OnTreeChange(const xcb_generic_event_t* e) {
        // The window concerned is the second field of each of these events, after the window
        // the event was reported on.
        const auto* ev = reinterpret_cast<const xcb_map_notify_event_t*>(e);
        for (KeptPopup& k : m_popups) {
            if (ev->window == k.m_wndFrame || ev->window == k.m_wndOwner ||
                ev->window == k.m_wndPopup) {
                if ((e->response_type & 0x7F) != XCB_MAP_NOTIFY || ev->window != k.m_wndPopup) {
                    ScheduleCheck();
                }
            }
        }
    }

    void ScheduleCheck() {
        if (m_bCheckPending) {
            return;
        }
        m_bCheckPending = true;
        // Events come in bursts (a raise restacks several windows): one look after the burst.
        QTimer::singleShot(0, [this] {
            m_bCheckPending = false;
            Check();
        });
    }

    // The root's child that holds the window.
    xcb_window_t TopLevelOf(xcb_connection_t* c, xcb_window_t window) {
        for (int i = 0; i < 64 && window != XCB_NONE; ++i) {
            auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree) {
                return XCB_NONE;
            }
            if (tree->parent == tree->root || tree->parent == XCB_NONE) {
                return window;
            }
            window = tree->parent;
        }
        return XCB_NONE;
    }

    void Check() {
        xcb_connection_t* c = AfxXcbConnection();
        if (c == nullptr || m_popups.empty()) {
            return;
        }
        const bool bRaise = m_bRaiseWanted;
        m_bRaiseWanted = false;
        auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, m_wndRoot), nullptr));
        if (!tree) {
            return;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int nChildren = xcb_query_tree_children_length(tree.get());
        auto indexOf = [&](xcb_window_t w) {
            const auto* p = std::find(children, children + nChildren, w);
            return p == children + nChildren ? -1 : int(p - children);
        };
        for (KeptPopup& k : m_popups) {
            k.m_wndFrame = TopLevelOf(c, k.m_wndOwner);
            if (k.m_wndFrame == XCB_NONE) {
                continue;
            }
            auto attrs = Own(xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, k.m_wndFrame), nullptr));
            const bool bOwnerShows = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            if (!bOwnerShows) {
                if (QWidget* w = PopupWidget(k.m_hPopup); !k.m_bHidden && w && w->isVisible()) {
                    xcb_unmap_window(c, k.m_wndPopup);
                    k.m_bHidden = true;
                }
                continue;
            }
            if (k.m_bHidden) {
                xcb_map_window(c, k.m_wndPopup);
                k.m_bHidden = false;
            }
            const int nFrame = indexOf(k.m_wndFrame);
            const int nPopup = indexOf(k.m_wndPopup);
            if (bRaise && IsCovered(c, children, nChildren, nFrame, k)) {
                // The window manager hears this as the owner asking to be raised. The popup
                // follows once the frame has moved, which a restack reports.
                const std::uint32_t stack = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c, k.m_wndOwner, XCB_CONFIG_WINDOW_STACK_MODE, &stack);
                continue;
            }
            if (bRaise) {
                k.m_nRestacks = 0;
            }
            if (nFrame < 0 || nPopup < 0) {
                continue;
            }
            // Restacking a window costs the server a new clip of its shape, as a move does: a
            // popup whose shape is costly to move is restacked only when a window between it
            // and its owner's frame lies over the popup, so that what shows is the same.
            const bool bInPlace =
                nPopup == nFrame + 1 ||
                (ShapeWindowMovesSlowly(k.m_hPopup) &&
                 !AnyWindowOver(c, children, std::min(nFrame, nPopup) + 1, std::max(nFrame, nPopup),
                                PopupWidget(k.m_hPopup)->geometry(), k, false));
            if (bInPlace) {
                k.m_nRestacks = 0;
            } else if (k.m_nRestacks < kMaxRestacks) {
                ++k.m_nRestacks;
                const std::uint32_t values[] = {k.m_wndFrame, XCB_STACK_MODE_ABOVE};
                xcb_configure_window(c, k.m_wndPopup,
                                     XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                     values);
            }
        }
        xcb_flush(c);
    }

    // Whether a viewable window among the root's children [nFrom, nTo), the popup aside, overlaps
    // rc. With bManagedOnly only the window manager's windows count: menus and tips
    // (override-redirect) stay above everything, and input-only windows show nothing.
    bool AnyWindowOver(xcb_connection_t* c, const xcb_window_t* children, int nFrom, int nTo,
                       const QRect& rc, const KeptPopup& k, bool bManagedOnly) {
        for (int i = std::max(0, nFrom); i < nTo; ++i) {
            const xcb_window_t w = children[i];
            if (w == k.m_wndPopup) {
                continue;
            }
            auto attrs =
                Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
            if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE ||
                (bManagedOnly &&
                 (attrs->override_redirect || attrs->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT))) {
                continue;
            }
            auto g = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
            if (g && QRect(g->x, g->y, g->width, g->height).intersects(rc)) {
                return true;
            }
        }
        return false;
    }

    // Whether a window of the window manager's lies above the owner's frame over the owner or
    // the popup.
    bool IsCovered(xcb_connection_t* c, const xcb_window_t* children, int nChildren, int nFrame,
                   const KeptPopup& k) {
        if (nFrame < 0) {
            return false;
        }
        QRect pair = OwnerWidget(k.m_hPopup)->geometry();
        if (QWidget* w = PopupWidget(k.m_hPopup); w && w->isVisible()) {
            pair = pair.united(w->geometry());
        }
        return AnyWindowOver(c, children, nFrame + 1, nChildren, pair, k, true);
    }

    xcb_window_t m_wndRoot = XCB_NONE;
    std::vector<KeptPopup> m_popups;
    bool m_bCheckPending = false;
    bool m_bRaiseWanted = false;
};

}  // namespace

void PopupStackingAttach(HWND hPopup) {
    if (hPopup != nullptr && PopupWidget(hPopup) != nullptr && AfxIsXcb()) {
        PopupStacker::Get().Attach(hPopup);
    }
}

void PopupStackingDetach(HWND hPopup) {
    if (AfxIsXcb()) {
        PopupStacker::Get().Detach(hPopup);
    }
}

void PopupStackingOwnerPressed(HWND hOwner) {
    if (hOwner != nullptr && AfxIsXcb()) {
        PopupStacker::Get().OwnerPressed(hOwner);
    }
}
