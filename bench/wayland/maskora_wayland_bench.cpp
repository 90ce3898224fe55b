// maskora_wayland_bench: how long a user waits for a click on a colour of the picture to show
// when Maskora runs on Wayland itself (QT_QPA_PLATFORM=wayland) under weston.
//
// weston runs as the end-to-end tests run it (e2e/wayland.h): nested on a private Xvfb through
// its X11 backend with pixman rendering, its output the Xvfb's root, sized for each picture so
// that the dialog and the picture beside it fit. The real program is started with the picture,
// the pointer (xdotool on the Xvfb) is brought onto one of its key pixels, and from the press
// the benchmark times
//   frame:  until a spread of the picture's pixels show as they must with that colour keyed
//           (key pixels the background behind the picture, the others their colour), read from
//           the Xvfb's root one pixel at a time;
//   answer: until weston answers again: round trips of a Wayland client of the benchmark's own,
//           10 ms apart, come back within 20 ms five in a row after the frame showed (the time is
//           the answer of the last slow one, or the frame's when none was slow);
// and it reports the longest round trip from the press on, and Maskora's own "Time: N" (the
// milliseconds its region build took, from the dialog's title in its Wayland request log).
// Afterwards, untimed: the whole picture is checked against the keyed one, and a click on a
// kept pixel must key that pixel's colour (the click reached Maskora through its input region,
// which past 2048 rectangles is the region's outline). Before Maskora starts, a plain window of
// the benchmark's own shows the same picture and is timed the same way from its commit of the
// picture keyed (both buffers made beforehand): weston's own part of such a frame.
//
// The table goes to stdout as markdown; progress and notes go to stderr.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answer_probe.h"
#include "bench_common.h"
#include "e2e/wayland.h"
#include "picture_on_screen.h"
#include "plain_window.h"
#include "shape_pictures.h"

extern char** environ;

namespace {

using namespace wayland_bench;
using namespace e2e;
using shape_bench::BenchPicture;
using shape_bench::LoadAverage;
using shape_bench::ParsePictureKinds;
using shape_bench::ParseSides;
using shape_bench::Seconds;

#ifdef MASKORA_APP
constexpr const char* kDefaultApp = MASKORA_APP;
#else
constexpr const char* kDefaultApp = "maskora";
#endif

// The dialog's caption bar, with the keyboard focus and without.
constexpr std::uint32_t kCaptionActive = 0x000080;
constexpr std::uint32_t kCaptionInactive = 0x808080;

// How long the program may take to show the picture whole (a large BMP on a busy machine): not
// part of any figure.
constexpr auto kStartLimit = std::chrono::milliseconds(90s);

// Room beside the picture for the dialog (about 190 pixels wide), which is dragged to the
// output's top-left corner first.
constexpr int kDialogRoom = 400;

struct Options {
    std::vector<std::string> pictures = {"sprite", "checker", "random30"};
    std::vector<int> sizes = {512, 1024, 4096};
    int nRepeat = 1;
    double dLimit = 60;
    std::string sApp = kDefaultApp;
    std::string sPerfDir;  // empty: no profiles
    bool bPlain = true;
    bool bKeep = false;
    bool bVerbose = false;
};

// One run's results; a negative time was not measured.
struct Run {
    double dPlainFrame = -1;
    double dPlainAnswer = -1;
    double dFrame = -1;
    double dAnswer = -1;
    double dLongest = -1;
    long long nTime = -1;   // Maskora's "Time: N"
    int nRegionAdds = -1;   // wl_region.add requests Maskora sent after the press
    bool bWhole = false;    // the whole picture showed keyed
    int nKeptClick = -1;    // 1: the click on a kept pixel keyed its colour, 0: it did not
    bool bNoStart = false;  // the picture never showed whole beside the dialog: nothing timed
    int nNudges = 0;        // pointer moves it took before the picture showed at the start
    std::string sNote;
};

int Usage() {
    std::fputs(
        "usage: maskora_wayland_bench [--pictures sprite,checker,random30] [--sizes "
        "512,1024,4096]\n"
        "         [--repeat N] [--limit SECONDS] [--app PATH] [--perf DIR] [--no-plain] [--keep]\n"
        "         [--verbose]\n",
        stderr);
    return 2;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool bValue = i + 1 < argc;
        if (a == "--pictures" && bValue) {
            if (!ParsePictureKinds(argv[++i], &o->pictures)) {
                return false;
            }
        } else if (a == "--sizes" && bValue) {
            if (!ParseSides(argv[++i], 64, &o->sizes)) {
                return false;
            }
        } else if (a == "--repeat" && bValue) {
            o->nRepeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--limit" && bValue) {
            o->dLimit = std::atof(argv[++i]);
        } else if (a == "--app" && bValue) {
            o->sApp = argv[++i];
        } else if (a == "--perf" && bValue) {
            o->sPerfDir = argv[++i];
        } else if (a == "--no-plain") {
            o->bPlain = false;
        } else if (a == "--keep") {
            o->bKeep = true;
        } else if (a == "--verbose") {
            o->bVerbose = true;
        } else {
            return false;
        }
    }
    return o->dLimit > 0 && !o->pictures.empty() && !o->sizes.empty();
}

