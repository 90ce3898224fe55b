// The screen's pixel format, read from the display when the layer starts.
#pragma once

// Reads the depth of the screen the program shows on, and the masks of red, green and blue of
// its visual, and hands them to the graphics services (SetScreenFormat), so that a device
// bitmap holds the colours as that screen can show them. On X11 that is the root window's
// visual of the display's screen; elsewhere the primary screen's depth, with the masks of its
// depth's common format.
void AfxReadScreenFormat();
