// CMaskoraDlg, the main dialog: four buttons and the colour swatch. It owns the image window
// (m_pView, made by the first bitmap file the user confirms) and applies every region to it.
// The current region exists only as the image window's window region, the current colour
// only in the swatch. Save Region and Clear Region are enabled exactly when a region has been
// applied since the last bitmap load and the last Clear Region; Load Region once m_pView
// exists.
#pragma once

#include "platform/ui/dialog.h"
#include "view/bitmap_view.h"
#include "view/color_swatch.h"

class CMaskoraDlg : public CDialog {
public:
    explicit CMaskoraDlg(CWnd* pParent = nullptr);
    ~CMaskoraDlg() override;

    BOOL OnInitDialog() override;

    // Gives the region (or none) to the image window; enables Save Region and Clear Region.
    void SetRegion(HRGN hrgn);

    CBitmapView* m_pView;
    CString m_sTitle;
    POINT m_ptAnchor;
    CColorSwatch m_wndColor;
    HICON m_hIcon;

protected:
    LRESULT OnPixelColor(WPARAM wParam, LPARAM lParam);
    LRESULT OnMakeRegion(WPARAM wParam, LPARAM lParam);
    LRESULT OnCombineRegion(WPARAM wParam, LPARAM lParam);
    void OnLoadBitmap();
    void OnLoadRegion();
    void OnSaveRegion();
    void OnClearRegion();
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    UINT OnNcHitTest(CPoint point);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()
};
