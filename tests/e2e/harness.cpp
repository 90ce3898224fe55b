#include "e2e/harness.h"

#include "support/bmp_writer.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

std::vector<char*> CStrings(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const std::string& s : strings) {
        result.push_back(const_cast<char*>(s.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

// Sets a variable of an environment list, replacing any value it had (the first of two would
// win).
void SetVariable(std::vector<std::string>* pEnv, const std::string& sName,
                 const std::string& sValue) {
    const std::string sPrefix = sName + "=";
    std::erase_if(*pEnv, [&](const std::string& s) { return s.rfind(sPrefix, 0) == 0; });
    pEnv->push_back(sPrefix + sValue);
}

}  // namespace

bool Process::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::filesystem::path& logFile, const Account* pAccount) {
    Stop();
    std::vector<char*> args = CStrings(argv);
    std::vector<char*> envp = CStrings(env);
    // Tells the parent why exec failed; closed by a successful exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fdLog = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int fdNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Groups first: once the user changes, they cannot be set any more.
        const bool bAccount = pAccount == nullptr ||
                              (setgroups(1, &pAccount->m_gid) == 0 &&
                               setresgid(pAccount->m_gid, pAccount->m_gid, pAccount->m_gid) == 0 &&
                               setresuid(pAccount->m_uid, pAccount->m_uid, pAccount->m_uid) == 0);
        // The child dies with the test, however the test ends: no server or program outlives it.
        // Set after the change of user, which clears it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        if (fdLog >= 0 && fdNull >= 0 && bAccount) {
            dup2(fdNull, 0);
            dup2(fdLog, 1);
            dup2(fdLog, 2);
            execvpe(args[0], args.data(), envp.data());
        }
        const int nErr = errno;
        (void)!write(report[1], &nErr, sizeof nErr);
        _exit(127);
    }
    close(report[1]);
    int nErr = 0;
    const bool bFailed = pid < 0 || read(report[0], &nErr, sizeof nErr) > 0;
    close(report[0]);
    if (pid > 0 && bFailed) {
        waitpid(pid, nullptr, 0);
    }
    if (bFailed) {
        return false;
    }
    m_pid = pid;
    m_bReaped = false;
    return true;
}

bool Process::IsRunning() {
    if (m_pid <= 0 || m_bReaped) {
        return false;
    }
    const pid_t r = waitpid(m_pid, &m_nStatus, WNOHANG);
    if (r == m_pid) {
        m_bReaped = true;
        return false;
    }
    return r == 0;
}

bool Process::WaitForExit(std::chrono::milliseconds timeout, int* pStatus) {
    const bool bGone = WaitUntil([this] { return !IsRunning(); }, timeout, 10ms);
    if (bGone && pStatus != nullptr) {
        *pStatus = m_nStatus;
    }
    return bGone;
}

void Process::Stop() {
    if (m_pid <= 0) {
        return;
    }
    if (IsRunning()) {
        kill(m_pid, SIGTERM);
        if (!WaitForExit(3s)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_nStatus, 0);
        }
    }
    m_pid = -1;
}

void Process::Kill() {
    if (m_pid <= 0) {
        return;
    }
    if (IsRunning()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &m_nStatus, 0);
    }
    m_pid = -1;
}

