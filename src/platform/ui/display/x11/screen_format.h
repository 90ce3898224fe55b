// The screen as the X server reports it: its pixel format, read when the layer starts, and
// Xinerama's heads.
#pragma once

#include <vector>

#include "platform/ui/display/monitor.h"

// Reads the depth of the screen the program shows on, and the masks of red, green and blue of
// its visual (the root window's visual of the display's screen), and hands them to the
// graphics services (SetScreenFormat), so that a device bitmap holds the colours as that
// screen can show them. False when the server could not be asked: the route then takes the
// primary screen's depth, with the masks of its depth's common format.
bool AfxReadX11ScreenFormat();

// Xinerama's heads, each with the work area (_NET_WORKAREA) in it; none where Xinerama is not
// active.
std::vector<MONITORINFO> XineramaMonitors();
