// Which of Qt's platforms the program asks for, from the session it starts in. A Wayland session
// runs on Wayland itself, sway's too, where the picture docks to the dialog; X11 (XWayland
// there) is the fallback. GNOME's session asks for XWayland first, since its compositor closes
// the combine menu on Wayland at once.
#pragma once

#include <string>
#include <vector>

// What the environment says of the session, read once at start.
struct DisplaySession {
    std::string sPlatform;  // QT_QPA_PLATFORM: the user's own choice, taken as it stands
    bool bWayland = false;  // WAYLAND_DISPLAY or WAYLAND_SOCKET is set
    bool bX11 = false;      // DISPLAY is set
    bool bSway = false;     // sway's session: SWAYSOCK is set, or XDG_CURRENT_DESKTOP names sway
    bool bGnome = false;    // GNOME's: XDG_CURRENT_DESKTOP names GNOME (as in "ubuntu:GNOME")
};

DisplaySession ReadDisplaySession();

// Qt's platform names to try, best first; never empty.
std::vector<std::string> PlatformsToTry(const DisplaySession& session);

// Why the Wayland display cannot be reached, or empty when a client can connect to it.
std::string WaylandDisplayProblem();