std::vector<std::string> ChildEnvironment(const std::string& sDisplay,
                                          const std::filesystem::path& privateDir) {
    static const char* const drop[] = {
        "DISPLAY=",         "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=",
        "XDG_RUNTIME_DIR=", "XDG_CACHE_HOME=",  "XAUTHORITY="};
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
        const std::string s = *p;
        bool bDrop = false;
        for (const char* pszPrefix : drop) {
            bDrop = bDrop || s.rfind(pszPrefix, 0) == 0;
        }
        if (!bDrop) {
            env.push_back(s);
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(privateDir / "config", ec);
    std::filesystem::create_directories(privateDir / "cache", ec);
    std::filesystem::create_directories(privateDir / "runtime", ec);
    std::filesystem::permissions(privateDir / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    env.push_back("DISPLAY=" + sDisplay);
    env.push_back("XDG_CONFIG_HOME=" + (privateDir / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (privateDir / "cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (privateDir / "runtime").string());
    return env;
}

bool XServer::Start(const std::filesystem::path& logFile, int nWidth, int nHeight, int nDepth) {
    const std::string sScreen =
        std::to_string(nWidth) + "x" + std::to_string(nHeight) + "x" + std::to_string(nDepth);
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
        env.emplace_back(*p);
    }
    return Launch({"Xvfb", "-screen", "0", sScreen}, env, logFile);
}

bool XServer::StartTwoMonitors(const std::string& sHostDisplay,
                               const std::filesystem::path& logFile, int nWidth, int nHeight) {
    const std::string sScreen = std::to_string(nWidth) + "x" + std::to_string(nHeight);
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
        if (std::strncmp(*p, "DISPLAY=", 8) != 0) {
            env.emplace_back(*p);
        }
    }
    env.push_back("DISPLAY=" + sHostDisplay);
    return Launch({"Xephyr", "-screen", sScreen, "-screen", sScreen, "+xinerama"}, env, logFile);
}

bool XServer::Launch(std::vector<std::string> argv, const std::vector<std::string>& env,
                     const std::filesystem::path& logFile) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    for (const char* psz : {"-displayfd", "", "-nolisten", "tcp", "-noreset"}) {
        argv.emplace_back(psz);
    }
    argv[argv.size() - 4] = std::to_string(fds[1]);
    // The write end is inherited by the server (no close-on-exec); the read end is not.
    const bool bStarted = m_process.Start(argv, env, logFile);
    close(fds[1]);
    std::string sNumber;
    if (bStarted) {
        // The server writes its display number and a newline once it accepts clients.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (sNumber.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{fds[0], POLLIN, 0};
            if (poll(&pfd, 1, 100) > 0) {
                char buf[32];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                sNumber.append(buf, std::size_t(n));
            }
        }
    }
    close(fds[0]);
    const std::size_t nEnd = sNumber.find('\n');
    if (nEnd == std::string::npos || nEnd == 0) {
        m_process.Stop();
        return false;
    }
    m_sDisplay = ':';
    m_sDisplay += sNumber.substr(0, nEnd);
    return true;
}

const char* DesktopName(Desktop desktop) {
    switch (desktop) {
        case Desktop::Bare:
            return "bare";
        case Desktop::Openbox:
            return "openbox";
        case Desktop::OpenboxPicom:
            return "picom";
        case Desktop::Xfwm4:
            return "xfwm4";
        case Desktop::Xfwm4NoCompositor:
            return "xfwm4-nocomp";
        case Desktop::Icewm:
            return "icewm";
        case Desktop::Fluxbox:
            return "fluxbox";
        case Desktop::Metacity:
            return "metacity";
    }
    return "?";
}

std::optional<Desktop> ParseDesktop(const std::string& sName) {
    for (Desktop d : kDesktops) {
        if (sName == DesktopName(d)) {
            return d;
        }
    }
    return std::nullopt;
}

std::string DesktopTestName(Desktop desktop) {
    std::string s = DesktopName(desktop);
    for (char& c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return s;
}

namespace {

// Openbox's own defaults, with nothing read from a home folder: one desktop, new windows
// focused, no margins, no key bindings, and one mouse binding: a press in a window focuses and
// raises it and goes on to the window (a binding on the frame would keep the press).
constexpr const char kOpenboxConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard></keyboard>
  <mouse>
    <context name="Client"><mousebind button="Left" action="Press"><action name="Focus"/>
      <action name="Raise"/></mousebind></context>
  </mouse>
</openbox_config>
)";

// xfwm4's settings channel, served by xfconfd on the desktop's own bus. The compositor's setting
// says what the command line says: with the two apart, xfwm4 set its compositor up a second time
// ("Another compositing manager is running"). The rest are xfwm4's defaults (click to focus, new
// windows focused, a click raises and goes on to the window). Shadows are off, as picom's are,
// so that the screen shows only the windows; a window moved against the screen's edge stays on
// the one workspace; and a full-screen override-redirect window (the tests' backdrop, which
// stands for the desktop) stays composited: unredirected, it alone would be shown.
constexpr const char kXfwm4Channel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="use_compositing" type="bool" value="@COMPOSITING@"/>
    <property name="workspace_count" type="int" value="1"/>
    <property name="click_to_focus" type="bool" value="true"/>
    <property name="focus_new" type="bool" value="true"/>
    <property name="raise_on_click" type="bool" value="true"/>
    <property name="raise_on_focus" type="bool" value="false"/>
    <property name="show_frame_shadow" type="bool" value="false"/>
    <property name="show_popup_shadow" type="bool" value="false"/>
    <property name="show_dock_shadow" type="bool" value="false"/>
    <property name="wrap_windows" type="bool" value="false"/>
    <property name="wrap_workspaces" type="bool" value="false"/>
    <property name="unredirect_overlays" type="bool" value="false"/>
  </property>
</channel>
)";

// icewm: click to focus, a click raises and goes on to the client, new windows and dialogs
// focused (its focus mode "custom", from a file of its own, so that these settings count: the
// mode "click" sets its own, which leave a new dialog unfocused). The
// taskbar stays (it is what the desktop looks like, and it takes part of the work area), its
// clock and monitors, which repaint by themselves, go.
constexpr const char kIcewmPreferences[] = R"(ClickToFocus=1
FocusOnClickClient=1
RaiseOnClickClient=1
PassFirstClickToClient=1
FocusOnMap=1
FocusOnMapTransient=1
ShowTaskBar=1
TaskBarShowClock=0
TaskBarShowCPUStatus=0
TaskBarShowMEMStatus=0
TaskBarShowNetStatus=0
TaskBarShowMailboxStatus=0
TaskBarShowAPMStatus=0
TaskBarShowWorkspaces=0
)";

