/*
 * Shows the loaded picture and turns mouse input over it into messages to the parent window. A
 * move reports a changed colour first and asks for a region second, so the parent knows the new
 * colour by the time it is asked to use it. Before a load the picture is empty: painting fills
 * black and moves are ignored.
 */
#include "view/bitmap_view.h"

#include "image/ddb.h"
#include "platform/gdi/pixel_color.h"
#include "platform/ui/app.h"
#include "platform/ui/paint/paint_dc.h"
#include "platform/ui/resources/resource_types.h"
#include "res/resource.h"
#include "view/messages.h"

BEGIN_MESSAGE_MAP(CBitmapView, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CBitmapView::CBitmapView() = default;

CBitmapView::~CBitmapView() = default;

BOOL CBitmapView::Create(CWnd* pOwner) {
    const char* pszClass = AfxRegisterWndClass(
        0, LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDC_PICKER)), nullptr, nullptr);
    return CreateEx(0, pszClass, "Bitmap View", WS_POPUP | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, pOwner->GetSafeHwnd(), 0, nullptr);
}

void CBitmapView::LoadFromFile(const std::string& sFile) {
    DDB ddb;
    ddb.CreateFromFile(sFile);
    m_dib.CreateFromDDB(ddb.m_hBitmap);
    // The popup has no border, so the window size is also the client size and fits the picture
    // exactly.
    SetWindowPos(nullptr, 0, 0, m_dib.m_nWidth, m_dib.m_nHeight, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(nullptr, TRUE);
}

void CBitmapView::OnPaint() {
    CPaintDC dc(this);
    if (m_dib.m_hBitmap) {
        m_dib.Draw(dc, 0, 0);
    } else {
        dc.FillSolidRect(&dc.m_ps.rcPaint, RGB(0, 0, 0));
    }
}

void CBitmapView::OnLButtonDown(UINT, CPoint) {
    GetParent()->SendMessage(WM_MAKEREGION, 0, 0);
}

void CBitmapView::OnRButtonDown(UINT, CPoint) {
    GetParent()->SendMessage(WM_COMBINEREGION, 0, 0);
}

void CBitmapView::OnMouseMove(UINT, CPoint point) {
    // The layer hands on only points inside the window and its region; whatever arrives,
    // no pixel outside the picture is read.
    if (point.x < 0 || point.y < 0 || point.x >= m_dib.m_nWidth || point.y >= m_dib.m_nHeight) {
        return;
    }
    // Rows are stored bottom first: in a picture 4 high, y = 0 reads stored row 3.
    const std::uint32_t px =
        m_dib.m_pBits[std::size_t(m_dib.m_nHeight - 1 - point.y) * std::size_t(m_dib.m_nWidth) +
                      std::size_t(point.x)];
    const COLORREF cr = ColorOfPixel(px);
    if (cr == m_crLast) {
        return;
    }
    // Stored before sending, so a move handled during the send does not report the same colour
    // again.
    m_crLast = cr;
    GetParent()->SendMessage(WM_PIXELCOLOR, cr, 0);
    // GetKeyState sets the high bit for a held key, which makes the result negative.
    if (GetKeyState(VK_LBUTTON) < 0) {
        GetParent()->SendMessage(WM_MAKEREGION, 0, 0);
    }
}
