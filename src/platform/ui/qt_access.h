// The Qt side of the layer's windows, for the layer itself and for tests that drive the
// windows with Qt events. The program's own code does not use it.
#pragma once

#include "platform/ui/wnd.h"

class QWidget;
class QFont;

// The widget showing the window, or null when the window does not exist.
QWidget* AfxGetWidget(const CWnd* pWnd);
// The font that DrawText uses: the system font.
const QFont& AfxGetSystemFont();
// The dialog font of a template's face and point size.
QFont AfxMakeDialogFont(const char* pszFace, int nPointSize);
// The dialog base units (average character width and height) of a font.
SIZE AfxGetDialogBaseUnits(const QFont& font);
// Non-client thickness of a captioned dialog: frame and caption.
inline constexpr int AFX_CXFRAME = 3;
inline constexpr int AFX_CYCAPTION = 18;
