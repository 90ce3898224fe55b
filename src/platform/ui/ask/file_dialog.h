// The open and save file dialogs.
//
// The filter is written "Label (*.x)|*.x||". A name typed without extension gets the default
// extension. The dialog asks through the prompts (see prompts.h).
#pragma once

#include <string>

#include "platform/ui/window/wnd.h"

class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr,
                const char* lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                const char* lpszFilter = nullptr, CWnd* pParentWnd = nullptr);

    // IDOK when a file was chosen, IDCANCEL when the user cancelled.
    INT_PTR DoModal();
    // The chosen file's full path.
    CString GetPathName() const;
    // The name without folder, cut before its last "."; the whole name without one.
    CString GetFileTitle() const;

private:
    bool m_bOpen;
    std::string m_sDefExt;
    std::string m_sFileName;
    DWORD m_dwFlags;
    std::string m_sFilter;
    CWnd* m_pParentWnd;
    std::string m_sPathName;
};

// The file title of a path: its name without folder, cut before the last "."; the whole name
// without one. What CFileDialog::GetFileTitle answers for the chosen path.
CString AfxGetFileTitle(const std::string& sPathName);

// The path with ".ext" added when its name has no extension (and ext is not empty).
std::string AppendDefaultExtension(const std::string& sPath, const std::string& sDefExt);
