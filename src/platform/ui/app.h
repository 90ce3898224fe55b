// The window layer's start: it joins the rooms (the window core in window/, asking the user in
// ask/, painting in paint/, the resources in resources/, the display route in display/) and
// starts the window system. The application object itself lives in the window core.
#pragma once

#include "platform/ui/window/win_app.h"

// Sets the module's resources, routes the core's message box and system menu to the prompts and
// reads the screen's pixel format for the graphics services. Needs Qt's application object.
void AfxWinInit(HINSTANCE hInstance);
// Starts the window system (xcb unless the user chose a platform; high-DPI scaling off),
// calls the application's InitInstance and returns the exit status. Without a display it
// says so in one line and returns 1.
int AfxWinMain(int argc, char** argv, HINSTANCE hInstance);
