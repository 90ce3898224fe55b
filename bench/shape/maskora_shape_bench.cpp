// maskora_shape_bench: how long a user waits for Maskora's shapes, measured on the X server.
//
// The real program runs on a private Xvfb big enough to show the whole picture, on a bare
// server or on one of the harness's desktops (window managers, with or without a compositor),
// and is driven as the end-to-end tests
// drive it (the pointer and the keyboard through xdotool, the real file dialog). For each
// picture it times
//   click:  from the click's send until the image window's input shape (and its bounding shape,
//           unless a compositor runs and the window keeps it rectangular) is the picture's
//           region and the server has answered round trips promptly again;
//   drag:   each step of a drag of the dialog by its caption (--drag-steps steps of 10 pixels),
//           until the image window stands docked at its new place and the server answers
//           promptly again (while the button is down the picture may wear a light shape), and
//           from the release until its shape is the region again;
//   burst:  the same drag with the steps sent without waiting, from the press until the shape
//           is the region at the end, and how many moves of the image window the server made;
// and in the same run, with a plain xcb window at the same place:
//   floor:  the shape set on an unmapped window, then mapped, until the window is viewable and
//           the server answers (the least the server needs to show a window of that shape);
//   floor, unframed: the same with an override-redirect window, which a window manager does
//           not frame (desktops with a window manager only);
//   leave:  an override-redirect window that stands with the shape, given a one-rectangle
//           shape instead, until the server answers (what the server needs to take a window
//           out of that shape, whatever replaces it: the first drag step pays it);
//   old:    the shape set on the mapped window (what the server does for a plain change of
//           shape), small pictures only and within a time limit.
// "Answers promptly" means: round trips sent 10 ms apart come back within 20 ms, five in a
// row; the time taken is that of the last slow answer (or of the first answer). The shape is
// checked against the region's own rectangles before a time is reported.
//
// A case that passes its limit leaves the server stuck in a request: that server is ended and
// the next measurement gets a fresh one. The table goes to stdout as markdown; progress and
// notes go to stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "shape_driver.h"
#include "shape_probes.h"
#include "shape_report.h"

namespace shape_bench {
bool g_bVerbose = false;
}

