// The Wayland desktop of the end-to-end tests: sway on its headless backend (no screen, no input
// devices, pixman rendering), one output of a fixed size with a plain background, no bar and no
// Xwayland. The tests' hands are a virtual pointer of their own (wlr-virtual-pointer), which the
// compositor treats as a real device; its eyes are grim's screenshots and sway's IPC (the tree
// of windows with their places).
//
// sway refuses to run as root, so under root it runs as the account kWaylandAccount (made by
// scripts/deps.sh), in a private 0700 folder of that account that holds its runtime files (the
// Wayland socket, the IPC socket) and its configuration. Clients reach it by the socket's full
// path in WAYLAND_DISPLAY, whatever account they run as.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/x_client.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace e2e {

// The account sway runs as when the tests run as root.
inline constexpr const char kWaylandAccount[] = "maskora-e2e";

// The account for the compositor: this process's own when it is not root, else kWaylandAccount;
// none, with the reason in *psError, when this process is root and that account does not exist.
std::optional<Account> CompositorAccount(std::string* psError);

// Linux's codes of the left and right buttons, as wl_pointer reports them.
inline constexpr std::uint32_t kLeftButton = 0x110;
inline constexpr std::uint32_t kRightButton = 0x111;

// A pointer device of the tests' own on the compositor's seat. Invariant: once Connect has
// succeeded, every request has reached the compositor when a call returns true.
class VirtualPointer {
public:
    VirtualPointer() = default;
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;
    ~VirtualPointer() { Disconnect(); }

    // Connects to the display (a socket's path) whose layout is nWidth x nHeight pixels.
    bool Connect(const std::string& sSocket, int nWidth, int nHeight);
    void Disconnect();
    // Moves the pointer to (x, y) of the layout.
    bool MoveTo(int x, int y);
    bool Press(std::uint32_t nButton = kLeftButton);
    bool Release(std::uint32_t nButton = kLeftButton);
    bool Click(int x, int y) { return MoveTo(x, y) && Press() && Release(); }
    // From (x0, y0) by (dx, dy) in nSteps equal steps, 10 ms apart, as a hand drags.
    bool MoveInSteps(int x0, int y0, int dx, int dy, int nSteps);

private:
    // Ends a set of events and waits until the compositor has read them.
    bool Flush();
    // Milliseconds since the pointer was made, as the protocol stamps its events.
    std::uint32_t Now() const;
    bool Button(std::uint32_t nButton, std::uint32_t nState);
    static void OnGlobal(void* pData, wl_registry* pRegistry, std::uint32_t nName,
                         const char* pszInterface, std::uint32_t nVersion);
    static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

    wl_display* m_pDisplay = nullptr;
    wl_registry* m_pRegistry = nullptr;
    wl_seat* m_pSeat = nullptr;
    zwlr_virtual_pointer_manager_v1* m_pManager = nullptr;
    zwlr_virtual_pointer_v1* m_pPointer = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::chrono::steady_clock::time_point m_tStart;
};

// A window as sway's tree shows it: its surface's place on the layout, and what sway knows of it.
struct SwayView {
    long long m_nId = 0;
    std::string m_sAppId;
    std::string m_sTitle;
    int m_nPid = 0;
    Rect m_rc;  // the window's content, borders and title bar left out
    bool m_bFloating = false;
    bool m_bFocused = false;
};

// A client of sway's IPC socket (the i3 protocol: a magic string, a length, a type, JSON).
class SwayIpc {
public:
    SwayIpc() = default;
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;
    ~SwayIpc() { Close(); }

    bool Connect(const std::filesystem::path& socket);
    void Close();
    bool IsConnected() const { return m_fd >= 0; }
    // Sends a message of the type and returns the reply's JSON; none when the socket fails or
    // no reply comes within the timeout.
    std::optional<std::string> Send(std::uint32_t nType, const std::string& sPayload,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs sway commands; true when every one succeeded, else their errors in *psError.
    bool Command(const std::string& sCommands, std::string* psError = nullptr);
    // Every view of the tree, tiled or floating; none when the tree cannot be read.
    std::optional<std::vector<SwayView>> Views();

    static constexpr std::uint32_t kRunCommand = 0;
    static constexpr std::uint32_t kGetOutputs = 3;
    static constexpr std::uint32_t kGetTree = 4;
    static constexpr std::uint32_t kGetSeats = 101;

private:
    int m_fd = -1;
};

// The background of the tests' Wayland desktop: what shows where no window is.
inline constexpr std::uint32_t kWaylandBackground = 0x204060;

// sway on its headless backend, started by Start and ended with the object (or Stop), its private
// folder removed with it.
class SwayDesktop {
public:
    SwayDesktop() = default;
    SwayDesktop(const SwayDesktop&) = delete;
    SwayDesktop& operator=(const SwayDesktop&) = delete;
    ~SwayDesktop() { Stop(); }

