#include "platform/ui/display/session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

std::string Variable(const char* pszName) {
    const char* psz = std::getenv(pszName);
    return psz ? std::string(psz) : std::string();
}

}  // namespace

DisplaySession ReadDisplaySession() {
    DisplaySession session;
    session.sPlatform = Variable("QT_QPA_PLATFORM");
    session.bWayland = !Variable("WAYLAND_DISPLAY").empty() || !Variable("WAYLAND_SOCKET").empty();
    session.bX11 = !Variable("DISPLAY").empty();
    std::string sDesktop = Variable("XDG_CURRENT_DESKTOP");
    for (char& c : sDesktop) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    session.bSway = !Variable("SWAYSOCK").empty() || sDesktop.find("sway") != std::string::npos;
    return session;
}

std::vector<std::string> PlatformsToTry(const DisplaySession& session) {
    if (!session.sPlatform.empty()) {
        return {session.sPlatform};
    }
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
    if (sName.front() != '/') {
        const std::string sRuntime = Variable("XDG_RUNTIME_DIR");
        if (sRuntime.empty()) {
            return "no Wayland display (XDG_RUNTIME_DIR is not set)";
        }
        sPath = sRuntime + "/" + sName;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (sPath.size() >= sizeof(addr.sun_path)) {
        return "cannot connect to the Wayland display " + sName + " (its path is too long)";
    }
    std::memcpy(addr.sun_path, sPath.c_str(), sPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return "cannot connect to the Wayland display " + sName;
    }
    const bool bConnected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bConnected ? std::string() : "cannot connect to the Wayland display " + sName;
}