namespace {

using namespace shape_bench;

int Usage() {
    std::fputs(
        "usage: maskora_shape_bench\n"
        "         [--desktops bare,openbox,picom,xfwm4,xfwm4-nocomp,icewm,fluxbox,metacity]\n"
        "         [--pictures sprite,checker,random30]\n"
        "         [--sizes 512,1024,4096] [--limit SECONDS] [--old-limit SECONDS]\n"
        "         [--old-max-side N] [--drag-steps N] [--repeat N] [--no-floor] [--no-old]\n"
        "         [--no-app] [--app PATH] [--verbose]\n",
        stderr);
    return 2;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool bValue = i + 1 < argc;
        if (a == "--desktops" && bValue) {
            o->desktops.clear();
            for (const std::string& name : SplitList(argv[++i])) {
                const auto d = ParseDesktop(name);
                if (!d) {
                    return false;
                }
                o->desktops.push_back(*d);
            }
        } else if (a == "--pictures" && bValue) {
            if (!ParsePictureKinds(argv[++i], &o->pictures)) {
                return false;
            }
        } else if (a == "--sizes" && bValue) {
            if (!ParseSides(argv[++i], 16, &o->sizes)) {
                return false;
            }
        } else if (a == "--limit" && bValue) {
            o->dLimit = std::atof(argv[++i]);
        } else if (a == "--old-limit" && bValue) {
            o->dOldLimit = std::atof(argv[++i]);
        } else if (a == "--old-max-side" && bValue) {
            o->nOldMaxSide = std::atoi(argv[++i]);
        } else if (a == "--drag-steps" && bValue) {
            o->nDragSteps = std::atoi(argv[++i]);
        } else if (a == "--repeat" && bValue) {
            o->nRepeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--app" && bValue) {
            o->sApp = argv[++i];
        } else if (a == "--verbose") {
            g_bVerbose = true;
        } else if (a == "--no-floor") {
            o->bFloor = false;
        } else if (a == "--no-old") {
            o->bOld = false;
        } else if (a == "--no-app") {
            o->bApp = false;
        } else {
            return false;
        }
    }
    return o->dLimit > 0 && o->dOldLimit > 0 && o->nDragSteps >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        return Usage();
    }
    // A test child ended by a signal must not take this program with it.
    signal(SIGPIPE, SIG_IGN);

    std::printf("maskora_shape_bench: %s; load average at start %s\n", o.sApp.c_str(),
                LoadAverage().c_str());
    std::printf("limits: click and drag %g s, old path %g s (pictures up to %d), %d run(s)\n\n",
                o.dLimit, o.dOldLimit, o.nOldMaxSide, o.nRepeat);
    std::printf(
        "| desktop | picture | side | rectangles | floor | floor, unframed | leave | old path | "
        "click -> shape stands | bounding shape | first drag step | later drag steps | "
        "release -> shape stands | burst drag: press -> shape stands, moves |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    double dXdotool = -1;

    for (Desktop desktop : o.desktops) {
        for (const std::string& sPicture : o.pictures) {
            for (int n : o.sizes) {
                const BenchPicture bp = MakeBenchPicture(sPicture, n);
                const std::vector<Rect> want = BandedRegion(bp.pic, bp.key);
                TempDir files;
                const auto file = files.Path() / (sPicture + ".bmp");
                if (!WriteBmp24(file, bp.pic)) {
                    std::fprintf(stderr, "cannot write %s\n", file.c_str());
                    return 1;
                }
                // Room for the drag to the right with the whole picture on the screen.
                const int w = std::max(1280, n + 300 + 10 * std::max(1, o.nDragSteps));
                const int h = std::max(1024, n + 200);
                std::vector<Result> floors, unframed, leaves, olds, clicks, firsts, laters,
                    releases, bursts;
                std::vector<int> burstMoves;
                const bool bFramed = desktop != Desktop::Bare;
                std::string sBounding = "-";
                std::string sNotes;
                for (int nRun = 0; nRun < o.nRepeat; ++nRun) {
                    std::fprintf(stderr, "%s %s %d: run %d\n", DesktopName(desktop),
                                 sPicture.c_str(), n, nRun + 1);
                    auto s = std::make_unique<Session>();
                    std::string sError;
                    if (!s->Start(desktop, w, h, &sError)) {
                        std::fprintf(stderr, "  %s\n", sError.c_str());
                        return 1;
                    }
                    if (dXdotool < 0) {
                        dXdotool = XdotoolStartup(*s);
                    }
                    // A probe that passed its limit, or whose clean-up did not end, leaves the
                    // server stuck: the next measurement gets a fresh one.
                    const auto Restart = [&] {
                        s = std::make_unique<Session>();
                        if (!s->Start(desktop, w, h, &sError)) {
                            std::fprintf(stderr, "  %s\n", sError.c_str());
                            return false;
                        }
                        return true;
                    };
                    // The plain windows stand where the picture will: right of the dialog.
                    const int nX = kDialogX + 200;
                    const int nY = kDialogY;
                    for (int nFloor = 0; nFloor < (bFramed ? 2 : 1) && o.bFloor; ++nFloor) {
                        auto& results = nFloor == 0 ? floors : unframed;
                        results.push_back(MeasureFloor(*s, nX, nY, n, want, o.dLimit, nFloor == 1));
                        if ((results.back().kind == Result::OverLimit || s->m_bStuck) &&
                            !Restart()) {
                            return 1;
                        }
                    }
                    if (o.bFloor) {
                        leaves.push_back(MeasureLeave(*s, nX, nY, n, want, o.dLimit));
                        if ((leaves.back().kind == Result::OverLimit || s->m_bStuck) &&
                            !Restart()) {
                            return 1;
                        }
                    }
                    if (o.bOld && n <= o.nOldMaxSide) {
                        olds.push_back(MeasureOld(*s, nX, nY, n, want, o.dOldLimit));
                        if ((olds.back().kind == Result::OverLimit || s->m_bStuck) && !Restart()) {
                            return 1;
                        }
                    }
                    if (o.bApp) {
                        const AppResults a = MeasureApp(*s, desktop, o, bp, file, want);
                        clicks.push_back(a.click);
                        for (auto [pTo, pFrom] :
                             {std::pair{&firsts, &a.firstSteps}, std::pair{&laters, &a.laterSteps},
                              std::pair{&releases, &a.releases}, std::pair{&bursts, &a.bursts}}) {
                            pTo->insert(pTo->end(), pFrom->begin(), pFrom->end());
                        }
                        burstMoves.insert(burstMoves.end(), a.burstMoves.begin(),
                                          a.burstMoves.end());
                        if (a.click.kind == Result::Done) {
                            sBounding = a.bBoundingIsRegion ? "region" : "rectangle";
                        }
                        for (const Result& r : {a.click}) {
                            if (!r.sNote.empty()) {
                                sNotes += " " + r.sNote;
                                std::fprintf(stderr, "  %s\n", r.sNote.c_str());
                            }
                        }
                    }
                    for (const auto* v : {&floors, &unframed, &leaves, &olds}) {
                        if (!v->empty() && !v->back().sNote.empty()) {
                            std::fprintf(stderr, "  %s\n", v->back().sNote.c_str());
                        }
                    }
                }
                std::string sMoves;
                for (int nMoves : burstMoves) {
                    sMoves += (sMoves.empty() ? "" : ", ") + std::to_string(nMoves);
                }
                std::printf(
                    "| %s | %s | %d | %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s, %s "
                    "of %d |\n",
                    DesktopName(desktop), sPicture.c_str(), n, want.size(),
                    Format(floors, o.dLimit).c_str(),
                    bFramed ? Format(unframed, o.dLimit).c_str() : "-",
                    Format(leaves, o.dLimit).c_str(),
                    n <= o.nOldMaxSide ? Format(olds, o.dOldLimit).c_str() : "-",
                    Format(clicks, o.dLimit).c_str(), sBounding.c_str(),
                    Format(firsts, o.dLimit).c_str(), Format(laters, o.dLimit).c_str(),
                    Format(releases, o.dLimit).c_str(), Format(bursts, o.dLimit).c_str(),
                    sMoves.empty() ? "-" : sMoves.c_str(), std::max(1, o.nDragSteps));
                std::fflush(stdout);
            }
        }
    }
    std::printf(
        "\nxdotool's start-up (in every click and drag figure): %.3f s. Load average at end "
        "%s\n",
        dXdotool, LoadAverage().c_str());
    return 0;
}