// What Maskora's Wayland request log holds past nFrom bytes: the last title it set, and how many
// rectangles it added to regions.
struct LogTail {
    std::string sLastTitle;
    int nRegionAdds = 0;
};

LogTail ReadLogFrom(const std::filesystem::path& file, std::streamoff nFrom) {
    LogTail tail;
    std::ifstream f(file);
    f.seekg(nFrom);
    const std::string sTitle = ".set_title(\"";
    for (std::string s; std::getline(f, s);) {
        if (const auto n = s.find(sTitle); n != std::string::npos && s.find(" -> ") != s.npos) {
            const auto nStart = n + sTitle.size();
            const auto nEnd = s.find('"', nStart);
            tail.sLastTitle = s.substr(nStart, nEnd == s.npos ? s.npos : nEnd - nStart);
        }
        if (s.find(" -> wl_region@") != s.npos && s.find(".add(") != s.npos) {
            ++tail.nRegionAdds;
        }
    }
    return tail;
}

std::streamoff FileSize(const std::filesystem::path& file) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    return ec ? 0 : std::streamoff(n);
}

// Whether every watched pixel shows its colour now.
bool AllShow(XClient& x, const std::vector<Watched>& watched) {
    for (const Watched& w : watched) {
        const auto px = x.GrabRect({w.x, w.y, 1, 1});
        if (!px || px->m_pixels[0] != w.colour) {
            return false;
        }
    }
    return true;
}

// perf record on one process for as long as the object lives; its data in file.
class Profile {
public:
    bool Start(pid_t pid, const std::filesystem::path& file) {
        std::vector<std::string> env;
        for (char** p = environ; *p != nullptr; ++p) {
            env.emplace_back(*p);
        }
        // The guest has no hardware counters: the processor clock samples instead.
        return m_perf.Start({"perf", "record", "-e", "cpu-clock", "-g", "-p", std::to_string(pid),
                             "-o", file.string()},
                            env, file.string() + ".log");
    }
    ~Profile() {
        // perf writes its data on SIGINT; SIGTERM would leave half of it.
        if (m_perf.Pid() > 0 && m_perf.IsRunning()) {
            kill(m_perf.Pid(), SIGINT);
            m_perf.WaitForExit(60s);
        }
    }

private:
    Process m_perf;
};

// The first pixel of the picture, in reading order from the middle, that is not of the key
// colour and stands nAway pixels or more from (x, y); none when there is none.
std::optional<std::pair<int, int>> KeptPixelAway(const Picture& pic, std::uint32_t key, int x,
                                                 int y, int nAway) {
    for (int j = pic.m_nHeight / 2; j < pic.m_nHeight; ++j) {
        for (int i = pic.m_nWidth / 2; i < pic.m_nWidth; ++i) {
            if (pic.At(i, j) != key && (std::abs(i - x) >= nAway || std::abs(j - y) >= nAway)) {
                return std::pair{i, j};
            }
        }
    }
    return std::nullopt;
}

// Saves every fourth pixel of every fourth row of the shot, for a look at a failure: a whole
// output of the largest pictures is too large to look at.
void SaveQuarter(const Screenshot& shot, const std::filesystem::path& file) {
    Screenshot small{shot.m_nWidth / 4, shot.m_nHeight / 4, {}};
    small.m_pixels.reserve(std::size_t(small.m_nWidth) * std::size_t(small.m_nHeight));
    for (int y = 0; y < small.m_nHeight; ++y) {
        for (int x = 0; x < small.m_nWidth; ++x) {
            small.m_pixels.push_back(shot.At(4 * x, 4 * y));
        }
    }
    SavePng(small, {0, 0, small.m_nWidth, small.m_nHeight}, file);
}

