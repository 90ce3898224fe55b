/*
 * Keeps the current colour and paints it as a filled panel with its hexadecimal value on top.
 */
#include "view/color_swatch.h"

#include "platform/ui/paint/paint_dc.h"

BEGIN_MESSAGE_MAP(CColorSwatch, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CColorSwatch::CColorSwatch(COLORREF crColor) : m_crColor(crColor) {}

CColorSwatch::~CColorSwatch() = default;

COLORREF CColorSwatch::SetColor(COLORREF crColor) {
    const COLORREF crOld = m_crColor;
    m_crColor = crColor;
    return crOld;
}

COLORREF CColorSwatch::GetColor() const {
    return m_crColor;
}

void CColorSwatch::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    CString sText;
    // A COLORREF holds red in the low byte, so pure red reads 0x0000FF.
    sText.Format("0x%06X", m_crColor);
    // Each byte on its own: any one of 0x80 or more gives black text.
    const bool bLight = GetRValue(m_crColor) >= 0x80 || GetGValue(m_crColor) >= 0x80 ||
                        GetBValue(m_crColor) >= 0x80;
    dc.SetTextColor(bLight ? RGB(0, 0, 0) : RGB(0xFF, 0xFF, 0xFF));
    // The fill comes before the text, which it would otherwise cover; the transparent mode then
    // keeps the fill visible between the letters.
    dc.FillSolidRect(&rc, m_crColor);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(sText, sText.GetLength(), &rc, DT_CENTER | DT_VCENTER);
}
