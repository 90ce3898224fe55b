/*
 * Brings the program up in a fixed order: scaling variables and a usable display first, then Qt's
 * application object, then the hooks through which the window core asks the user, and last the
 * application's InitInstance and the event loop. Status 1 means the start failed, while an
 * InitInstance that returns FALSE ends the program with 0.
 */
#include "platform/ui/app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi/message_box.h"
#include "platform/ui/ask/menu.h"
#include "platform/ui/ask/prompts.h"
#include "platform/ui/display/display_route.h"
#include "platform/ui/window/system_menu.h"

void AfxWinInit(HINSTANCE hInstance) {
    AfxSetInstanceHandle(hInstance);
    AfxDisplayRoute().ReadScreenFormat();
    SetMessageBoxHandler([](const void* hOwner, const std::string& sText, const char* pCaption,
                            UINT nType) {
        return AfxGetPrompts().AskMessage(static_cast<const CWnd*>(hOwner), sText, pCaption, nType);
    });
    AfxSetSystemMenuPrompt(&AfxTrackSystemMenu);
}

int AfxWinMain(int argc, char** argv, HINSTANCE hInstance) {
    // One image pixel is one screen pixel, whatever the desktop's scale.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);

    // Must run before QApplication is constructed, because it sets QT_QPA_PLATFORM, which Qt reads
    // during that construction.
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