    enum class Result { Ready, CannotRun, Failed };
    // Starts sway with one output of nWidth x nHeight, its log in logDir, and waits until it is
    // ready: its Wayland and IPC sockets answer, the output has its size, the virtual pointer
    // is on the seat, and the whole output shows the background. CannotRun when sway is not
    // installed, there is no account for it, or it ended before opening its socket; Failed
    // when it runs but does not become ready. The reason is in *psError.
    Result Start(const std::filesystem::path& logDir, int nWidth, int nHeight,
                 std::string* psError);
    void Stop();
    bool IsRunning() { return m_sway.IsRunning(); }
    pid_t Pid() const { return m_sway.Pid(); }

    // The full path of the Wayland socket, for WAYLAND_DISPLAY.
    const std::string& Socket() const { return m_sSocket; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // The environment of this process for a client of the desktop: WAYLAND_DISPLAY is the
    // socket, SWAYSOCK sway's IPC socket, DISPLAY and QT_QPA_PLATFORM are gone, and settings and
    // runtime files go to privateDir (the tests' account, not sway's).
    std::vector<std::string> ClientEnvironment(const std::filesystem::path& privateDir) const;

    SwayIpc& Ipc() { return m_ipc; }
    VirtualPointer& Pointer() { return m_pointer; }
    // The one view whose app_id is sAppId, waiting for it to appear at most timeout; none when
    // it does not, or when more than one has that app_id.
    std::optional<SwayView> WaitForView(const std::string& sAppId,
                                        std::chrono::milliseconds timeout);
    // The whole output through grim; none when grim fails. logDir gets grim's messages.
    std::optional<Screenshot> GrabScreen();

private:
    bool WriteConfig(const std::filesystem::path& file, std::string* psError) const;

    std::filesystem::path m_runtimeDir;
    std::filesystem::path m_logDir;
    std::filesystem::path m_ipcSocket;
    std::string m_sSocket;
    int m_nWidth = 0;
    int m_nHeight = 0;
    Process m_sway;
    SwayIpc m_ipc;
    VirtualPointer m_pointer;
};

// The private Xvfb a compositor is nested on through its X11 backend: the compositor's window
// stands at the Xvfb's origin, so the Xvfb's coordinates are the output's, xdotool on the Xvfb is
// the pointer and the top-left of the Xvfb's root is the screenshot. The Xvfb is a strip wider
// than the output: the pointer comes into the compositor's window from outside it, and the
// compositor takes the pointer's place from that entry (from motions alone it can be off by
// where it last saw the pointer).
class XvfbOutput {
public:
    const std::string& Display() const { return m_server.Display(); }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // Brings the pointer to (x, y) of the output, into the compositor's window from the strip.
    bool PointAt(int x, int y);
    // A click at (x, y) of the output, of the left button unless told.
    bool Click(int x, int y, int nButton = 1);
    // The button pressed at (x, y) of the output, the pointer brought there as PointAt does;
    // then the pointer moves with the button held, and Release lets it go.
    bool Press(int x, int y, int nButton = 1);
    bool MovePointer(int x, int y);
    bool Release(int nButton = 1);
    // The whole output; none when the Xvfb cannot be read.
    std::optional<Screenshot> GrabScreen();

protected:
    // Starts the Xvfb for an output of nWidth x nHeight, its log in logFile, and connects to it.
    bool StartServer(const std::filesystem::path& logFile, int nWidth, int nHeight);
    void StopServer();
    // The environment of a compositor nested on this Xvfb: this process's PATH, LANG and TZ,
    // runtimeDir as its runtime folder, the Xvfb as its display, and the invisible pointer
    // images of runtimeDir/icons (WriteInvisibleCursors) as its cursors.
    std::vector<std::string> CompositorEnvironment(const std::filesystem::path& runtimeDir) const;

