// The application object: the one CWinApp of the program, its module of resources, and the
// program's clock. In the window core because a window that goes stops being the main window.
#pragma once

#include "platform/ui/window/wnd.h"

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
// Sets the module whose resources the layer loads (AfxWinInit does).
void AfxSetInstanceHandle(HINSTANCE hInstance);

// Elapsed real time in whole milliseconds since the process started.
unsigned long MillisecondClock();
