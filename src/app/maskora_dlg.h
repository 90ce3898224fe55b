// CMaskoraDlg, the main dialog: four buttons and the colour swatch. It owns the image window
// (m_pView, made by the first bitmap file the user confirms) and applies every region to it.
// The current region exists only as the image window's window region, the current colour
// only in the swatch. Save Region and Clear Region are enabled exactly when a region has been
// applied since the last bitmap load and the last Clear Region; Load Region once m_pView
// exists.
#pragma once

#include "platform/ui/ask/dialog.h"
#include "view/bitmap_view.h"
#include "view/color_swatch.h"

// Posted by OnInitDialog to itself when files were named at start, so that they open once
// the dialog shows.
inline constexpr UINT WM_OPENSTARTFILES = WM_USER + 8;

class CMaskoraDlg : public CDialog {
public:
    explicit CMaskoraDlg(CWnd* pParent = nullptr);
    ~CMaskoraDlg() override;

    BOOL OnInitDialog() override;

    // Gives the region (or none) to the image window; enables Save Region and Clear Region.
    void SetRegion(HRGN hrgn);
    // What Load Bitmap does with the file its dialog answered (full path and file title), and
    // Load Region with its file.
    void OpenBitmapFile(const CString& sPathName, const CString& sFileTitle);
    void OpenRegionFile(const CString& sPathName);
    // Moves the pair into the work area of the dialog's monitor where it runs off it.
    void FitPairOnScreen();

    CBitmapView* m_pView;
    CString m_sTitle;
    POINT m_ptAnchor;
    CColorSwatch m_wndColor;
    HICON m_hIcon;
    // Full paths named on the command line, set before the dialog is created; empty if none.
    CString m_sStartBitmap;
    CString m_sStartRegion;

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
    LRESULT OnOpenStartFiles(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};
