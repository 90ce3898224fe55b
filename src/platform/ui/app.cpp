#include "platform/ui/app.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi/message_box.h"
#include "platform/ui/prompts.h"
#include "platform/ui/screen_format.h"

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
    AfxReadScreenFormat();
    SetMessageBoxHandler([](const void* hOwner, const std::string& sText, const char* pCaption,
                            UINT nType) {
        return AfxGetPrompts().AskMessage(static_cast<const CWnd*>(hOwner), sText, pCaption, nType);
    });
}

int AfxWinMain(int argc, char** argv, HINSTANCE hInstance) {
    // Wayland cannot place windows: ask for X11 (XWayland) unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // One image pixel is one screen pixel, whatever the desktop's scale.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);

    const std::string sPlatform = qgetenv("QT_QPA_PLATFORM").toStdString();
    if (sPlatform.rfind("xcb", 0) == 0) {
        const char* pszDisplay = std::getenv("DISPLAY");
        if (pszDisplay == nullptr || *pszDisplay == '\0') {
            std::fputs("maskora: no X display (DISPLAY is not set)\n", stderr);
            return 1;
        }
        int nScreen = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &nScreen);
        const bool bFailed = xcb_connection_has_error(c) != 0;
        xcb_disconnect(c);
        if (bFailed) {
            std::fprintf(stderr, "maskora: cannot open the X display %s\n", pszDisplay);
            return 1;
        }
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
