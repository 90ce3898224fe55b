#include "app/maskora_dlg.h"

#include <cstring>
#include <string>
#include <utility>

#include "app/pair_placement.h"
#include "platform/gdi/message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/ask/file_dialog.h"
#include "platform/ui/ask/menu.h"
#include "platform/ui/display/monitor.h"
#include "platform/ui/resources/resource_types.h"
#include "region/region_builder.h"
#include "region/region_file.h"
#include "res/resource.h"
#include "view/messages.h"

namespace {

// Both kinds of picture first; the default extension stays "bmp" for a name typed without one.
constexpr const char* kBitmapFilter =
    "Pictures (*.bmp *.png)|*.bmp;*.png|Bitmap Files (*.bmp)|*.bmp|PNG Files (*.png)|*.png||";
constexpr const char* kRegionFilter = "Region Data Files (*.rgn)|*.rgn||";

}  // namespace

BEGIN_MESSAGE_MAP(CMaskoraDlg, CDialog)
ON_MESSAGE(WM_PIXELCOLOR, OnPixelColor)
ON_MESSAGE(WM_MAKEREGION, OnMakeRegion)
ON_MESSAGE(WM_COMBINEREGION, OnCombineRegion)
ON_BN_CLICKED(IDC_LOADBITMAP, OnLoadBitmap)
ON_BN_CLICKED(IDC_LOADREGION, OnLoadRegion)
ON_BN_CLICKED(IDC_SAVEREGION, OnSaveRegion)
ON_BN_CLICKED(IDC_CLEARREGION, OnClearRegion)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_NCHITTEST()
ON_WM_DESTROY()
ON_MESSAGE(WM_OPENSTARTFILES, OnOpenStartFiles)
END_MESSAGE_MAP()

CMaskoraDlg::CMaskoraDlg(CWnd* pParent)
    : CDialog(IDD_MASKORA_DIALOG, pParent),
      m_pView(nullptr),
      m_sTitle(),
      m_ptAnchor(),
      m_wndColor(0),
      m_hIcon(LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME))) {}

CMaskoraDlg::~CMaskoraDlg() = default;

BOOL CMaskoraDlg::OnInitDialog() {
    m_wndColor.SubclassDlgItem(IDC_COLOR, this);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    if (!m_sStartBitmap.IsEmpty()) {
        PostMessage(WM_OPENSTARTFILES);
    }
    return TRUE;
}

void CMaskoraDlg::OnDestroy() {
    // The image window itself went first, with its owner; this deletes its object.
    if (m_pView != nullptr) {
        delete m_pView;
        m_pView = nullptr;
    }
}

// ---- the image window's reports ----

LRESULT CMaskoraDlg::OnPixelColor(WPARAM wParam, LPARAM) {
    m_wndColor.SetColor(COLORREF(wParam));
    m_wndColor.InvalidateRect(nullptr, TRUE);
    return 0;
}

// ---- loading a bitmap ----

void CMaskoraDlg::OnLoadBitmap() {
    CFileDialog dlg(TRUE, "bmp", nullptr, 0, kBitmapFilter, this);
    if (dlg.DoModal() == IDCANCEL) {
        return;
    }
    OpenBitmapFile(dlg.GetPathName(), dlg.GetFileTitle());
}

