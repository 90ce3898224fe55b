// CMaskoraApp: runs the main dialog and ends the program when it closes.
#pragma once

#include "platform/ui/app.h"
#include "platform/ui/window/cstring.h"

class CMaskoraApp : public CWinApp {
public:
    CMaskoraApp();
    ~CMaskoraApp() override;
    BOOL InitInstance() override;

    // The picture and the region file named on the command line (full paths), handed to the
    // dialog; empty when none was named.
    CString m_sStartBitmap;
    CString m_sStartRegion;
};
