// CColorSwatch: the panel at the foot of the dialog that shows the current colour, and the
// program's only store of it. It takes over the dialog's static control by subclassing.
#pragma once

#include "platform/ui/window/wnd.h"

class CColorSwatch : public CWnd {
public:
    explicit CColorSwatch(COLORREF crColor);
    ~CColorSwatch() override;

    // Stores the colour without repainting; returns the one held before.
    COLORREF SetColor(COLORREF crColor);
    COLORREF GetColor() const;

protected:
    void OnPaint();

    COLORREF m_crColor;

    DECLARE_MESSAGE_MAP()
};
