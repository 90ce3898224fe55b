// Whole-file reads and complete-or-nothing writes. A save never truncates the file it
// replaces: the content goes to a temporary file beside it, renamed over the target only once
// it is on disk. Only under InPlaceWhereRefused, where the folder takes no temporary file or
// refuses the rename, or where the target is a device or a FIFO, is the target written in
// place as "wb" writes it.
#include "platform/io/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Large reads and writes go in pieces of at most 1 GiB, which every kernel takes whole.
constexpr std::size_t kChunk = std::size_t(1) << 30;

// Writes all n bytes unless an error stops it; returns the number written, and sets *pError to
// the reason when it stops short.
std::size_t WriteAll(int fd, const unsigned char* p, std::size_t n, int* pError) {
    std::size_t nDone = 0;
    while (nDone < n) {
        ssize_t nWritten = ::write(fd, p + nDone, std::min(n - nDone, kChunk));
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten < 0) {
            *pError = errno;
            break;
        }
        if (nWritten == 0) {
            *pError = ENOSPC;  // no progress and no reason: the device takes no more
            break;
        }
        nDone += std::size_t(nWritten);
    }
    return nDone;
}

std::string DirName(const std::string& sPath) {
    std::size_t nSlash = sPath.find_last_of('/');
    if (nSlash == std::string::npos) {
        return ".";
    }
    return nSlash == 0 ? "/" : sPath.substr(0, nSlash);
}

std::string BaseName(const std::string& sPath) {
    std::size_t nSlash = sPath.find_last_of('/');
    return nSlash == std::string::npos ? sPath : sPath.substr(nSlash + 1);
}

// The path a write through sPath would reach, symbolic links followed; empty when the links
// go round in a loop or cannot be read.
std::string FollowLinks(std::string sPath) {
    for (int nHops = 0; nHops < 40; ++nHops) {
        struct stat st;
        if (::lstat(sPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return sPath;
        }
        std::string sTarget(std::size_t(std::max<off_t>(st.st_size, 0)) + 256, '\0');
        ssize_t nLen = ::readlink(sPath.c_str(), sTarget.data(), sTarget.size());
        if (nLen <= 0 || std::size_t(nLen) >= sTarget.size()) {
            return {};
        }
        sTarget.resize(std::size_t(nLen));
        sPath = sTarget.front() == '/' ? sTarget : DirName(sPath) + "/" + sTarget;
    }
    return {};
}

std::atomic<unsigned> g_nTempSerial{0};

}  // namespace

FileBytes ReadWholeFile(const std::string& sPath) {
    FileBytes file;
    auto fail = [&file](ReadFailure failure, int nError) {
        file.m_failure = failure;
        file.m_nError = nError;
        return std::move(file);
    };
    // Opened without blocking: a named pipe without a writer would otherwise hang the program.
    FileDescriptor fd(::open(sPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        // A socket, or a device that may not be opened, is still a special file.
        const int nError = errno;
        struct stat st;
        if (::stat(sPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            return fail(ReadFailure::NotRegularFile, nError);
        }
        return fail(ReadFailure::CannotOpen, nError);
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        return fail(ReadFailure::CannotRead, errno);
    }
    // A folder opens here, unlike on other systems, and has no bytes to read.
    if (S_ISDIR(st.st_mode)) {
        return fail(ReadFailure::IsDirectory, EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(ReadFailure::NotRegularFile, 0);
    }
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    const std::size_t nLength = std::size_t(std::max<off_t>(st.st_size, 0));
    file.m_pBytes = std::make_unique_for_overwrite<unsigned char[]>(nLength);
    std::size_t nDone = 0;
    while (nDone < nLength) {
        ssize_t nRead =
            ::read(fd.Get(), file.m_pBytes.get() + nDone, std::min(nLength - nDone, kChunk));
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            int nError = errno;
            file.m_pBytes.reset();
            return fail(ReadFailure::CannotRead, nError);
        }
        if (nRead == 0) {
            file.m_pBytes.reset();
            return fail(ReadFailure::CannotRead, 0);
        }
        nDone += std::size_t(nRead);
    }
    file.m_nSize = nLength;
    return file;
}

AtomicWriter::~AtomicWriter() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
    }
    if (!m_sTemp.empty()) {
        ::unlink(m_sTemp.c_str());
    }
}

bool AtomicWriter::Fail(WriteFailure failure, int nError) {
    if (m_result.m_failure == WriteFailure::None) {
        m_result.m_failure = failure;
        m_result.m_nError = nError;
        m_result.m_bOldContentsLost = m_bInPlace && m_bOldNonEmpty;
        if (!m_bInPlace) {
            m_result.m_nWritten = 0;  // the target received nothing
        }
    }
    return false;
}

