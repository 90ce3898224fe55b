#include "cli/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

PendingFile::~PendingFile() {
    CloseFd();
    if (m_bPending) {
        ::unlink(m_sTempPath.c_str());
    }
}

bool PendingFile::Create(const std::string& sPath, std::string& sError) {
    namespace fs = std::filesystem;
    fs::path path(sPath);
    if (!path.has_filename()) {
        sError = "is not a file name";
        return false;
    }
    // An existing output must be a regular file (a rename over a device or a pipe would
    // replace it rather than write to it); through a link, the file it names is replaced,
    // keeping its permissions.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) {
        sError = "is a directory";
        return false;
    }
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            sError = "is not a regular file";
            return false;
        }
        if (fs::is_symlink(fs::symlink_status(path, ec))) {
            path = fs::canonical(path, ec);
            if (ec) {
                sError = "cannot be resolved (" + ec.message() + ")";
                return false;
            }
        }
        // The rename would replace a file that may not be written as readily as any other.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            sError = std::string("cannot be written (") + std::strerror(errno) + ")";
            return false;
        }
        m_nMode = static_cast<unsigned>(status.permissions()) & 07777;
        m_bKeepMode = true;
    }
    // Beside the target, so that the final rename stays within one file system.
    std::string sName = ".";
    sName += path.filename().string();
    sName += ".XXXXXX";
    std::string sTemplate = (path.parent_path() / sName).string();
    std::vector<char> name(sTemplate.begin(), sTemplate.end());
    name.push_back('\0');
    int nFd = ::mkstemp(name.data());
    if (nFd < 0) {
        sError = std::string("cannot be created (") + std::strerror(errno) + ")";
        return false;
    }
    m_sPath = path.string();
    m_sTempPath = name.data();
    m_nFd = nFd;
    m_bPending = true;
    return true;
}

void PendingFile::CloseFd() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
}

bool PendingFile::Commit(std::string& sError) {
    if (m_nFd >= 0) {
        if (::fsync(m_nFd) != 0) {
            sError = std::string("cannot be written (") + std::strerror(errno) + ")";
            return false;
        }
        CloseFd();
    }
    // mkstemp makes the file private (0600); a replaced file keeps its permissions and a new
    // one gets what the user's umask allows.
    mode_t nMode = m_nMode;
    if (!m_bKeepMode) {
        mode_t nMask = ::umask(0);
        ::umask(nMask);
        nMode = 0666 & ~nMask;
    }
    ::chmod(m_sTempPath.c_str(), nMode);
    if (::rename(m_sTempPath.c_str(), m_sPath.c_str()) != 0) {
        sError = std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    m_bPending = false;
    return true;
}