// The left end of the dialog's caption bar: the first run in reading order of 100 pixels or
// more of a caption's colour, active or not (colours no picture of the benchmark has).
std::optional<Rect> FindCaption(const Screenshot& shot) {
    for (int y = 0; y < shot.m_nHeight; ++y) {
        int nRun = 0;
        for (int x = 0; x < shot.m_nWidth; ++x) {
            const std::uint32_t cr = shot.At(x, y);
            nRun = cr == kCaptionActive || cr == kCaptionInactive ? nRun + 1 : 0;
            if (nRun == 100) {
                return Rect{x - 99, y, 100, 1};
            }
        }
    }
    return std::nullopt;
}

// weston places a new window at random on its output, and the picture beside the dialog can run
// past the output's edges: the dialog is dragged by its caption to near the output's top-left
// corner, where the output holds the picture whole. False, with the reason in *psError, when
// the picture's corner does not show or the drag fails.
bool MoveDialogToCorner(WestonDesktop& desk, const Picture& pic, std::chrono::milliseconds timeout,
                        const std::filesystem::path& failShot, int* pnNudges,
                        std::string* psError) {
    // The picture's corner is looked for right of the dialog's caption only: a picture's flat
    // parts match their own corner's pixels elsewhere. A screen read while weston draws can
    // tear (it is read in strips): the corner counts once the dialog shows left of it, its top
    // at the picture's, ending where the background shows.
    std::optional<Rect> rcCorner;
    std::optional<Screenshot> shot;
    int xLeft = 0;
    // Now and then a 4096 picture whose dialog weston put far right and low never showed until
    // something else made weston draw its output: after a while the pointer moves by a pixel in
    // the output's far corner every few seconds, and such nudges are counted.
    const Clock::time_point tStart = Clock::now();
    Clock::time_point tNudge = tStart + 10s;
    if (!WaitUntil(
            [&] {
                if (Clock::now() >= tNudge) {
                    tNudge = Clock::now() + 3s;
                    ++*pnNudges;
                    desk.PointAt(desk.Width() - 1 - (*pnNudges & 1), desk.Height() - 1);
                }
                shot = desk.GrabScreen();
                const auto caption = shot ? FindCaption(*shot) : std::nullopt;
                rcCorner =
                    caption ? FindPicture(*shot, pic, true, {caption->x, caption->y - 10, 600, 16})
                            : std::nullopt;
                if (!rcCorner) {
                    return false;
                }
                xLeft = rcCorner->x - 1;
                while (xLeft >= 0 && shot->At(xLeft, rcCorner->y + 2) != kWaylandBackground) {
                    --xLeft;
                }
                ++xLeft;
                return rcCorner->x - xLeft >= 50;
            },
            timeout, 250ms)) {
        *psError =
            rcCorner ? "no dialog left of the picture" : "the picture's corner is not on screen";
        if (shot && !failShot.empty()) {
            SaveQuarter(*shot, failShot);
        }
        return false;
    }
    constexpr int kCorner = 10;
    if (std::abs(xLeft - kCorner) <= kCorner && std::abs(rcCorner->y - kCorner) <= kCorner) {
        return true;
    }
    // The middle of the caption, away from its close button.
    const int xGrab = (xLeft + rcCorner->x) / 2;
    const int yGrab = rcCorner->y + 8;
    const int xTo = xGrab + kCorner - xLeft;
    const int yTo = yGrab + kCorner - rcCorner->y;
    // weston's own move (the binding modifier, Super, held with the left button), not Maskora's:
    // after a drag by a plain press on the dialog the picture took no colour from the pointer's
    // motions and a click keyed the colour shown before (most likely Qt still taking the left
    // button as held: weston's move grab keeps the release from the client; not followed up).
    bool bMoved = desk.PointAt(xGrab, yGrab) && Xdotool(desk.Display(), {"keydown", "Super_L"}) &&
                  Xdotool(desk.Display(), {"mousedown", "1"});
    if (bMoved) {
        bMoved = Xdotool(desk.Display(), {"mousemove", "--sync", std::to_string((xGrab + xTo) / 2),
                                          std::to_string((yGrab + yTo) / 2)});
    }
    const bool bEnd = Xdotool(desk.Display(),
                              {"mousemove", "--sync", std::to_string(xTo), std::to_string(yTo)}) &&
                      Xdotool(desk.Display(), {"mouseup", "1"}) &&
                      Xdotool(desk.Display(), {"keyup", "Super_L"});
    if (!bMoved || !bEnd) {
        *psError = "xdotool cannot drag the dialog";
        return false;
    }
    return true;
}

