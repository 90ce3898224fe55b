#include "platform/ui/window/drag_shape.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/gdi/region_outline.h"
#include "platform/ui/window/window_shape.h"
#include "platform/ui/window/wnd_impl.h"

namespace {

using Clock = std::chrono::steady_clock;

// A pointer that has not moved for this long has come to rest: the region comes back.
constexpr auto kRest = std::chrono::milliseconds(300);

// The popups that wear a light shape, and the time each last moved. The timer runs while there
// are any.
struct LightPopups {
    struct Entry {
        HWND h;
        Clock::time_point tLastMove;
    };
    std::vector<Entry> entries;
    QTimer timer;
    Clock::time_point tLastTick;

    LightPopups() {
        timer.setInterval(40);
        QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
    }

    Entry* Find(HWND h) {
        const auto it =
            std::find_if(entries.begin(), entries.end(), [h](const Entry& e) { return e.h == h; });
        return it == entries.end() ? nullptr : &*it;
    }

    void Tick() {
        const Clock::time_point tNow = Clock::now();
        // Rest counts from when the server has carried out the last move: a server still busy
        // with it is no pointer at rest, and the region must not pay for that move after all.
        // So is a program that was kept from its timer (taking the expose events of a change
        // of shape, say): the pointer's reports may be waiting behind them.
        const bool bWasBusy = tNow - tLastTick > 3 * timer.intervalAsDuration();
        tLastTick = tNow;
        if (AfxWindowRoute().MovesUnderWay() || bWasBusy) {
            for (Entry& e : entries) {
                e.tLastMove = tNow;
            }
            return;
        }
        for (const Entry& e : std::vector<Entry>(entries)) {
            const bool bDragging = AfxWindowState().m_hCapture == e.h->hOwner;
            if (!bDragging || tNow - e.tLastMove >= kRest) {
                Restore(e.h);
            }
        }
        if (entries.empty()) {
            timer.stop();
        }
    }

    void Restore(HWND h) {
        Drop(h);
        AfxApplyWindowShape(h);
    }

    void Drop(HWND h) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [h](const Entry& e) { return e.h == h; }),
                      entries.end());
        if (h->hRgnLight) {
            DeleteObject(h->hRgnLight);
        }
    }
};

LightPopups& Light() {
    static LightPopups* p = new LightPopups;
    return *p;
}

}  // namespace

void DragShapeBeforeMove(HWND h) {
    if (h == nullptr || h->kind != WndKind::Popup || h->hOwner == nullptr ||
        AfxWindowState().m_hCapture != h->hOwner) {
        return;
    }
    LightPopups& light = Light();
    if (LightPopups::Entry* e = light.Find(h)) {
        e->tLastMove = Clock::now();
        return;
    }
    if (!AfxWindowRoute().MovesSlowly(h)) {
        return;
    }
    h->hRgnLight = CreateOutlineRgn(h->hRgn, AfxWindowRoute().LightShapeRects());
    AfxApplyWindowShape(h);
    // Rest counts from now: changing the shape may have kept the program waiting on the server.
    light.entries.push_back({h, Clock::now()});
    if (!light.timer.isActive()) {
        light.tLastTick = Clock::now();
        light.timer.start();
    }
}

void DragShapeForget(HWND h) {
    if (h != nullptr && (h->hRgnLight || Light().Find(h) != nullptr)) {
        Light().Drop(h);
    }
}