bool AtomicWriter::Open(const std::string& sPath) {
    const bool bReplaceOnly = m_rule == ReplaceRule::ReplaceOnly;
    if (bReplaceOnly && (sPath.empty() || sPath.back() == '/')) {
        return Fail(WriteFailure::NotAFileName, EISDIR);
    }
    m_sTarget = FollowLinks(sPath);
    struct stat st;
    m_bOldExists = !m_sTarget.empty() && ::stat(m_sTarget.c_str(), &st) == 0;
    if (m_sTarget.empty() && !bReplaceOnly) {
        return Fail(WriteFailure::CannotResolve, ELOOP);
    }
    if (!m_bOldExists && bReplaceOnly) {
        // Nothing is there to keep: a link that leads nowhere is itself replaced.
        m_sTarget = sPath;
    }
    if (m_bOldExists) {
        m_nOldMode = st.st_mode & 07777;
        m_bOldNonEmpty = S_ISREG(st.st_mode) && st.st_size > 0;
    }
    if (m_bOldExists && !S_ISREG(st.st_mode)) {
        if (bReplaceOnly) {
            // A rename over a device or a FIFO would replace it rather than write to it.
            return S_ISDIR(st.st_mode) ? Fail(WriteFailure::IsDirectory, EISDIR)
                                       : Fail(WriteFailure::NotRegularFile, 0);
        }
        return OpenInPlace();
    }
    // "wb" cannot open a file that may not be written, even where its folder would take a
    // replacement.
    if (m_bOldExists && ::faccessat(AT_FDCWD, m_sTarget.c_str(), W_OK, AT_EACCESS) != 0) {
        return Fail(WriteFailure::NotWritable, errno);
    }
    const std::string sStem = DirName(m_sTarget) + "/." + BaseName(m_sTarget).substr(0, 64) + "." +
                              std::to_string(::getpid()) + ".";
    int fd = -1;
    std::string sTemp;
    for (int nTry = 0; nTry < 100 && fd < 0; ++nTry) {
        sTemp = sStem + std::to_string(g_nTempSerial++) + ".tmp";
        fd = ::open(sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EACCES || errno == EPERM) && m_bOldExists && !bReplaceOnly) {
            // The folder takes no new file, but "wb" needs leave to write to the file alone
            // (asked before this): the file is written in place.
            return OpenInPlace();
        }
        if (fd < 0 && errno != EEXIST) {
            return Fail(WriteFailure::CannotCreate, errno);
        }
    }
    if (fd < 0) {
        return Fail(WriteFailure::CannotCreate, EEXIST);
    }
    m_nFd = fd;
    m_sTemp = sTemp;
    if (m_bOldExists) {
        // The replacement keeps the old file's permissions, as a file cut by "wb" would.
        ::fchmod(m_nFd, m_nOldMode);
    }
    return true;
}

// What "wb" does on a device or a FIFO: open, cut, write. A blocking open of a named pipe
// waits for a reader forever; this one gives a reader two seconds to appear and then fails,
// as a path that cannot be opened. Writes block as usual.
bool AtomicWriter::OpenInPlace() {
    m_bInPlace = true;
    int fd = -1;
    for (int nTry = 0; nTry < 200; ++nTry) {
        fd = ::open(m_sTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd >= 0 || errno != ENXIO) {
            break;
        }
        ::usleep(10000);
    }
    if (fd < 0) {
        // Nothing was cut.
        m_bOldNonEmpty = false;
        return Fail(WriteFailure::CannotWrite, errno);
    }
    m_nFd = fd;
    ::fcntl(m_nFd, F_SETFL, ::fcntl(m_nFd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool AtomicWriter::Write(const void* pData, std::size_t nBytes) {
    if (!m_result.Ok() || m_nFd < 0) {
        return Fail(WriteFailure::CannotWrite, EBADF);
    }
    int nError = 0;
    std::size_t nWritten =
        WriteAll(m_nFd, static_cast<const unsigned char*>(pData), nBytes, &nError);
    m_result.m_nWritten += nWritten;
    return nWritten == nBytes || Fail(WriteFailure::CannotWrite, nError);
}

// The temporary file's whole content written over the target in place, for a folder that
// refused the rename.
bool AtomicWriter::CopyTempInPlace() {
    FileDescriptor source(::open(m_sTemp.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.Get() < 0) {
        return Fail(WriteFailure::CannotWrite, errno);
    }
    if (!OpenInPlace()) {
        return false;
    }
    m_result.m_nWritten = 0;
    auto pChunk = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(1) << 20);
    for (;;) {
        ssize_t nRead = ::read(source.Get(), pChunk.get(), std::size_t(1) << 20);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            return Fail(WriteFailure::CannotWrite, errno);
        }
        if (nRead == 0) {
            return true;
        }
        if (!Write(pChunk.get(), std::size_t(nRead))) {
            return false;
        }
    }
}

bool AtomicWriter::Commit() {
    if (!m_result.Ok() || m_nFd < 0) {
        return Fail(WriteFailure::CannotWrite, EBADF);
    }
    const int fd = std::exchange(m_nFd, -1);
    if (m_bInPlace) {
        // As "wb" leaves it: written, closed, not flushed to disk.
        return ::close(fd) == 0 || Fail(WriteFailure::CannotWrite, errno);
    }
    if (::fsync(fd) != 0) {
        const int nError = errno;
        ::close(fd);
        return Fail(WriteFailure::CannotWrite, nError);
    }
    if (::close(fd) != 0) {
        return Fail(WriteFailure::CannotWrite, errno);
    }
    if (::rename(m_sTemp.c_str(), m_sTarget.c_str()) != 0) {
        // A sticky folder lets only the owner replace the file, yet "wb" may write to it.
        const int nError = errno;
        if ((nError == EACCES || nError == EPERM) && m_bOldExists &&
            m_rule == ReplaceRule::InPlaceWhereRefused) {
            if (!CopyTempInPlace()) {
                return false;
            }
            const int nInPlace = std::exchange(m_nFd, -1);
            return ::close(nInPlace) == 0 || Fail(WriteFailure::CannotWrite, errno);
        }
        return Fail(WriteFailure::CannotWrite, nError);
    }
    m_sTemp.clear();
    return true;
}

FileWriteResult WriteFileAtomically(const std::string& sPath, const void* pData, std::size_t nBytes,
                                    ReplaceRule rule) {
    AtomicWriter writer(rule);
    if (writer.Open(sPath) && writer.Write(pData, nBytes)) {
        writer.Commit();
    }
    return writer.Result();
}
