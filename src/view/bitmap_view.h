// CBitmapView, the image window: a borderless popup owned by the dialog that shows m_dib one
// image pixel to one screen pixel, so its client coordinates are the image's. It reports the
// colour under the pointer and the button presses to its owner with the messages of
// view/messages.h.
#pragma once

#include <string>

#include "image/dib.h"
#include "platform/ui/window/wnd.h"

class CBitmapView : public CWnd {
public:
    CBitmapView();
    ~CBitmapView() override;

    BOOL Create(CWnd* pOwner);
    void LoadFromFile(const std::string& sFile);

    DIB m_dib;
    // The colour last reported with WM_PIXELCOLOR; kept across loads.
    COLORREF m_crLast = 0;

protected:
    void OnPaint();
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnRButtonDown(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()
};