// fluxbox: click to focus, a click raises, new windows focused, one workspace. Its files stand
// where it looks for them, in the private home (given elsewhere with -rc, the init file was
// replaced by the system's). The style's background is left unset: set, it starts a program
// to draw it, which shows a message box where no image viewer is installed. The toolbar keeps
// its window list, not its clock, which repaints.
constexpr const char kFluxboxInit[] = R"(session.configVersion: 13
session.keyFile: ~/.fluxbox/keys
session.appsFile: ~/.fluxbox/apps
session.menuFile: ~/.fluxbox/menu
session.styleOverlay: ~/.fluxbox/overlay
session.screen0.workspaces: 1
session.screen0.focusModel: ClickFocus
session.screen0.focusNewWindows: true
session.screen0.clickRaises: true
session.screen0.toolbar.visible: true
session.screen0.toolbar.autoHide: false
session.screen0.toolbar.tools: iconbar
)";
// The title bar still moves a window; nothing takes a press in a client.
constexpr const char kFluxboxKeys[] = R"(OnTitlebar Mouse1 :MacroCmd {Raise} {Focus} {ActivateTab}
OnTitlebar Move1 :StartMoving
)";

}  // namespace

bool DesktopSession::WriteFile(const std::filesystem::path& file, const std::string& sText,
                               std::string* psError) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream f(file, std::ios::trunc);
    f << sText;
    f.close();
    if (!f) {
        *psError = "cannot write " + file.string();
        return false;
    }
    return true;
}

bool StartSessionBus(Process* pBus, const std::filesystem::path& dir,
                     std::vector<std::string>* pEnv, std::string* psError) {
    // dbus-daemon itself rather than dbus-launch, which leaves the daemon behind as an orphan:
    // as a child of the test it ends with it. Services it starts on demand (xfconfd) end when
    // the bus goes.
    const auto socket = dir / "bus";
    const std::string sAddress = "unix:path=" + socket.string();
    if (!pBus->Start(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + sAddress}, *pEnv,
            dir / "dbus.log")) {
        *psError = "cannot start dbus-daemon (is it installed?)";
        return false;
    }
    if (!WaitUntil([&] { return std::filesystem::exists(socket) || !pBus->IsRunning(); }, 10s) ||
        !pBus->IsRunning()) {
        *psError = "dbus-daemon did not open its socket; see " + (dir / "dbus.log").string();
        return false;
    }
    SetVariable(pEnv, "DBUS_SESSION_BUS_ADDRESS", sAddress);
    return true;
}

bool DesktopSession::StartSessionBus(std::vector<std::string>* pEnv, std::string* psError) {
    return e2e::StartSessionBus(&m_bus, m_dir, pEnv, psError);
}

bool DesktopSession::StartWindowManager(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& env, bool bComposites,
                                        std::string* psError) {
    const std::string& sName = argv[0];
    const auto log = (m_dir / (sName + ".log")).string();
    if (!m_wm.Start(argv, env, m_dir / (sName + ".log"))) {
        *psError = "cannot start " + sName + " (is it installed?)";
        return false;
    }
    if (!TakesWmSelection(m_desktop)
            ? !WaitUntil([&] { return HasSupportingWmCheck() || !m_wm.IsRunning(); }, 20s) ||
                  !m_wm.IsRunning()
            : !WaitForOwner("WM_S0", true, m_wm, 20s)) {
        *psError = sName + " did not take " +
                   (TakesWmSelection(m_desktop) ? "WM_S0" : "_NET_SUPPORTING_WM_CHECK") + "; see " +
                   log;
        return false;
    }
    if (!WaitUntilFraming()) {
        *psError = sName + " does not frame windows; see " + log;
        return false;
    }
    if (bComposites && !WaitForOwner("_NET_WM_CM_S0", true, m_wm, 20s)) {
        *psError = sName + " did not take _NET_WM_CM_S0; see " + log;
        return false;
    }
    return true;
}