void CMaskoraDlg::OpenBitmapFile(const CString& sPathName, const CString& sFileTitle) {
    CRect rcBefore(0, 0, 0, 0);
    if (m_pView != nullptr) {
        m_pView->GetWindowRect(&rcBefore);
    }
    if (m_pView == nullptr) {
        m_pView = new CBitmapView;
        m_pView->Create(this);
        CRect rc;
        GetWindowRect(&rc);
        m_pView->SetWindowPos(nullptr, rc.right, rc.top, 0, 0,
                              SWP_NOSIZE | SWP_NOZORDER | SWP_NOSENDCHANGING);
        GetDlgItem(IDC_LOADREGION)->EnableWindow(TRUE);
    }
    m_pView->LoadFromFile(sPathName);
    m_pView->SetWindowRgn(nullptr, TRUE);
    GetDlgItem(IDC_SAVEREGION)->EnableWindow(FALSE);
    GetDlgItem(IDC_CLEARREGION)->EnableWindow(FALSE);
    m_sTitle = sFileTitle;
    // Only a larger picture can make the pair run off the screen; a smaller one leaves the
    // dialog where the user put it.
    CRect rcAfter;
    m_pView->GetWindowRect(&rcAfter);
    if (rcAfter.Width() > rcBefore.Width() || rcAfter.Height() > rcBefore.Height()) {
        FitPairOnScreen();
    }
}

