// Modal dialogs made from a dialog template.
//
// DoModal builds the window and its controls from the template (dialog units converted with
// the dialog font's average character width and height), calls OnInitDialog, runs a nested
// event loop until EndDialog, destroys the window (owned popups first) and returns the
// result. Esc, the close box, Close on the system menu and Alt+F4 arrive as IDCANCEL; Enter
// presses the focused push button; Tab walks the enabled tab stops in template order.
#pragma once

#include "platform/ui/window/wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    // Builds the window and runs OnInitDialog without a loop of its own: the modeless form,
    // for callers that run the event loop themselves. FALSE when the template is missing.
    BOOL Create();
    void EndDialog(int nResult);
    // The result EndDialog was given, or -1 while the dialog has not ended.
    int GetEndResult() const { return m_nModalResult; }

    virtual BOOL OnInitDialog();

    // Pixels for a rectangle in dialog units, with this dialog's base units.
    CRect MapDialogRect(const RECT& rcDlgUnits) const;

protected:
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT HandleInitDialog(WPARAM, LPARAM);

    UINT m_nIDHelp;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;
    bool m_bInModalLoop = false;
    void* m_pLoop = nullptr;

    DECLARE_MESSAGE_MAP()
};