// The plain window on the desktop's output, timed from its commit of the keyed buffer until the
// output shows it and weston answers again, into r; then closed. Failures go to r's note.
void MeasurePlain(WestonDesktop& desk, XClient& x, const BenchPicture& bp,
                  std::chrono::milliseconds limit, Run* pRun) {
    PlainWindow plain;
    if (!plain.Show(desk.Socket(), bp.pic, bp.key) ||
        !desk.PointAt(desk.Width() - 1, desk.Height() - 1)) {
        pRun->sNote = "the plain window did not show";
        return;
    }
    std::optional<Rect> rcPic;
    if (!WaitUntil(
            [&] {
                const auto shot = desk.GrabScreen();
                rcPic = shot ? FindPicture(*shot, bp.pic) : std::nullopt;
                return rcPic &&
                       WrongPixels(*shot, *rcPic, bp.pic, nullptr, kWaylandBackground) == 0 &&
                       plain.Dispatch();
            },
            kStartLimit, 250ms)) {
        pRun->sNote = "the plain window is not whole on screen";
        return;
    }
    const std::vector<Watched> watched =
        WatchedPixels(bp.pic, *rcPic, bp.key, kWaylandBackground, 4, -1000, -1000, 0);
    AnswerProbe probe;
    if (!probe.Start(desk.Socket())) {
        pRun->sNote = "cannot connect to weston";
        return;
    }
    std::this_thread::sleep_for(100ms);
    const Clock::time_point t0 = Clock::now();
    if (!plain.ShowKeyed()) {
        pRun->sNote = "the plain window's commit failed";
        return;
    }
    bool bFrame = false;
    while (!(bFrame = AllShow(x, watched)) && Clock::now() - t0 < limit) {
        std::this_thread::sleep_for(1ms);
    }
    const Clock::time_point tFrame = Clock::now();
    if (!bFrame) {
        pRun->sNote = "the plain window showed no keyed frame within the limit";
        return;
    }
    pRun->dPlainFrame = Seconds(tFrame - t0);
    std::optional<Clock::time_point> tAnswer;
    WaitUntil(
        [&] {
            tAnswer = probe.AnsweredAgain(tFrame);
            return tAnswer.has_value() || probe.Failed();
        },
        limit, 5ms);
    if (tAnswer) {
        pRun->dPlainAnswer = Seconds(*tAnswer - t0);
    }
}

