/*
 * Times the real program on a private desktop by driving it with pointer input and watching the X
 * server from a second connection. One setup chain leads to the click, then a drag timed step by
 * step, then a burst drag whose steps are sent without waiting. One ShapeState runs through all of
 * it, so event counts, the last known place and the log carry over between phases and are reset
 * where a phase needs a fresh start. A phase that does not end in Done stops the later ones, and
 * the results gathered so far are returned.
 */
#include "shape_driver.h"

namespace shape_bench {

// Maskora: the picture loaded, its key colour clicked, then the dialog dragged step by step.
AppResults MeasureApp(Session& s, Desktop desktop, const Options& o, const BenchPicture& bp,
                      const std::filesystem::path& file, const std::vector<Rect>& want) {
    AppResults out;
    const int n = bp.pic.m_nWidth;
    MaskoraDriver app(s.m_x, s.m_dir.Path());
    std::vector<std::string> env = ChildEnvironment(s.m_server.Display(), s.m_dir.Path() / "home");
    // The chain stops at the first step that fails, so app.Error() is read right after that step.
    // The pointer must already rest on the key pixel when the button goes down, since the press
    // itself does not move it.
    if (!app.Start(s.m_server.Display(), {o.sApp}, env) || !app.DragDialogTo(kDialogX, kDialogY) ||
        !app.LoadBitmap(file, n, n, 120s) || !app.PointAtImagePixel(bp.nKeyX, bp.nKeyY)) {
        out.click = {Result::Failed, 0, app.Error()};
        return out;
    }
    const xcb_window_t wnd = app.ViewWindow();
    const Rect view = app.View();
    if (view.Right() > s.m_x.ScreenWidth() || view.Bottom() > s.m_x.ScreenHeight()) {
        out.click = {Result::Failed, 0, "the picture is not all on the screen"};
        return out;
    }
    const bool bCompositing = HasCompositor(desktop);
    // Events are requested before the current state is queried, so a change in between still
    // arrives as an event. The count then restarts at 0 while WaitForShape begins with -1 as its
    // last checked count, so a shape that already looks done is checked at once.
    xcb_shape_select_input(s.m_x.Connection(), wnd, 1);
    ShapeState state;
    state.bBoundingShaped = s.m_x.IsShaped(wnd, ShapeKind::Bounding);
    state.bInputShaped = s.m_x.IsShaped(wnd, ShapeKind::Input);
    ReadShapeEvents(s, wnd, &state);
    state.nEvents = 0;

    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.dLimit));
    // The press is what builds and applies the region; xdotool's "click" waits about 80 ms
    // before it presses, so the press and the release go separately.
    const auto t0 = Clock::now();
    if (!Xdotool(s.m_server.Display(), {"mousedown", "1"})) {
        out.click = {Result::Failed, 0, "xdotool mousedown failed"};
        return out;
    }
    Reached click;
    {
        // The watchdog lives only as long as the wait, because its destructor joins the thread.
        // When it has fired, the server is dead and whatever the wait returned is replaced by
        // OverLimit.
        Watchdog watchdog(s.m_server.Pid(), t0 + limit);
        click = WaitForShape(s, wnd, want, n, n, bCompositing, &state, t0 + limit);
        if (watchdog.Fired()) {
            click.kind = Result::OverLimit;
        }
    }
    if (click.kind == Result::Done) {
        Xdotool(s.m_server.Display(), {"mouseup", "1"});
    }
    out.click.kind = click.kind;
    if (click.kind != Result::Done) {
        out.click.sNote = app.App().IsRunning() ? "" : "maskora ended";
        return out;
    }
    out.click.dSeconds = Seconds(click.tEnd - t0);
    if (g_bVerbose) {
        std::fprintf(
            stderr, "  click: first check %.3f s, server answered %.3f s, settled %.3f s\n",
            Seconds(click.tCheck - t0), Seconds(click.tAnswer - t0), Seconds(click.tEnd - t0));
    }
    out.bBoundingIsRegion = click.bBoundingIsRegion;

    // The drag: steps of 10 pixels to the right, the dialog held by its caption, each timed
    // until the picture stands docked at its new place and the server answers promptly again;
    // then the release, timed until the picture has its whole region again. With --verbose the
    // frame's shapes are followed too, if a window manager framed the window.
    if (g_bVerbose) {
        xcb_connection_t* c = s.m_x.Connection();
        if (auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, wnd), nullptr)) {
            if (t->parent != t->root) {
                xcb_shape_select_input(c, t->parent, 1);
            }
            std::free(t);
        }
        ReadShapeEvents(s, wnd, &state);
        state.sLog.clear();
    }
    {
        // Structure events bring the ConfigureNotify messages from which ReadShapeEvents counts
        // moves. The shape events were selected through the extension's own request, so this mask
        // does not cancel them.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(s.m_x.Connection(), wnd, XCB_CW_EVENT_MASK, &mask);
        ReadShapeEvents(s, wnd, &state);
    }
    const auto drag = [&](bool bBurst) -> bool {
        // The first drag leaves the pointer on the caption point: a second one takes the
        // caption a little to the left, or the pointer would not move (and xdotool's wait for
        // it would run out).
        const auto [cx0, cy] = app.CaptionPoint();
        const int cx = cx0 - (bBurst ? 5 : 0);
        const Rect dlg0 = app.Dialog();
        const Rect view0 = app.View();
        // The starting place is stored so that only an event with a different position counts as a
        // move.
        state.nX = view0.x;
        state.nY = view0.y;
        state.nMoves = 0;
        const auto tPress = Clock::now();
        if (!app.MovePointer(cx, cy) || !Xdotool(s.m_server.Display(), {"mousedown", "1"})) {
            (bBurst ? out.bursts : out.firstSteps).push_back({Result::Failed, 0, app.Error()});
            return false;
        }
        const int nSteps = std::max(1, o.nDragSteps);
        for (int i = 1; i <= nSteps; ++i) {
            // Targets are computed from the dialog's place before the press, not from the previous
            // step. If its right edge was at 310, step 3 wants the picture at x 340; y stays, as
            // the drag is horizontal.
            const int nWantX = dlg0.Right() + 10 * i;
            const int nWantY = dlg0.y;
            const auto tStep = Clock::now();
            if (!Xdotool(s.m_server.Display(),
                         {"mousemove", std::to_string(cx + 10 * i), std::to_string(cy)})) {
                (bBurst ? out.bursts : out.firstSteps)
                    .push_back({Result::Failed, 0, "xdotool mousemove failed"});
                return false;
            }
            // With no wait between steps, several pointer moves may end in fewer window moves,
            // which is why a burst also reports nMoves.
            if (bBurst) {
                continue;
            }
            Reached step;
            Rect rcSeen, dlgSeen;
            {
                Watchdog watchdog(s.m_server.Pid(), tStep + limit);
                // Both windows have to arrive: the picture at its target and the dialog's right
                // edge touching it. The last geometries seen are kept outside the predicate for
                // the verbose message on failure.
                step = WaitForPlace(s, wnd, &state, tStep + limit, [&] {
                    const auto rc = s.m_x.Geometry(wnd);
                    const auto dlg = s.m_x.Geometry(app.DialogWindow());
                    rcSeen = rc.value_or(Rect{});
                    dlgSeen = dlg.value_or(Rect{});
                    return rc && dlg && rc->x == nWantX && rc->y == nWantY && dlg->Right() == rc->x;
                });
                if (watchdog.Fired()) {
                    step.kind = Result::OverLimit;
                }
            }
            (i == 1 ? out.firstSteps : out.laterSteps)
                .push_back(
                    {step.kind, step.kind == Result::Done ? Seconds(step.tEnd - tStep) : 0, ""});
            if (g_bVerbose && step.kind == Result::Done) {
                ReadShapeEvents(s, wnd, &state);
                std::fprintf(stderr,
                             "  drag step %d: server answered %.3f s, settled %.3f s; shapes: %s\n",
                             i, Seconds(step.tAnswer - tStep), Seconds(step.tEnd - tStep),
                             state.sLog.c_str());
                state.sLog.clear();
            }
            if (step.kind != Result::Done) {
                if (g_bVerbose) {
                    std::fprintf(stderr,
                                 "  drag step %d: picture at %d,%d (%d,%d wanted), dialog %d,%d "
                                 "%dx%d, pointer sent to %d,%d\n",
                                 i, rcSeen.x, rcSeen.y, nWantX, nWantY, dlgSeen.x, dlgSeen.y,
                                 dlgSeen.w, dlgSeen.h, cx + 10 * i, cy);
                }
                return false;
            }
        }
        const auto tRelease = Clock::now();
        if (g_bVerbose) {
            std::fprintf(stderr, "  %s: released %.3f s after the press\n",
                         bBurst ? "burst" : "drag", Seconds(tRelease - tPress));
        }
        if (!Xdotool(s.m_server.Display(), {"mouseup", "1"})) {
            return false;
        }
        const int nWantX = dlg0.Right() + 10 * nSteps;
        Reached end;
        {
            Watchdog watchdog(s.m_server.Pid(), tRelease + limit);
            // The shape alone could match while the window is still on its way, so the final place
            // is required too. With 20 steps that is 200 pixels right of the dialog's old edge.
            end = WaitForShape(s, wnd, want, n, n, bCompositing, &state, tRelease + limit, [&] {
                const auto rc = s.m_x.Geometry(wnd);
                return rc && rc->x == nWantX && rc->y == dlg0.y;
            });
            if (watchdog.Fired()) {
                end.kind = Result::OverLimit;
            }
        }
        if (bBurst) {
            // A burst counts from before the press, so sending the steps is part of its time; the
            // stepwise drag counts only from the release.
            out.bursts.push_back(
                {end.kind, end.kind == Result::Done ? Seconds(end.tEnd - tPress) : 0, ""});
            // Settling makes further round trips after the wait last read events, so the queue is
            // drained once more before the moves are taken.
            ReadShapeEvents(s, wnd, &state);
            out.burstMoves.push_back(state.nMoves);
        } else {
            out.releases.push_back(
                {end.kind, end.kind == Result::Done ? Seconds(end.tEnd - tRelease) : 0, ""});
        }
        if (g_bVerbose && end.kind == Result::Done) {
            std::fprintf(stderr, "  %s: whole region after %.3f s; shapes: %s\n",
                         bBurst ? "burst" : "release", Seconds(end.tEnd - tRelease),
                         state.sLog.c_str());
            state.sLog.clear();
        }
        return end.kind == Result::Done;
    };
    // The burst starts from where the first drag left the windows, so it runs only if that drag
    // ended with the whole region in place.
    if (drag(false)) {
        drag(true);
    }
    return out;
}

// What starting xdotool costs, included in every click and drag figure.
double XdotoolStartup(Session& s) {
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        Xdotool(s.m_server.Display(), {"getmouselocation"});
        t.push_back(Seconds(Clock::now() - t0));
    }
    // The median of five runs, index 2 after sorting, keeps one slow start from shifting the
    // figure.
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace shape_bench