// Moves the dialog, and the picture docked at its right edge with it, into the work area of
// the dialog's monitor, as far as the pair fits there.
void CMaskoraDlg::FitPairOnScreen() {
    CRect rcDialog;
    GetWindowRect(&rcDialog);
    CRect rcView;
    m_pView->GetWindowRect(&rcView);
    MONITORINFO monitor;
    if (!GetMonitorInfoFromRect(rcDialog, &monitor)) {
        return;
    }
    const CPoint pt =
        PlaceDialogBesidePicture(rcDialog, SIZE{rcView.Width(), rcView.Height()}, monitor);
    if (pt.x == rcDialog.left && pt.y == rcDialog.top) {
        return;
    }
    SetWindowPos(nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_pView->SetWindowPos(nullptr, pt.x + rcDialog.Width(), pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The picture named at start opens as a chosen one, then its region file as a chosen one.
LRESULT CMaskoraDlg::OnOpenStartFiles(WPARAM, LPARAM) {
    OpenBitmapFile(m_sStartBitmap, AfxGetFileTitle(m_sStartBitmap));
    if (!m_sStartRegion.IsEmpty()) {
        OpenRegionFile(m_sStartRegion);
    }
    return 0;
}

// ---- making and clearing the region ----

LRESULT CMaskoraDlg::OnMakeRegion(WPARAM, LPARAM) {
    if (m_pView == nullptr) {
        return 0;
    }
    const unsigned long t0 = MillisecondClock();
    const COLORREF crKey = m_wndColor.GetColor();
    HRGN hrgn = CreateRegionFromDIB(m_pView->m_dib, crKey);
    const unsigned long t1 = MillisecondClock();
    CString sCaption;
    sCaption.Format("Time: %lu", t1 - t0);
    SetWindowText(sCaption);
    SetRegion(std::move(hrgn));
    return 0;
}

void CMaskoraDlg::SetRegion(HRGN hrgn) {
    m_pView->SetWindowRgn(std::move(hrgn), TRUE);
    GetDlgItem(IDC_SAVEREGION)->EnableWindow(TRUE);
    GetDlgItem(IDC_CLEARREGION)->EnableWindow(TRUE);
}

void CMaskoraDlg::OnClearRegion() {
    m_pView->SetWindowRgn(nullptr, TRUE);
    GetDlgItem(IDC_SAVEREGION)->EnableWindow(FALSE);
    GetDlgItem(IDC_CLEARREGION)->EnableWindow(FALSE);
}

// ---- combining, saving and loading ----

LRESULT CMaskoraDlg::OnCombineRegion(WPARAM, LPARAM) {
    if (m_pView == nullptr) {
        return 0;
    }
    HRGN hCurrent = CreateRectRgn(0, 0, 0, 0);
    if (m_pView->GetWindowRgn(hCurrent) == ERROR) {
        DeleteObject(hCurrent);
    }

    POINT pt;
    GetCursorPos(&pt);
    pt.x -= 5;

    HMENU hMenu = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_COMBINE));
    Menu* pPopup = GetSubMenu(hMenu, 0);
    if (!hCurrent) {
        EnableMenuItem(pPopup, 0, MF_BYPOSITION | MF_GRAYED);
        EnableMenuItem(pPopup, 1, MF_BYPOSITION | MF_GRAYED);
    }
    const UINT nCmd =
        TrackPopupMenu(pPopup, TPM_NONOTIFY | TPM_RETURNCMD, pt.x, pt.y, 0, this, nullptr);
    DestroyMenu(hMenu);

    int nMode = 0;
    switch (nCmd) {
        case ID_COMBINE_AND:
            nMode = RGN_AND;
            break;
        case ID_COMBINE_OR:
            nMode = RGN_OR;
            break;
        case ID_COMBINE_XOR:
            nMode = RGN_XOR;
            break;
        case ID_COMBINE_NOT:
            nMode = RGN_DIFF;
            break;
        default:
            break;  // dismissed (0) or Cancel
    }
    if (nMode == 0) {
        if (hCurrent) {
            DeleteObject(hCurrent);
        }
        return 0;
    }

    HRGN hFresh = CreateRegionFromDIB(m_pView->m_dib, m_wndColor.GetColor());
    CombineRgn(hFresh, hCurrent, hFresh, nMode);
    SetRegion(std::move(hFresh));
    DeleteObject(hCurrent);
    return 0;
}

void CMaskoraDlg::OnLoadRegion() {
    CFileDialog dlg(TRUE, "rgn", nullptr, 0, kRegionFilter, this);
    if (dlg.DoModal() == IDCANCEL) {
        return;
    }
    OpenRegionFile(dlg.GetPathName());
}

void CMaskoraDlg::OpenRegionFile(const CString& sPathName) {
    SetRegion(LoadRegionFile(sPathName));
}

void CMaskoraDlg::OnSaveRegion() {
    CFileDialog dlg(FALSE, "rgn", m_sTitle, 0, kRegionFilter, this);
    if (dlg.DoModal() == IDCANCEL) {
        return;
    }
    HRGN hrgn = CreateRectRgn(0, 0, 0, 0);
    m_pView->GetWindowRgn(hrgn);
    // A save that wrote less than the whole record failed, and must not pass for a saved
    // shape; the window keeps its region.
    const RegionSaveResult saved = SaveRegionFileChecked(hrgn, dlg.GetPathName());
    if (!saved.Succeeded()) {
        std::string sText = "The region could not be saved to\n" + dlg.GetPathName().str();
        if (saved.nError != 0) {
            sText += std::string("\n\n") + std::strerror(saved.nError) + ".";
        }
        if (saved.bOldContentsLost) {
            sText += "\n\nThe file's old contents are lost: it holds only part of the region.";
        }
        MessageBox(static_cast<const CWnd*>(this), sText, "Maskora", MB_OK);
    }
    DeleteObject(hrgn);
}

// ---- dragging ----

UINT CMaskoraDlg::OnNcHitTest(CPoint) {
    // The platform's answer for the position comes first; only the caption is changed.
    const UINT nHit = UINT(Default());
    return nHit == HTCAPTION ? HTCLIENT : nHit;
}

void CMaskoraDlg::OnLButtonDown(UINT, CPoint point) {
    // Where the display system moves windows itself the picture follows the dialog there.
    if (StartSystemMove()) {
        Default();
        return;
    }
    SetCapture();
    m_ptAnchor = point;
    Default();
}

void CMaskoraDlg::OnMouseMove(UINT, CPoint point) {
    if (GetCapture() == this) {
        CRect rc;
        GetWindowRect(&rc);
        const int dx = point.x - m_ptAnchor.x;
        const int dy = point.y - m_ptAnchor.y;
        SetWindowPos(nullptr, rc.left + dx, rc.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (m_pView != nullptr) {
            m_pView->SetWindowPos(nullptr, rc.right + dx, rc.top + dy, 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER);
        }
    }
    Default();
}

void CMaskoraDlg::OnLButtonUp(UINT, CPoint) {
    ReleaseCapture();
    Default();
}