bool DesktopSession::Start(Desktop desktop, const std::string& sDisplay,
                           const std::filesystem::path& dir, std::string* psError) {
    m_sDisplay = sDisplay;
    m_dir = dir;
    m_desktop = desktop;
    if (desktop == Desktop::Bare) {
        return true;
    }
    if (!m_x.IsConnected() && !m_x.Connect(sDisplay)) {
        *psError = "cannot connect to " + sDisplay;
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::vector<std::string> env = ChildEnvironment(sDisplay, dir);
    SetVariable(&env, "HOME", dir.string());
    // The GTK window managers: settings from the schemas' defaults alone, and no
    // accessibility bus started on the desktop's bus.
    SetVariable(&env, "GSETTINGS_BACKEND", "memory");
    SetVariable(&env, "NO_AT_BRIDGE", "1");
    switch (desktop) {
        case Desktop::Bare:
            return true;
        case Desktop::Openbox:
        case Desktop::OpenboxPicom: {
            const auto config = dir / "openbox-rc.xml";
            return WriteFile(config, kOpenboxConfig, psError) &&
                   StartWindowManager({"openbox", "--sm-disable", "--config-file", config.string()},
                                      env, false, psError) &&
                   (desktop != Desktop::OpenboxPicom || StartCompositor(psError));
        }
        case Desktop::Xfwm4:
        case Desktop::Xfwm4NoCompositor: {
            const bool bOn = desktop == Desktop::Xfwm4;
            std::string sChannel = kXfwm4Channel;
            sChannel.replace(sChannel.find("@COMPOSITING@"), 13, bOn ? "true" : "false");
            if (!WriteFile(
                    dir / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml" / "xfwm4.xml",
                    sChannel, psError) ||
                !StartSessionBus(&env, psError)) {
                return false;
            }
            // Under load xfwm4 now and then dies of a BadGC in a GTK paint (cairo's XCopyArea)
            // within moments of taking over the screen; it is started again then, as a desktop
            // session does, and the start counts once it has stood half a second.
            for (int nTry = 0;; ++nTry) {
                if (!StartWindowManager({"xfwm4", bOn ? "--compositor=on" : "--compositor=off",
                                         "--vblank=off", "--sm-client-disable"},
                                        env, bOn, psError)) {
                    return false;
                }
                if (!WaitUntil([&] { return !m_wm.IsRunning(); }, 500ms)) {
                    return true;
                }
                if (nTry == 2) {
                    *psError = "xfwm4 ended three times just after it started; see " +
                               (dir / "xfwm4.log").string();
                    return false;
                }
            }
        }
        case Desktop::Icewm: {
            const auto prefs = dir / "icewm" / "preferences";
            SetVariable(&env, "ICEWM_PRIVCFG", (dir / "icewm").string());
            return WriteFile(prefs, kIcewmPreferences, psError) &&
                   WriteFile(dir / "icewm" / "focus_mode", "FocusMode=0\n", psError) &&
                   StartWindowManager({"icewm", "--config=" + prefs.string()}, env, false, psError);
        }
        case Desktop::Fluxbox: {
            const auto home = dir / ".fluxbox";
            return WriteFile(home / "init", kFluxboxInit, psError) &&
                   WriteFile(home / "keys", kFluxboxKeys, psError) &&
                   WriteFile(home / "apps", "", psError) &&
                   WriteFile(home / "menu", "[begin] (fluxbox)\n[end]\n", psError) &&
                   WriteFile(home / "overlay", "background: unset\n", psError) &&
                   StartWindowManager({"fluxbox"}, env, false, psError);
        }
        case Desktop::Metacity:
            // No shadows, as elsewhere: its compositor has no setting for them, only this.
            SetVariable(&env, "META_DEBUG_NO_SHADOW", "1");
            return StartSessionBus(&env, psError) &&
                   StartWindowManager({"metacity", "--sm-disable", "--composite"}, env, true,
                                      psError);
    }
    *psError = "unknown desktop";
    return false;
}

bool DesktopSession::HasSupportingWmCheck() {
    // The root names a window that names itself (EWMH), so that a stale property of a window
    // manager gone does not count.
    xcb_connection_t* c = m_x.Connection();
    const xcb_atom_t atom = m_x.Atom("_NET_SUPPORTING_WM_CHECK");
    auto check = [&](xcb_window_t wnd) -> xcb_window_t {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, wnd, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t result = 0;
        if (p != nullptr && p->format == 32 && xcb_get_property_value_length(p) == 4) {
            result = *static_cast<const xcb_window_t*>(xcb_get_property_value(p));
        }
        std::free(p);
        return result;
    };
    const xcb_window_t wnd = check(m_x.Root());
    return wnd != 0 && check(wnd) == wnd;
}

bool DesktopSession::WaitUntilFraming() {
    // Openbox owns WM_S0 before it handles map requests, and one that comes in between can be
    // lost: a window mapped then stays unmapped. A probe window asks again until it is framed.
    xcb_connection_t* c = m_x.Connection();
    const xcb_window_t wnd = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, wnd, m_x.Root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    bool bFramed = false;
    for (int i = 0; i < 40 && !bFramed && m_wm.IsRunning(); ++i) {
        xcb_map_window(c, wnd);
        xcb_flush(c);
        bFramed = WaitUntil(
            [&] {
                const xcb_window_t top = m_x.TopLevelOf(wnd);
                return top != 0 && top != wnd && m_x.IsViewable(wnd);
            },
            250ms, 10ms);
    }
    xcb_destroy_window(c, wnd);
    return bFramed && m_x.RoundTrip();
}

bool DesktopSession::StartCompositor(std::string* psError) {
    if (WindowManagerComposites(m_desktop)) {
        *psError = std::string(DesktopName(m_desktop)) + " is its own compositor";
        return false;
    }
    if (!m_x.IsConnected() && !m_x.Connect(m_sDisplay)) {
        *psError = "cannot connect to " + m_sDisplay;
        return false;
    }
    // An empty configuration: picom's defaults (no shadows, no fading), nothing from a home.
    const auto config = m_dir / "picom.conf";
    std::ofstream(config, std::ios::trunc).flush();
    std::vector<std::string> env = ChildEnvironment(m_sDisplay, m_dir);
    SetVariable(&env, "HOME", m_dir.string());
    if (!m_compositor.Start({"picom", "--backend", "xrender", "--config", config.string()}, env,
                            m_dir / "picom.log")) {
        *psError = "cannot start picom (is it installed?)";
        return false;
    }
    if (!WaitForOwner("_NET_WM_CM_S0", true, m_compositor, 20s)) {
        *psError = "picom did not take _NET_WM_CM_S0; see " + (m_dir / "picom.log").string();
        return false;
    }
    return true;
}

bool DesktopSession::StopCompositor(std::string* psError) {
    if (WindowManagerComposites(m_desktop)) {
        *psError = std::string(DesktopName(m_desktop)) + " is its own compositor";
        return false;
    }
    m_compositor.Stop();
    if (m_x.IsConnected() &&
        !WaitUntil([&] { return m_x.SelectionOwner("_NET_WM_CM_S0") == 0; }, 10s)) {
        *psError = "_NET_WM_CM_S0 still has an owner after picom ended";
        return false;
    }
    return true;
}

bool DesktopSession::IsCompositing() {
    return m_x.IsConnected() && m_x.SelectionOwner("_NET_WM_CM_S0") != 0;
}

void DesktopSession::Stop() {
    m_compositor.Stop();
    m_wm.Stop();
    m_bus.Stop();
}

bool DesktopSession::WaitForOwner(const char* pszSelection, bool bOwned, Process& process,
                                  std::chrono::milliseconds timeout) {
    bool bHolds = false;
    WaitUntil(
        [&] {
            bHolds = (m_x.SelectionOwner(pszSelection) != 0) == bOwned;
            return bHolds || !process.IsRunning();
        },
        timeout);
    return bHolds;
}

bool Xdotool(const std::string& sDisplay, const std::vector<std::string>& args,
             std::chrono::milliseconds timeout) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
        if (std::strncmp(*p, "DISPLAY=", 8) != 0) {
            env.emplace_back(*p);
        }
    }
    env.push_back("DISPLAY=" + sDisplay);
    Process p;
    if (!p.Start(argv, env, "/dev/null")) {
        return false;
    }
    int nStatus = 0;
    if (!p.WaitForExit(timeout, &nStatus)) {
        return false;
    }
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

