/*
 * Keeps the current application object and module handle in file-level variables, and measures
 * time from a start point taken when those variables are initialised.
 */
#include "platform/ui/window/win_app.h"

#include <chrono>

namespace {

CWinApp* g_pApp = nullptr;
HINSTANCE g_hInstance = nullptr;
const auto g_tStart = std::chrono::steady_clock::now();

}  // namespace

CWinApp::CWinApp(const char* lpszAppName) : m_pszAppName(lpszAppName) {
    g_pApp = this;
}

CWinApp::~CWinApp() {
    // A later CWinApp replaces the pointer, so an earlier one's destruction must leave it alone.
    if (g_pApp == this) {
        g_pApp = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

CWinApp* AfxGetApp() {
    return g_pApp;
}
HINSTANCE AfxGetInstanceHandle() {
    return g_hInstance;
}
void AfxSetInstanceHandle(HINSTANCE hInstance) {
    g_hInstance = hInstance;
}

unsigned long MillisecondClock() {
    const auto d = std::chrono::steady_clock::now() - g_tStart;
    return static_cast<unsigned long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
