// The end-to-end harness: a private X server per test, child processes that are always ended,
// xdotool for the user's hands, waiting by polling, and the fixtures a test writes itself.
//
// Each test owns its own Xvfb (the server picks a free display number and tells it through a
// pipe), so tests running in parallel never share a display.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/x_client.h"

namespace e2e {

using namespace std::chrono_literals;

// An account a child process runs as, where the program refuses root (sway).
struct Account {
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// A child process started from an argument list (never through a shell). It is ended when the
// object goes: asked with SIGTERM, then killed if it has not gone within a moment.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Stop(); }

    // Starts argv[0] (looked up in PATH) with the environment given; stdout and stderr go to
    // logFile (appended). Descriptors without close-on-exec are inherited. The child is killed
    // when this process ends, even by a crash. With pAccount the child runs as that account
    // (the log is opened before it changes). False when the program cannot be started.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& logFile, const Account* pAccount = nullptr);
    bool IsRunning();
    // Waits for the process to end by itself; false when it is still running at the timeout.
    bool WaitForExit(std::chrono::milliseconds timeout, int* pStatus = nullptr);
    void Stop();
    // SIGKILL and reap, without asking first.
    void Kill();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_nStatus = 0;
    bool m_bReaped = false;
};

// The environment of this process with DISPLAY replaced, and nothing that would send a Qt
// program elsewhere (QT_QPA_PLATFORM, WAYLAND_DISPLAY). Settings and runtime files go to
// sPrivateDir, so parallel tests share no configuration.
std::vector<std::string> ChildEnvironment(const std::string& sDisplay,
                                          const std::filesystem::path& privateDir);

// Starts a session bus of its own in *pBus, its socket and log in dir, and sets its address in
// *pEnv; false with the reason in *psError when it does not come.
bool StartSessionBus(Process* pBus, const std::filesystem::path& dir,
                     std::vector<std::string>* pEnv, std::string* psError);

// A private Xvfb, no TCP; 1280 x 1024 at 24 bits unless a size and a depth are given.
class XServer {
public:
    bool Start(const std::filesystem::path& logFile, int nWidth = 1280, int nHeight = 1024,
               int nDepth = 24);
    // Two monitors of nWidth x nHeight side by side, as Xinerama reports them: a nested server
    // (Xephyr) shown on the host display.
    bool StartTwoMonitors(const std::string& sHostDisplay, const std::filesystem::path& logFile,
                          int nWidth, int nHeight);
    // Ends the server at once (a server stuck in a long request does not wait for SIGTERM).
    void Kill() { m_process.Kill(); }
    pid_t Pid() const { return m_process.Pid(); }
    const std::string& Display() const { return m_sDisplay; }
    bool IsRunning() { return m_process.IsRunning(); }

private:
    // Starts the server of argv with -displayfd and the usual options added, and learns its
    // display.
    bool Launch(std::vector<std::string> argv, const std::vector<std::string>& env,
                const std::filesystem::path& logFile);

    Process m_process;
    std::string m_sDisplay;
};

// What runs on the private display besides the X server: nothing; a window manager that frames
// every window (openbox, xfwm4 with its compositor off, icewm, fluxbox); openbox with a
// compositor of its own (picom, whose windows are drawn off screen and blended by it); or a
// window manager that is its own compositor (xfwm4, metacity). Each has a configuration of its
// own: one workspace, new windows focused, a click in a window focuses and raises it and goes on
// to the window, no shadows.
enum class Desktop {
    Bare,
    Openbox,
    OpenboxPicom,
    Xfwm4,
    Xfwm4NoCompositor,
    Icewm,
    Fluxbox,
    Metacity,
};
// Every desktop, in the order above.
inline constexpr Desktop kDesktops[] = {
    Desktop::Bare,    Desktop::Openbox,           Desktop::OpenboxPicom,
    Desktop::Xfwm4,   Desktop::Xfwm4NoCompositor, Desktop::Icewm,
    Desktop::Fluxbox, Desktop::Metacity};
// "bare", "openbox", "picom", "xfwm4", "xfwm4-nocomp", "icewm", "fluxbox", "metacity".
const char* DesktopName(Desktop desktop);
std::optional<Desktop> ParseDesktop(const std::string& sName);
// The name as a test's parameter may carry it: letters, digits and underscores only.
std::string DesktopTestName(Desktop desktop);
inline bool HasCompositor(Desktop desktop) {
    return desktop == Desktop::OpenboxPicom || desktop == Desktop::Xfwm4 ||
           desktop == Desktop::Metacity;
}
// Whether its window manager takes the WM_S0 selection (fluxbox says it runs through
// _NET_SUPPORTING_WM_CHECK alone).
inline bool TakesWmSelection(Desktop desktop) {
    return desktop != Desktop::Bare && desktop != Desktop::Fluxbox;
}
// Whether the desktop's compositor, if it has one, is the window manager itself, which
// StartCompositor and StopCompositor cannot start or end apart from it.
inline bool WindowManagerComposites(Desktop desktop) {
    return desktop == Desktop::Xfwm4 || desktop == Desktop::Metacity;
}

// Whether the tests' backdrop (the desktop behind every window) is a desktop window the window
// manager manages rather than an override-redirect one: metacity's compositor draws
// override-redirect windows above all it manages, whatever their place in the stack.
inline bool BackdropIsDesktopWindow(Desktop desktop) {
    return desktop == Desktop::Metacity;
}

// The window manager and the compositor of a desktop on a display, started in a private folder
// (their configuration, home and session bus there) and ended with the object. Each start waits
// until the program owns its selection (WM_S0 for the window manager, or fluxbox's
// _NET_SUPPORTING_WM_CHECK; _NET_WM_CM_S0 for the compositor) and the window manager frames a
// window.
class DesktopSession {
public:
    // Starts what the desktop needs; false with a reason in *psError when a part did not come.
    bool Start(Desktop desktop, const std::string& sDisplay, const std::filesystem::path& dir,
               std::string* psError);
    // Starts picom beside the window manager (not on a desktop whose window manager composites).
    bool StartCompositor(std::string* psError);
    // Ends picom and waits until the selection has no owner.
    bool StopCompositor(std::string* psError);
    bool IsCompositing();
    bool IsWindowManagerRunning() { return m_wm.IsRunning(); }
    // Ends the window manager, the compositor and the session bus.
    void Stop();

private:
    // Writes a configuration file into the private folder; false with a reason on failure.
    bool WriteFile(const std::filesystem::path& file, const std::string& sText,
                   std::string* psError);
    // A session bus of the desktop's own (xfwm4 asks its settings daemon through it); adds its
    // address to env.
    bool StartSessionBus(std::vector<std::string>* pEnv, std::string* psError);
    bool StartWindowManager(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env, bool bComposites,
                            std::string* psError);
    bool WaitForOwner(const char* pszSelection, bool bOwned, Process& process,
                      std::chrono::milliseconds timeout);
    bool HasSupportingWmCheck();
    bool WaitUntilFraming();

