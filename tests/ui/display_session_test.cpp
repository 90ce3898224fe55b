// Which platform the program asks for in the session it starts in, and whether a Wayland
// display can be reached before Qt is asked to connect to it (Qt ends the program when it cannot).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/display/session.h"

namespace {

using Platforms = std::vector<std::string>;

DisplaySession Session(const char* pszPlatform, bool bWayland, bool bX11, bool bSway,
                       bool bGnome = false) {
    DisplaySession session;
    session.sPlatform = pszPlatform;
    session.bWayland = bWayland;
    session.bX11 = bX11;
    session.bSway = bSway;
    session.bGnome = bGnome;
    return session;
}

TEST(DisplaySessionChoice, UserChoiceStandsElseWaylandFirstOnAWaylandSessionButGnomes) {
    struct Case {
        const char* pszName;
        DisplaySession session;
        Platforms expected;
    };
    const Case cases[] = {
        {"X11 session", Session("", false, true, false), {"xcb"}},
        {"nothing set: X11 says why", Session("", false, false, false), {"xcb"}},
        {"Wayland session with XWayland", Session("", true, true, false), {"wayland", "xcb"}},
        {"Wayland without XWayland", Session("", true, false, false), {"wayland", "xcb"}},
        {"sway with XWayland", Session("", true, true, true), {"wayland", "xcb"}},
        {"sway without XWayland", Session("", true, false, true), {"wayland", "xcb"}},
        {"X11 session started from sway's", Session("", false, true, true), {"xcb"}},
        {"GNOME with XWayland", Session("", true, true, false, true), {"xcb", "wayland"}},
        {"GNOME without XWayland", Session("", true, false, false, true), {"wayland", "xcb"}},
        {"user chose Wayland under GNOME",
         Session("wayland", true, true, false, true),
         {"wayland"}},
        {"user chose X11 on Wayland", Session("xcb", true, true, false), {"xcb"}},
        {"user chose Wayland under sway", Session("wayland", true, true, true), {"wayland"}},
        {"user's list", Session("wayland;xcb", true, true, true), {"wayland;xcb"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformsToTry(c.session), c.expected) << c.pszName;
    }
}

// Sets an environment variable for the test's span and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* pszName, const char* pszValue) : m_sName(pszName) {
        if (const char* psz = std::getenv(pszName)) {
            m_sOld = psz;
        }
        if (pszValue) {
            ::setenv(pszName, pszValue, 1);
        } else {
            ::unsetenv(pszName);
        }
    }
    ~ScopedVariable() {
        if (m_sOld) {
            ::setenv(m_sName.c_str(), m_sOld->c_str(), 1);
        } else {
            ::unsetenv(m_sName.c_str());
        }
    }

private:
    std::string m_sName;
    std::optional<std::string> m_sOld;
};

TEST(DisplaySessionRead, SwayAndGnomeAreToldBySwaysSocketOrTheDesktopsName) {
    ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
    ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-1");
    ScopedVariable x11("DISPLAY", nullptr);
    {
        ScopedVariable sock("SWAYSOCK", "/run/user/1000/sway-ipc.sock");
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", nullptr);
        const DisplaySession s = ReadDisplaySession();
        EXPECT_TRUE(s.bSway);
        EXPECT_TRUE(s.bWayland);
        EXPECT_FALSE(s.bX11);
        EXPECT_TRUE(s.sPlatform.empty());
    }
    // The desktop's name is an entry of a colon-separated list, in any case.
    struct Case {
        const char* pszDesktop;
        bool bSway;
        bool bGnome;
    };
    const Case cases[] = {
        {"Sway", true, false},
        {"GNOME", false, true},
        {"ubuntu:GNOME", false, true},
        {"GNOME-Classic:GNOME", false, true},
        {"GNOME-Flashback", false, false},
        {"KDE", false, false},
        {"swaybg", false, false},
        {"", false, false},
    };
    ScopedVariable sock("SWAYSOCK", nullptr);
    for (const Case& c : cases) {
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", c.pszDesktop);
        const DisplaySession s = ReadDisplaySession();
        EXPECT_EQ(s.bSway, c.bSway) << c.pszDesktop;
        EXPECT_EQ(s.bGnome, c.bGnome) << c.pszDesktop;
    }
}

// A listening Unix socket at path, closed with the object.
class Listener {
public:
    explicit Listener(const std::string& sPath) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, sPath.c_str(), sizeof(addr.sun_path) - 1);
        m_bListening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::listen(m_fd, 1) == 0;
    }
    ~Listener() { ::close(m_fd); }
    bool Listening() const { return m_bListening; }

private:
    int m_fd = -1;
    bool m_bListening = false;
};

TEST(WaylandDisplayReach, ConnectsToALiveSocketByNameOrPathAndSaysWhyOtherwise) {
    std::string sRuntime = (std::filesystem::temp_directory_path() / "maskora-session-XXXXXX");
    ASSERT_NE(::mkdtemp(sRuntime.data()), nullptr);
    struct Removal {
        std::string sPath;
        ~Removal() { std::filesystem::remove_all(sPath); }
    } removal{sRuntime};
    Listener live(sRuntime + "/wayland-live");
    ASSERT_TRUE(live.Listening());
    ScopedVariable handed("WAYLAND_SOCKET", nullptr);
    ScopedVariable runtime("XDG_RUNTIME_DIR", sRuntime.c_str());
    struct Case {
        const char* pszDisplay;
        const char* pszProblem;  // null: reachable
    };
    const std::string sLivePath = sRuntime + "/wayland-live";
    const std::string sLong = "/" + std::string(200, 'x');
    const Case cases[] = {
        {"wayland-live", nullptr},
        {sLivePath.c_str(), nullptr},
        {"wayland-gone", "cannot connect to the Wayland display wayland-gone"},
        {sLong.c_str(), "its path is too long"},
        {nullptr, "WAYLAND_DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        ScopedVariable display("WAYLAND_DISPLAY", c.pszDisplay);
        const std::string sProblem = WaylandDisplayProblem();
        if (c.pszProblem == nullptr) {
            EXPECT_EQ(sProblem, "") << c.pszDisplay;
        } else {
            EXPECT_NE(sProblem.find(c.pszProblem), std::string::npos)
                << (c.pszDisplay ? c.pszDisplay : "(unset)") << ": " << sProblem;
        }
    }
    ScopedVariable display("WAYLAND_DISPLAY", "wayland-live");
    ScopedVariable noRuntime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_NE(WaylandDisplayProblem().find("XDG_RUNTIME_DIR"), std::string::npos);
}

}  // namespace
