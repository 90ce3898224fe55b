// The application object and the program's start.
#pragma once

#include "platform/ui/wnd.h"

class CWinApp {
public:
    explicit CWinApp(const char* lpszAppName = nullptr);
    virtual ~CWinApp();
    // Called once at start; FALSE ends the program without a message loop.
    virtual BOOL InitInstance();

    CWnd* m_pMainWnd = nullptr;
    const char* m_pszAppName;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// Sets the module's resources, routes the core's message box to the prompts and reads the
// screen's pixel format for the graphics services. Needs Qt's application object.
void AfxWinInit(HINSTANCE hInstance);
// Starts the window system (xcb unless the user chose a platform; high-DPI scaling off),
// calls the application's InitInstance and returns the exit status. Without a display it
// says so in one line and returns 1.
int AfxWinMain(int argc, char** argv, HINSTANCE hInstance);

// Elapsed real time in whole milliseconds since the process started.
unsigned long MillisecondClock();
