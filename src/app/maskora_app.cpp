#include "app/maskora_app.h"

#include "app/maskora_dlg.h"

CMaskoraApp::CMaskoraApp() : CWinApp(nullptr) {}

CMaskoraApp::~CMaskoraApp() = default;

BOOL CMaskoraApp::InitInstance() {
    CMaskoraDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // No message loop of our own: the program ends with the dialog.
    return FALSE;
}
