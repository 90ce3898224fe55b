#include "app/maskora_app.h"

#include "app/maskora_dlg.h"

CMaskoraApp::CMaskoraApp() : CWinApp(nullptr) {}

CMaskoraApp::~CMaskoraApp() = default;

BOOL CMaskoraApp::InitInstance() {
    CMaskoraDlg dlg;
    dlg.m_sStartBitmap = m_sStartBitmap;
    dlg.m_sStartRegion = m_sStartRegion;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // No message loop of our own: the program ends with the dialog.
    return FALSE;
}
