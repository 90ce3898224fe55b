// CMaskoraApp: runs the main dialog and ends the program when it closes.
#pragma once

#include "platform/ui/app.h"

class CMaskoraApp : public CWinApp {
public:
    CMaskoraApp();
    ~CMaskoraApp() override;
    BOOL InitInstance() override;
};
