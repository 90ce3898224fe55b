// An output file that appears under its name only once it is complete.
//
// Create makes a uniquely named temporary file in the target's folder; the content goes there
// (through Fd(), or by another writer at TempPath()); Commit moves it over the target in one
// rename. A pending file that is never committed is removed, so a failure leaves no partial
// output and any existing target as it was. An existing target must be a regular file (or a
// link to one, which is then followed) that may be written; a replaced file keeps its
// permissions.
#pragma once

#include <string>

class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // On failure returns false with the reason (strerror) in sError.
    bool Create(const std::string& sPath, std::string& sError);
    int Fd() const { return m_nFd; }
    const std::string& TempPath() const { return m_sTempPath; }
    // Closes the descriptor without removing the file, for a writer that replaces it by path.
    void CloseFd();
    // Flushes the content to disk, gives it the usual permissions and renames it into place.
    bool Commit(std::string& sError);

private:
    std::string m_sPath;
    std::string m_sTempPath;
    int m_nFd = -1;
    bool m_bPending = false;
    bool m_bKeepMode = false;  // the target exists; its permissions are m_nMode
    unsigned m_nMode = 0;
};