    std::string m_sDisplay;
    std::filesystem::path m_dir;
    Desktop m_desktop = Desktop::Bare;
    XClient m_x;
    Process m_bus;
    Process m_wm;
    Process m_compositor;
};

// The window program of this build, as its test targets are told it (MASKORA_APP); null where
// the tree builds no window program. Each file that includes this header gets its own copy.
#ifdef MASKORA_APP
constexpr const char* kAppPath = MASKORA_APP;
#else
constexpr const char* kAppPath = nullptr;
#endif

// Runs xdotool with the arguments on the display and waits for it, at most timeout (xdotool
// waits for the X server, which may be busy with a long request); false when it fails.
bool Xdotool(const std::string& sDisplay, const std::vector<std::string>& args,
             std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Polls until the predicate holds or the timeout passes; the last answer of the predicate.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = 20ms);

// How the shape benchmarks decide that the X server is done: round trips 10 ms apart until
// five in a row come back within 20 ms. Returns the time the last slow one came back, or
// tFirst when none was slow; empty as soon as fnRoundTrip (a round trip to the server) fails.
std::optional<std::chrono::steady_clock::time_point> WaitUntilSettled(
    std::chrono::steady_clock::time_point tFirst, const std::function<bool()>& fnRoundTrip);

// A fresh folder under the system's temporary folder, removed with the object unless Keep().
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return m_path; }
    void Keep() { m_bKeep = true; }

private:
    std::filesystem::path m_path;
    bool m_bKeep = false;
};

// A picture as 0x00RRGGBB per pixel, rows top to bottom, the same form as a Screenshot.
struct Picture {
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<std::uint32_t> m_pixels;
    std::uint32_t At(int x, int y) const { return m_pixels[std::size_t(y) * m_nWidth + x]; }
};
Picture MakePicture(int w, int h, const std::function<std::uint32_t(int, int)>& colourAt);
// Writes a 24-bit bottom-up BMP of the picture.
bool WriteBmp24(const std::filesystem::path& file, const Picture& pic);

// A set of pixels inside a w x h frame.
class PixelSet {
public:
    PixelSet(int w, int h) : m_nWidth(w), m_nHeight(h), m_bits(std::size_t(w) * h, 0) {}
    void Add(const Rect& rc);  // pixels outside the frame are counted in Outside()
    void AddPixel(int x, int y) { m_bits[std::size_t(y) * m_nWidth + x] = 1; }
    bool Has(int x, int y) const { return m_bits[std::size_t(y) * m_nWidth + x] != 0; }
    long long Count() const;
    // The pixels of both sets; the frames must be the same.
    PixelSet Intersection(const PixelSet& other) const;
    long long Outside() const { return m_nOutside; }
    // Empty when both hold the same pixels; else where and how they differ.
    std::string Difference(const PixelSet& expected) const;

private:
    int m_nWidth;
    int m_nHeight;
    std::vector<std::uint8_t> m_bits;
    long long m_nOutside = 0;
};

// Writes the part rc of a screenshot as PNG.
bool SavePng(const Screenshot& shot, const Rect& rc, const std::filesystem::path& file);

// Where the run's artefacts (logs kept on failure, screenshots) go.
std::filesystem::path ArtifactDir();

}  // namespace e2e