std::optional<std::chrono::steady_clock::time_point> WaitUntilSettled(
    std::chrono::steady_clock::time_point tFirst, const std::function<bool()>& fnRoundTrip) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point tEnd = tFirst;
    for (int nFast = 0; nFast < 5;) {
        std::this_thread::sleep_for(10ms);
        const auto t0 = Clock::now();
        if (!fnRoundTrip()) {
            return std::nullopt;
        }
        const auto t1 = Clock::now();
        if (t1 - t0 > 20ms) {
            tEnd = t1;
            nFast = 0;
        } else {
            ++nFast;
        }
    }
    return tEnd;
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
}

TempDir::TempDir() {
    std::string sTemplate = (std::filesystem::temp_directory_path() / "maskora-e2e-XXXXXX");
    if (mkdtemp(sTemplate.data()) != nullptr) {
        m_path = sTemplate;
    }
}

TempDir::~TempDir() {
    if (!m_path.empty() && !m_bKeep) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

Picture MakePicture(int w, int h, const std::function<std::uint32_t(int, int)>& colourAt) {
    Picture pic;
    pic.m_nWidth = w;
    pic.m_nHeight = h;
    pic.m_pixels.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            pic.m_pixels[std::size_t(y) * w + x] = colourAt(x, y) & 0xFFFFFFu;
        }
    }
    return pic;
}