    int m_nWidth = 0;
    int m_nHeight = 0;
    XServer m_server;
    XClient m_x;
};

// weston 10 with its desktop shell, nested on a private Xvfb through its X11 backend (pixman
// rendering). Unlike sway 1.7 it gives a subsurface input wherever
// its input region holds the point. It places new windows itself and raises a window that is
// clicked. Its runtime folder is a private 0700 one, removed with the object.
class WestonDesktop : public XvfbOutput {
public:
    WestonDesktop() = default;
    WestonDesktop(const WestonDesktop&) = delete;
    WestonDesktop& operator=(const WestonDesktop&) = delete;
    ~WestonDesktop() { Stop(); }

    enum class Result { Ready, CannotRun, Failed };
    // Starts Xvfb and weston with one output of nWidth x nHeight, their logs in logDir, and waits
    // until the output shows the background everywhere. CannotRun when weston is not installed
    // or ends before it opens its socket; Failed when it runs but does not become ready. The
    // reason is in *psError.
    Result Start(const std::filesystem::path& logDir, int nWidth, int nHeight,
                 std::string* psError);
    void Stop();
    bool IsRunning() { return m_weston.IsRunning(); }
    pid_t Pid() const { return m_weston.Pid(); }

    const std::string& Socket() const { return m_sSocket; }
    // As SwayDesktop's: a client of this desktop, never of the Xvfb.
    std::vector<std::string> ClientEnvironment(const std::filesystem::path& privateDir) const;

private:
    std::filesystem::path m_runtimeDir;
    std::string m_sSocket;
    Process m_weston;
};

// Reads a binary PPM (P6, 8 bits a channel), as grim writes it; none when it is not one.
std::optional<Screenshot> ReadPpm(const std::filesystem::path& file);

// Runs a program to its end with the environment, its output to logFile; false when it cannot
// start, fails, or runs past the timeout (then it is killed).
bool RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::filesystem::path& logFile,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

// GNOME's compositor (mutter) or KDE's (kwin_wayland), nested on a private Xvfb as weston is.
// Each runs without Xwayland, with a session bus,
// a home and a runtime folder (0700) of its own, all removed with the object. Both give a
// subsurface input wherever its input region holds the point (mutter's pick of a point exactly on
// a rectangle's edge goes either way), place new windows by their own size, and raise a window
// that is clicked. mutter 43 closes at once a popup anchored outside its parent's window
// geometry, as a menu at the pointer over the picture is. Invariant: Socket() is empty unless
// the compositor is up.
class NestedDesktop : public XvfbOutput {
public:
    enum class Kind { Mutter, KWin };
    explicit NestedDesktop(Kind kind) : m_kind(kind) {}
    NestedDesktop(const NestedDesktop&) = delete;
    NestedDesktop& operator=(const NestedDesktop&) = delete;
    ~NestedDesktop() { Stop(); }

    enum class Result { Ready, CannotRun, Failed };
    // Starts the Xvfb, the bus and the compositor with one output of nWidth x nHeight, their
    // logs in logDir, and waits until the compositor answers on its socket. CannotRun when the
    // compositor is not installed or ends before it opens its socket; Failed when it runs but
    // does not answer. The reason is in *psError.
    Result Start(const std::filesystem::path& logDir, int nWidth, int nHeight,
                 std::string* psError);
    void Stop();
    bool IsRunning() { return m_compositor.IsRunning(); }
    pid_t Pid() const { return m_compositor.Pid(); }
    const char* Name() const { return m_kind == Kind::Mutter ? "mutter" : "kwin"; }

    const std::string& Socket() const { return m_sSocket; }
    // As SwayDesktop's: a client of this desktop, never of the Xvfb.
    std::vector<std::string> ClientEnvironment(const std::filesystem::path& privateDir) const;

private:
    // The compositor's command line, or empty with the reason in *psError when it cannot run.
    std::vector<std::string> CommandLine(std::string* psError) const;

    Kind m_kind;
    std::filesystem::path m_runtimeDir;
    std::string m_sSocket;
    Process m_bus;
    Process m_compositor;
};

class MutterDesktop : public NestedDesktop {
public:
    MutterDesktop() : NestedDesktop(Kind::Mutter) {}
};

class KWinDesktop : public NestedDesktop {
public:
    KWinDesktop() : NestedDesktop(Kind::KWin) {}
};

}  // namespace e2e
