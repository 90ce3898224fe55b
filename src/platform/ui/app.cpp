#include "platform/ui/app.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi/message_box.h"
#include "platform/ui/display/display_route.h"
#include "platform/ui/prompts.h"

namespace {

CWinApp* g_pApp = nullptr;
HINSTANCE g_hInstance = nullptr;
const auto g_tStart = std::chrono::steady_clock::now();

}  // namespace

CWinApp::CWinApp(const char* lpszAppName) : m_pszAppName(lpszAppName) {
    g_pApp = this;
}

CWinApp::~CWinApp() {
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

void AfxWinInit(HINSTANCE hInstance) {
    g_hInstance = hInstance;
    AfxDisplayRoute().ReadScreenFormat();
    SetMessageBoxHandler([](const void* hOwner, const std::string& sText, const char* pCaption,
                            UINT nType) {
        return AfxGetPrompts().AskMessage(static_cast<const CWnd*>(hOwner), sText, pCaption, nType);
    });
}

int AfxWinMain(int argc, char** argv, HINSTANCE hInstance) {
    // One image pixel is one screen pixel, whatever the desktop's scale.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);

    if (!AfxPrepareDisplay()) {
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("maskora"));
    AfxWinInit(hInstance);
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr) {
        return 1;
    }
    if (!pApp->InitInstance()) {
        if (pApp->m_pMainWnd != nullptr) {
            pApp->m_pMainWnd->DestroyWindow();
        }
        return 0;
    }
    return QApplication::exec();
}

unsigned long MillisecondClock() {
    const auto d = std::chrono::steady_clock::now() - g_tStart;
    return static_cast<unsigned long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
