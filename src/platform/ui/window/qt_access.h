// The Qt side of the layer's windows, for the layer itself and for tests that drive the
// windows with Qt events. The program's own code does not use it.
#pragma once

#include "platform/ui/resources/fonts.h"
#include "platform/ui/window/wnd.h"

class QWidget;

// The widget showing the window, or null when the window does not exist.
QWidget* AfxGetWidget(const CWnd* pWnd);
// Non-client thickness of a captioned dialog: frame and caption.
inline constexpr int AFX_CXFRAME = 3;
inline constexpr int AFX_CYCAPTION = 18;
