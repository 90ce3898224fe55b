// paint/: drawing on windows, apart from the window core because it draws on the paint the core
// has under way, and the core needs none of it.
//
// Drawing on a window during its paint.
//
// A CPaintDC made inside WM_PAINT draws on the window's paint surface: 32-bit pixels for the
// update rectangle, in client coordinates, clipped to that rectangle. Made anywhere else it
// draws nothing.
#pragma once

#include "platform/gdi/dc.h"
#include "platform/ui/window/wnd.h"

struct PaintSurface;

class CDC {
public:
    CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC() = default;

    operator HDC() const { return m_hDC; }

    // Fills with the colour and makes it the background colour.
    void FillSolidRect(const RECT* lpRect, COLORREF clr);
    COLORREF SetTextColor(COLORREF crColor);
    int SetBkMode(int nBkMode);
    // Draws the text in the system font; nCount -1 for a terminated string. DT_VCENTER and
    // DT_BOTTOM place a text of one line (DT_SINGLELINE, or no line break in it). Returns
    // the text's height.
    int DrawText(const char* lpszString, int nCount, RECT* lpRect, UINT nFormat);

    HDC m_hDC = nullptr;

protected:
    PaintSurface* m_pSurface = nullptr;
    COLORREF m_crText = 0x000000;
    COLORREF m_crBk = 0xFFFFFF;
    int m_nBkMode = OPAQUE;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps{};

private:
    DeviceContext m_dcNone{};
};