Run MeasureOnce(const Options& o, const std::string& sPicture, const BenchPicture& bp, int nRun) {
    Run r;
    const int n = bp.pic.m_nWidth;
    TempDir dir;
    if (o.bKeep) {
        dir.Keep();
        std::fprintf(stderr, "  files in %s\n", dir.Path().c_str());
    }
    const auto bmp = dir.Path() / (sPicture + ".bmp");
    if (!WriteBmp24(bmp, bp.pic)) {
        r.sNote = "cannot write the picture";
        return r;
    }
    const int w = std::max(1024, n + kDialogRoom);
    const int h = std::max(768, n + 100);
    WestonDesktop desk;
    std::string sError;
    if (desk.Start(dir.Path(), w, h, &sError) != WestonDesktop::Result::Ready) {
        r.sNote = "weston: " + sError;
        return r;
    }
    XClient x;
    if (!x.Connect(desk.Display())) {
        r.sNote = "cannot reach weston's Xvfb";
        return r;
    }
    if (o.bPlain) {
        MeasurePlain(desk, x, bp, std::chrono::milliseconds(int(o.dLimit * 1000)), &r);
    }
    std::vector<std::string> env = desk.ClientEnvironment(dir.Path() / "home");
    env.push_back("QT_QPA_PLATFORM=wayland");
    // The requests to the compositor go to the log: the dialog's title is read there.
    env.push_back("WAYLAND_DEBUG=client");
    const auto log = dir.Path() / "maskora.log";
    Process app;
    if (!app.Start({o.sApp, bmp.string()}, env, log)) {
        r.sNote = "Maskora did not start";
        return r;
    }

    // The picture on screen, whole, before anything is timed.
    if (!MoveDialogToCorner(desk, bp.pic, kStartLimit,
                            o.bKeep ? dir.Path() / "screen.png" : std::filesystem::path(),
                            &r.nNudges, &r.sNote)) {
        r.bNoStart = true;
        return r;
    }
    std::optional<Rect> rcPic;
    std::optional<Screenshot> shot;
    const bool bShown = WaitUntil(
        [&] {
            shot = desk.GrabScreen();
            rcPic = shot ? FindPicture(*shot, bp.pic) : std::nullopt;
            return rcPic && WrongPixels(*shot, *rcPic, bp.pic, nullptr, kWaylandBackground) == 0;
        },
        kStartLimit, 250ms);
    if (!bShown) {
        r.sNote = rcPic ? "the picture is not whole on screen" : "the picture is not on screen";
        if (shot && o.bKeep) {
            SaveQuarter(*shot, dir.Path() / "screen.png");
        }
        r.bNoStart = true;
        return r;
    }
    if (o.bVerbose) {
        std::fprintf(stderr, "  output %d x %d, picture at %s\n", w, h, ToString(*rcPic).c_str());
    }
    // The pointer covers pixels near where it stands: those are not watched.
    const int nAvoid = 48;
    const std::vector<Watched> watched =
        WatchedPixels(bp.pic, *rcPic, bp.key, kWaylandBackground, 4, bp.nKeyX, bp.nKeyY, nAvoid);
    if (!desk.PointAt(rcPic->x + bp.nKeyX, rcPic->y + bp.nKeyY)) {
        r.sNote = "xdotool cannot move the pointer";
        return r;
    }
    std::unique_ptr<Profile> profiles[2];
    if (!o.sPerfDir.empty()) {
        const std::filesystem::path perfDir = o.sPerfDir;
        const std::string sCase = sPicture + "-" + std::to_string(n) + "-" + std::to_string(nRun);
        const pid_t pids[2] = {desk.Pid(), app.Pid()};
        const char* const names[2] = {"weston", "maskora"};
        for (int i = 0; i < 2; ++i) {
            profiles[i] = std::make_unique<Profile>();
            if (!profiles[i]->Start(pids[i], perfDir / (sCase + "-" + names[i] + ".data"))) {
                std::fprintf(stderr, "  perf did not start\n");
            }
        }
        // perf needs a moment to attach to the process.
        std::this_thread::sleep_for(1s);
    }
    const std::streamoff nLogFrom = FileSize(log);
    AnswerProbe probe;
    if (!probe.Start(desk.Socket())) {
        r.sNote = "cannot connect to weston";
        return r;
    }
    std::this_thread::sleep_for(100ms);

    // The press is what keys the colour; the release follows once everything is measured.
    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.dLimit));
    const Clock::time_point t0 = Clock::now();
    if (!Xdotool(desk.Display(), {"mousedown", "1"})) {
        r.sNote = "xdotool mousedown failed";
        return r;
    }
    bool bFrame = false;
    while (!(bFrame = AllShow(x, watched)) && Clock::now() - t0 < limit && app.IsRunning()) {
        std::this_thread::sleep_for(1ms);
    }
    const Clock::time_point tFrame = Clock::now();
    if (!bFrame) {
        r.sNote = app.IsRunning() ? "no keyed frame within the limit" : "Maskora ended";
        if (o.bKeep) {
            for (const Watched& wp : watched) {
                const auto px = x.GrabRect({wp.x, wp.y, 1, 1});
                std::fprintf(stderr, "  (%d, %d) shows %06X for %06X\n", wp.x, wp.y,
                             px ? px->m_pixels[0] : 0u, wp.colour);
            }
            if (const auto full = desk.GrabScreen()) {
                SaveQuarter(*full, dir.Path() / "screen.png");
            }
        }
        Xdotool(desk.Display(), {"mouseup", "1"});
        return r;
    }
    r.dFrame = Seconds(tFrame - t0);
    std::optional<Clock::time_point> tAnswer;
    WaitUntil(
        [&] {
            tAnswer = probe.AnsweredAgain(tFrame);
            return tAnswer.has_value() || probe.Failed();
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(limit), 5ms);
    if (tAnswer) {
        r.dAnswer = Seconds(*tAnswer - t0);
    } else {
        r.sNote = probe.Failed() ? "weston dropped the probe" : "weston did not answer again";
    }
    r.dLongest = Seconds(probe.Longest(t0));
    probe.Stop();
    profiles[0].reset();
    profiles[1].reset();
    Xdotool(desk.Display(), {"mouseup", "1"});

    // Maskora's own time, from the title it set after the press.
    LogTail tail;
    WaitUntil(
        [&] {
            tail = ReadLogFrom(log, nLogFrom);
            return tail.sLastTitle.rfind("Time: ", 0) == 0;
        },
        10s, 50ms);
    if (tail.sLastTitle.rfind("Time: ", 0) == 0) {
        r.nTime = std::atoll(tail.sLastTitle.c_str() + 6);
    }
    r.nRegionAdds = tail.nRegionAdds;

    // Untimed: the whole picture keyed, the pointer in the output's far corner (weston goes on
    // drawing the pointer's image where it last was inside its output).
    desk.PointAt(w - 1, h - 1);
    const auto Whole = [&](std::uint32_t key, std::chrono::milliseconds timeout) {
        return WaitUntil(
            [&] {
                const auto shot = desk.GrabScreen();
                return shot && WrongPixels(*shot, *rcPic, bp.pic, &key, kWaylandBackground) == 0;
            },
            timeout, 250ms);
    };
    r.bWhole = Whole(bp.key, 10s);
    if (!r.bWhole) {
        r.sNote = "the whole picture did not show keyed";
    }
    // A click on a kept pixel reaches Maskora, which keys that pixel's colour instead.
    if (const auto kept = KeptPixelAway(bp.pic, bp.key, bp.nKeyX, bp.nKeyY, nAvoid)) {
        const std::uint32_t keyKept = bp.pic.At(kept->first, kept->second);
        const auto watchedKept = WatchedPixels(bp.pic, *rcPic, keyKept, kWaylandBackground, 4,
                                               kept->first, kept->second, nAvoid);
        const char* pszFailed = nullptr;
        if (!desk.Click(rcPic->x + kept->first, rcPic->y + kept->second)) {
            pszFailed = "xdotool cannot click the kept pixel";
        } else if (!WaitUntil([&] { return AllShow(x, watchedKept); },
                              std::chrono::milliseconds(int(o.dLimit * 1000)), 20ms)) {
            pszFailed = "the kept pixel's colour did not show keyed";
        } else if (!desk.PointAt(w - 1, h - 1) || !Whole(keyKept, 10s)) {
            pszFailed = "the kept pixel's colour did not show keyed over the whole picture";
        }
        r.nKeptClick = pszFailed == nullptr ? 1 : 0;
        if (pszFailed != nullptr) {
            r.sNote += std::string(r.sNote.empty() ? "" : "; ") + pszFailed;
        }
    }
    if (!app.IsRunning()) {
        r.sNote += " Maskora ended";
    }
    return r;
}