bool WriteBmp24(const std::filesystem::path& file, const Picture& pic) {
    BmpFile bmp;
    bmp.nWidth = pic.m_nWidth;
    bmp.nHeight = pic.m_nHeight;
    bmp.nBitCount = 24;
    bmp.pixels = PackRows(pic.m_pixels, pic.m_nWidth, pic.m_nHeight, 24);
    const std::vector<std::uint8_t> out = WriteBmp(bmp);
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(f);
}

void PixelSet::Add(const Rect& rc) {
    for (int y = rc.y; y < rc.Bottom(); ++y) {
        for (int x = rc.x; x < rc.Right(); ++x) {
            if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) {
                ++m_nOutside;
            } else {
                m_bits[std::size_t(y) * m_nWidth + x] = 1;
            }
        }
    }
}

long long PixelSet::Count() const {
    long long n = 0;
    for (std::uint8_t b : m_bits) {
        n += b;
    }
    return n;
}

PixelSet PixelSet::Intersection(const PixelSet& other) const {
    PixelSet result(m_nWidth, m_nHeight);
    for (std::size_t i = 0; i < m_bits.size() && i < other.m_bits.size(); ++i) {
        result.m_bits[i] = m_bits[i] & other.m_bits[i];
    }
    return result;
}

std::string PixelSet::Difference(const PixelSet& expected) const {
    if (m_nWidth != expected.m_nWidth || m_nHeight != expected.m_nHeight) {
        return "frames differ";
    }
    long long nMissing = 0;
    long long nExtra = 0;
    std::string sFirst;
    for (int y = 0; y < m_nHeight; ++y) {
        for (int x = 0; x < m_nWidth; ++x) {
            const bool bHave = Has(x, y);
            const bool bWant = expected.Has(x, y);
            if (bHave != bWant) {
                (bHave ? nExtra : nMissing) += 1;
                if (sFirst.empty()) {
                    std::ostringstream s;
                    s << "first at (" << x << ", " << y << ")";
                    sFirst = s.str();
                }
            }
        }
    }
    if (nMissing == 0 && nExtra == 0 && m_nOutside == 0) {
        return {};
    }
    std::ostringstream s;
    s << nMissing << " pixels missing, " << nExtra << " pixels too many, " << m_nOutside
      << " pixels outside the frame; " << sFirst;
    return s.str();
}

bool SavePng(const Screenshot& shot, const Rect& rc, const std::filesystem::path& file) {
    QImage image(rc.w, rc.h, QImage::Format_RGB32);
    for (int y = 0; y < rc.h; ++y) {
        auto* pLine = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < rc.w; ++x) {
            const int sx = rc.x + x;
            const int sy = rc.y + y;
            const bool bIn = sx >= 0 && sy >= 0 && sx < shot.m_nWidth && sy < shot.m_nHeight;
            pLine[x] = 0xFF000000u | (bIn ? shot.At(sx, sy) : 0u);
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return image.save(QString::fromStdString(file.string()), "PNG");
}

std::filesystem::path ArtifactDir() {
#ifdef MASKORA_E2E_ARTIFACTS
    return MASKORA_E2E_ARTIFACTS;
#else
    return std::filesystem::temp_directory_path() / "maskora-e2e-artifacts";
#endif
}

}  // namespace e2e
