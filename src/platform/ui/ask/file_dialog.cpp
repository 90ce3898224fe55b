/*
 * Packs the constructor's arguments into a request, lets the installed prompts ask the user, and
 * turns the answer into a full path with an extension. The path accessors read what DoModal
 * stored, so they give an empty string until it has returned IDOK once. A cancelled call leaves
 * the earlier path in place.
 */
#include "platform/ui/ask/file_dialog.h"

#include <filesystem>

#include "platform/gdi/message_box.h"
#include "platform/ui/ask/prompts.h"

namespace {

std::string NameOf(const std::string& sPath) {
    const auto n = sPath.find_last_of('/');
    return n == std::string::npos ? sPath : sPath.substr(n + 1);
}

}  // namespace

std::string AppendDefaultExtension(const std::string& sPath, const std::string& sDefExt) {
    const std::string sName = NameOf(sPath);
    // Only the name is searched for a dot, so a dot in a folder does not count: "/a.b/map" with
    // "txt" becomes "/a.b/map.txt", while "map." is kept as typed.
    if (sDefExt.empty() || sName.empty() || sName.find('.') != std::string::npos) {
        return sPath;
    }
    return sPath + "." + sDefExt;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName,
                         DWORD dwFlags, const char* lpszFilter, CWnd* pParentWnd)
    : m_bOpen(bOpenFileDialog != FALSE),
      m_sDefExt(lpszDefExt ? lpszDefExt : ""),
      m_sFileName(lpszFileName ? lpszFileName : ""),
      m_dwFlags(dwFlags),
      m_sFilter(lpszFilter ? lpszFilter : ""),
      m_pParentWnd(pParentWnd) {}

INT_PTR CFileDialog::DoModal() {
    FileRequest request;
    request.bOpen = m_bOpen;
    request.sDefExt = m_sDefExt;
    request.sFileName = m_sFileName;
    request.dwFlags = m_dwFlags;
    request.sFilter = m_sFilter;
    request.pOwner = m_pParentWnd;
    const std::optional<std::string> answer = AfxGetPrompts().AskFile(request);
    if (!answer || answer->empty()) {
        return IDCANCEL;
    }
    std::error_code ec;
    // The error code form does not throw for a failed lookup; the answer is then used as given.
    // Normalising works on the text alone: "/home/x/../y" becomes "/home/y".
    std::filesystem::path path = std::filesystem::absolute(*answer, ec);
    m_sPathName =
        AppendDefaultExtension(ec ? *answer : path.lexically_normal().string(), m_sDefExt);
    return IDOK;
}

CString CFileDialog::GetPathName() const {
    return CString(m_sPathName);
}

CString CFileDialog::GetFileTitle() const {
    return AfxGetFileTitle(m_sPathName);
}

CString AfxGetFileTitle(const std::string& sPathName) {
    const std::string sName = NameOf(sPathName);
    // "map.tar.gz" gives "map.tar", and a name such as ".cfg" gives an empty title.
    const auto n = sName.find_last_of('.');
    return CString(n == std::string::npos ? sName : sName.substr(0, n));
}
