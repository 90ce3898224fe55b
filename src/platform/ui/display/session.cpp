/*
 * Reads the session's environment variables, ranks the Qt platforms to try from them, and tests
 * whether the Wayland socket accepts a connection. ReadDisplaySession fills the record that
 * PlatformsToTry ranks without touching the environment. WaylandDisplayProblem reads the variables
 * afresh and answers in words, an empty string meaning that it found no problem.
 */
#include "platform/ui/display/session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// A variable that is unset and one set to nothing both come back empty, so callers treat them
// alike.
std::string Variable(const char* pszName) {
    const char* psz = std::getenv(pszName);
    return psz ? std::string(psz) : std::string();
}

// Whether the colon-separated list of desktop names (XDG_CURRENT_DESKTOP) has sName, in any case.
bool NamesDesktop(const std::string& sList, const std::string& sName) {
    std::size_t nStart = 0;
    while (nStart <= sList.size()) {
        // Past the last colon find returns npos, which min cuts to the list's end: "ubuntu:GNOME"
        // gives the entries 0 to 6 and 7 to 12, then nStart is 13 and the loop ends.
        const std::size_t nEnd = std::min(sList.find(':', nStart), sList.size());
        const std::string sEntry = sList.substr(nStart, nEnd - nStart);
        if (sEntry.size() == sName.size() &&
            std::equal(sEntry.begin(), sEntry.end(), sName.begin(), [](char a, char b) {
                // The casts matter: tolower is undefined for a negative char.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
        nStart = nEnd + 1;
    }
    return false;
}

}  // namespace

DisplaySession ReadDisplaySession() {
    DisplaySession session;
    session.sPlatform = Variable("QT_QPA_PLATFORM");
    session.bWayland = !Variable("WAYLAND_DISPLAY").empty() || !Variable("WAYLAND_SOCKET").empty();
    session.bX11 = !Variable("DISPLAY").empty();
    const std::string sDesktop = Variable("XDG_CURRENT_DESKTOP");
    session.bSway = !Variable("SWAYSOCK").empty() || NamesDesktop(sDesktop, "sway");
    session.bGnome = NamesDesktop(sDesktop, "GNOME");
    return session;
}

std::vector<std::string> PlatformsToTry(const DisplaySession& session) {
    // The user's choice is the whole list, with no fallback behind it.
    if (!session.sPlatform.empty()) {
        return {session.sPlatform};
    }
    // GNOME's mutter closes a menu at once when it opens outside the window that owns it, as
    // the combine menu at the pointer over the picture does; through XWayland it stays.
    if (session.bWayland && session.bX11 && session.bGnome) {
        return {"xcb", "wayland"};
    }
    // xcb stays as the fallback here even when DISPLAY is not set.
    if (session.bWayland) {
        return {"wayland", "xcb"};
    }
    return {"xcb"};
}

std::string WaylandDisplayProblem() {
    // A socket handed over by the parent cannot be tried without taking it from Qt.
    if (!Variable("WAYLAND_SOCKET").empty()) {
        return {};
    }
    std::string sName = Variable("WAYLAND_DISPLAY");
    if (sName.empty()) {
        return "no Wayland display (WAYLAND_DISPLAY is not set)";
    }
    std::string sPath = sName;
    // An absolute name is the socket's path itself; any other is looked up under XDG_RUNTIME_DIR.
    if (sName.front() != '/') {
        const std::string sRuntime = Variable("XDG_RUNTIME_DIR");
        if (sRuntime.empty()) {
            return "no Wayland display (XDG_RUNTIME_DIR is not set)";
        }
        sPath = sRuntime + "/" + sName;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the copy below includes the terminating
    // null.
    if (sPath.size() >= sizeof(addr.sun_path)) {
        return "cannot connect to the Wayland display " + sName + " (its path is too long)";
    }
    std::memcpy(addr.sun_path, sPath.c_str(), sPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return "cannot connect to the Wayland display " + sName;
    }
    // The connection is only a trial, so the descriptor is closed whether or not it succeeded.
    const bool bConnected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bConnected ? std::string() : "cannot connect to the Wayland display " + sName;
}
