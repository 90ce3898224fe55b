/*
 * Draws solid fills and text into the pixels of the window paint under way. CPaintDC looks up that
 * paint's surface once; without one, its drawing calls return before touching a pixel. Callers use
 * client coordinates, and the surface's origin is subtracted to reach the buffer. Colours are
 * written first, then MakeOpaque marks the same area in the separate opacity buffer if the surface
 * has one. The background colour is shared: a fill sets it and opaque text uses it.
 */
#include "platform/ui/paint/paint_dc.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/ui/window/qt_access.h"
#include "platform/ui/window/wnd_impl.h"

CPaintDC::CPaintDC(CWnd* pWnd) {
    PaintSurface* s = pWnd ? AfxCurrentPaint(pWnd->m_hWnd) : nullptr;
    // The surface is borrowed, not owned, so the object must not be used after the paint that made
    // it.
    m_pSurface = s;
    m_hDC = s ? &s->dc : &m_dcNone;
    m_ps.hdc = m_hDC;
    m_ps.fErase = TRUE;
    m_ps.rcPaint = s ? s->rcPaint : RECT{};
}

CPaintDC::~CPaintDC() = default;

namespace {

// What is drawn without an opacity of its own shows opaque on a surface that keeps opacity.
void MakeOpaque(const DeviceContext& dc, LONG l, LONG t, LONG r, LONG b) {
    if (dc.pAlpha == nullptr) {
        return;
    }
    l = std::max({l, dc.rcClip.left, dc.ptOrigin.x});
    t = std::max({t, dc.rcClip.top, dc.ptOrigin.y});
    r = std::min({r, dc.rcClip.right, dc.ptOrigin.x + dc.nWidth});
    b = std::min({b, dc.rcClip.bottom, dc.ptOrigin.y + dc.nHeight});
    for (LONG y = t; y < b; ++y) {
        // Rows start at the surface's origin, not the client's: with an origin of x = 40, client x
        // = 50 is byte 10 of its row.
        BYTE* row = dc.pAlpha + std::size_t(y - dc.ptOrigin.y) * std::size_t(dc.nAlphaStride);
        std::fill(row + (l - dc.ptOrigin.x), row + (r - dc.ptOrigin.x), BYTE(0xFF));
    }
}

}  // namespace

void CDC::FillSolidRect(const RECT* lpRect, COLORREF clr) {
    // Set before the checks, so the background colour changes even when nothing can be drawn.
    m_crBk = clr;
    if (m_hDC == nullptr || m_hDC->pBits == nullptr || lpRect == nullptr) {
        return;
    }
    const DeviceContext& dc = *m_hDC;
    const LONG l = std::max({lpRect->left, dc.rcClip.left, dc.ptOrigin.x});
    const LONG t = std::max({lpRect->top, dc.rcClip.top, dc.ptOrigin.y});
    const LONG r = std::min({lpRect->right, dc.rcClip.right, dc.ptOrigin.x + dc.nWidth});
    const LONG b = std::min({lpRect->bottom, dc.rcClip.bottom, dc.ptOrigin.y + dc.nHeight});
    // Device pixels are blue, green, red, 0.
    const std::uint32_t px = (std::uint32_t(GetRValue(clr)) << 16) |
                             (std::uint32_t(GetGValue(clr)) << 8) | GetBValue(clr);
    for (LONG y = t; y < b; ++y) {
        // nStride counts 32-bit pixels, unlike nAlphaStride, which counts bytes. Red 0x12, green
        // 0x34 and blue 0x56 are stored as 0x00123456.
        std::uint32_t* row = dc.pBits + std::size_t(y - dc.ptOrigin.y) * dc.nStride;
        std::fill(row + (l - dc.ptOrigin.x), row + (r - dc.ptOrigin.x), px);
    }
    MakeOpaque(dc, l, t, r, b);
}

COLORREF CDC::SetTextColor(COLORREF crColor) {
    const COLORREF old = m_crText;
    m_crText = crColor;
    return old;
}

int CDC::SetBkMode(int nBkMode) {
    const int old = m_nBkMode;
    m_nBkMode = nBkMode;
    return old;
}

int CDC::DrawText(const char* lpszString, int nCount, RECT* lpRect, UINT nFormat) {
    if (lpszString == nullptr || lpRect == nullptr) {
        return 0;
    }
    // Any negative count means a terminated string. Otherwise nCount is in bytes of UTF-8, not
    // characters.
    const std::size_t n = nCount < 0 ? std::strlen(lpszString) : std::size_t(nCount);
    const QString text = QString::fromUtf8(lpszString, qsizetype(n));
    const QFont& font = AfxGetSystemFont();
    const QFontMetrics fm(font);
    if (m_pSurface == nullptr) {
        return fm.height();
    }
    int flags = 0;
    flags |= (nFormat & DT_CENTER)  ? Qt::AlignHCenter
             : (nFormat & DT_RIGHT) ? Qt::AlignRight
                                    : Qt::AlignLeft;
    if (nFormat & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
    }
    // A text of one line, forced or without line breaks, is placed by DT_VCENTER and
    // DT_BOTTOM, so the swatch's value sits in the middle of its panel; longer texts start
    // at the top.
    if ((nFormat & DT_SINGLELINE) || !text.contains(QLatin1Char('\n'))) {
        flags |= (nFormat & DT_VCENTER)  ? Qt::AlignVCenter
                 : (nFormat & DT_BOTTOM) ? Qt::AlignBottom
                                         : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop | Qt::TextWordWrap;
    }
    const QRect rc(lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                   lpRect->bottom - lpRect->top);
    const DeviceContext& dc = m_pSurface->dc;
    QPainter p(&m_pSurface->image);
    // The translation comes before the clip, so the clip and all later rectangles can stay in
    // client coordinates.
    p.translate(-dc.ptOrigin.x, -dc.ptOrigin.y);
    p.setClipRect(QRect(dc.rcClip.left, dc.rcClip.top, dc.rcClip.right - dc.rcClip.left,
                        dc.rcClip.bottom - dc.rcClip.top));
    p.setFont(font);
    // Measured with the same flags as the drawing, so the background and the opacity cover the box
    // where the text lands, not the whole of rc.
    const QRect rcText = p.boundingRect(rc, flags, text);
    if (m_nBkMode == OPAQUE) {
        p.fillRect(rcText, QColor(GetRValue(m_crBk), GetGValue(m_crBk), GetBValue(m_crBk)));
    }
    p.setPen(QColor(GetRValue(m_crText), GetGValue(m_crText), GetBValue(m_crText)));
    p.drawText(rc, flags, text);
    // QRect's right and bottom are the last pixels inside, while MakeOpaque wants the edges past
    // them: left 10 and width 20 give right 29, so 30 is passed. The whole text box turns opaque,
    // in transparent mode too.
    MakeOpaque(dc, rcText.left(), rcText.top(), rcText.right() + 1, rcText.bottom() + 1);
    return fm.height();
}