// Minimum to maximum of the measured values, "-" when none was.
std::string Range(const std::vector<Run>& runs, double Run::*pField, const char* pszFormat) {
    double lo = 0, hi = 0;
    bool bAny = false;
    for (const Run& r : runs) {
        const double v = r.*pField;
        if (v < 0) {
            continue;
        }
        lo = bAny ? std::min(lo, v) : v;
        hi = bAny ? std::max(hi, v) : v;
        bAny = true;
    }
    if (!bAny) {
        return "-";
    }
    char a[32], b[32];
    std::snprintf(a, sizeof a, pszFormat, lo);
    std::snprintf(b, sizeof b, pszFormat, hi);
    return std::strcmp(a, b) == 0 ? std::string(a) : std::string(a) + " to " + b;
}

// How long xdotool takes to start and do nothing much: part of every click figure.
double XdotoolStartup() {
    WestonDesktop desk;
    TempDir dir;
    std::string sError;
    if (desk.Start(dir.Path(), 1024, 768, &sError) != WestonDesktop::Result::Ready) {
        return -1;
    }
    double dBest = -1;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        if (!Xdotool(desk.Display(), {"getmouselocation"})) {
            return -1;
        }
        const double d = Seconds(Clock::now() - t0);
        dBest = dBest < 0 ? d : std::min(dBest, d);
    }
    return dBest;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        return Usage();
    }
    // A child ended by a signal must not take this program with it.
    signal(SIGPIPE, SIG_IGN);
    std::printf("maskora_wayland_bench: %s under weston; load average at start %s\n",
                o.sApp.c_str(), LoadAverage().c_str());
    std::printf("limit %g s, %d run(s) a case\n\n", o.dLimit, o.nRepeat);
    std::printf(
        "| picture | side | rectangles | plain window: commit -> frame shown | plain window: "
        "commit -> weston answers again | click -> frame shown | click -> weston answers again | "
        "longest round trip | Maskora's Time | wl_region.add after the click | whole picture "
        "keyed | a click on a kept pixel keys its colour |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    int nStartsAgain = 0;
    int nNudged = 0;
    for (const std::string& sPicture : o.pictures) {
        for (int n : o.sizes) {
            const BenchPicture bp = shape_bench::MakeBenchPicture(sPicture, n);
            const std::size_t nRects = shape_bench::BandedRegion(bp.pic, bp.key).size();
            std::vector<Run> runs;
            std::string sNotes;
            for (int nRun = 0; nRun < o.nRepeat; ++nRun) {
                std::fprintf(stderr, "%s %d: run %d (load %s)\n", sPicture.c_str(), n, nRun + 1,
                             LoadAverage().c_str());
                runs.push_back(MeasureOnce(o, sPicture, bp, nRun + 1));
                // A start whose picture never showed times nothing: it is made again, at most
                // twice, and counted.
                for (int nAgain = 0; nAgain < 2 && runs.back().bNoStart; ++nAgain) {
                    std::fprintf(stderr, "  %s; starting again\n", runs.back().sNote.c_str());
                    ++nStartsAgain;
                    runs.back() = MeasureOnce(o, sPicture, bp, nRun + 1);
                }
                const Run& r = runs.back();
                if (r.nNudges > 0) {
                    ++nNudged;
                    std::fprintf(stderr, "  the picture showed after %d pointer nudge(s)\n",
                                 r.nNudges);
                }
                std::fprintf(stderr,
                             "  plain %.3f s, %.3f s; frame %.3f s, answer %.3f s, longest round "
                             "trip %.3f s, Time %lld, region adds %d%s%s\n",
                             r.dPlainFrame, r.dPlainAnswer, r.dFrame, r.dAnswer, r.dLongest,
                             r.nTime, r.nRegionAdds, r.sNote.empty() ? "" : ": ", r.sNote.c_str());
                if (!r.sNote.empty()) {
                    sNotes += (sNotes.empty() ? "" : ";") + r.sNote;
                }
            }
            std::string sTimes, sAdds, sWhole, sKept;
            for (const Run& r : runs) {
                const auto Join = [](std::string* ps, const std::string& s) {
                    *ps += (ps->empty() ? "" : ", ") + s;
                };
                Join(&sTimes, r.nTime < 0 ? "-" : std::to_string(r.nTime));
                Join(&sAdds, r.nRegionAdds < 0 ? "-" : std::to_string(r.nRegionAdds));
                Join(&sWhole, r.dFrame < 0 ? "-" : r.bWhole ? "yes" : "no");
                Join(&sKept, r.nKeptClick < 0 ? "-" : r.nKeptClick ? "yes" : "no");
            }
            std::printf("| %s | %d | %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                        sPicture.c_str(), n, nRects,
                        Range(runs, &Run::dPlainFrame, "%.3f s").c_str(),
                        Range(runs, &Run::dPlainAnswer, "%.3f s").c_str(),
                        Range(runs, &Run::dFrame, "%.3f s").c_str(),
                        Range(runs, &Run::dAnswer, "%.3f s").c_str(),
                        Range(runs, &Run::dLongest, "%.3f s").c_str(), sTimes.c_str(),
                        sAdds.c_str(), sWhole.c_str(), sKept.c_str());
            if (!sNotes.empty()) {
                std::fprintf(stderr, "  notes: %s\n", sNotes.c_str());
            }
            std::fflush(stdout);
        }
    }
    std::printf(
        "\nxdotool's start-up (in every click figure): %.3f s. Runs started again because the "
        "picture did not show: %d; runs whose picture showed only after the pointer was nudged: "
        "%d. Load average at end %s\n",
        XdotoolStartup(), nStartsAgain, nNudged, LoadAverage().c_str());
    return 0;
}
