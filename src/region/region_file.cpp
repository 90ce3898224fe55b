// Region data files. A save does not truncate the file it replaces: the record goes to a
// temporary file beside it, which is renamed over the target only once it is complete. Only
// where the folder takes no temporary file, or refuses the rename, is a target that may be
// written written in place, as "wb" writes it; a write cut short there has lost the old
// contents, and the result says so.
#include "region/region_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

namespace {

// Every field of the record is a 32-bit word; the file holds them little-endian.
void SwapToOrFromLittleEndian(unsigned char* p, std::size_t n) {
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            std::swap(p[i], p[i + 3]);
            std::swap(p[i + 1], p[i + 2]);
        }
    } else {
        (void)p;
        (void)n;
    }
}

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
    // Closes now and reports whether the close succeeded.
    bool Close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

// Removes a temporary file unless it was renamed into place.
class TempFileGuard {
public:
    explicit TempFileGuard(std::string sPath) : m_sPath(std::move(sPath)) {}
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    ~TempFileGuard() {
        if (!m_sPath.empty()) {
            ::unlink(m_sPath.c_str());
        }
    }
    void Keep() { m_sPath.clear(); }

private:
    std::string m_sPath;
};

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

// Writes all n bytes unless an error stops it; returns the number written, and sets *pError to
// the reason when it stops short.
std::size_t WriteAll(int fd, const unsigned char* p, std::size_t n, int* pError) {
    std::size_t nDone = 0;
    while (nDone < n) {
        std::size_t nChunk = std::min<std::size_t>(n - nDone, std::size_t(1) << 30);
        ssize_t nWritten = ::write(fd, p + nDone, nChunk);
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

// The record's buffer, kept from one save to the next on the same thread. A fresh buffer of a
// large region comes straight from the kernel, which finds and clears its pages on every save
// (for the 4096 checkerboard's 134 MB that was over a third of the save's processor time); the
// kept one's pages are there already. One buffer is kept, as large as the largest record
// saved; a smaller record uses its front. A fresh large one has its pages made ready in one
// call rather than by a fault on each as the record is copied in.
class KeptRecordBuffer {
public:
    unsigned char* Get(std::size_t nBytes) {
        if (nBytes > m_nBytes) {
            m_pBytes.reset();
            m_nBytes = 0;
            m_pBytes = std::make_unique_for_overwrite<unsigned char[]>(nBytes);
            m_nBytes = nBytes;
            PreparePages(m_pBytes.get(), nBytes);
        }
        return m_pBytes.get();
    }
    // After a save: the kernel may take the pages back when memory runs short, so that a kept
    // buffer costs the machine nothing it needs. Until it does, the next save finds them
    // there; every save writes the whole record before it reads any of it.
    void Idle() { Advise(m_pBytes.get(), m_nBytes, MADV_FREE); }

private:
    static void PreparePages(unsigned char* p, std::size_t nBytes) {
        // Without the call (an older kernel) the pages fault in as they are written.
        Advise(p, nBytes, MADV_POPULATE_WRITE);
    }
    // Names only whole pages inside the buffer, and only of a large one.
    static void Advise(unsigned char* p, std::size_t nBytes, int nAdvice) {
        if (p == nullptr || nBytes < (std::size_t(1) << 20)) {
            return;
        }
        const auto nPage = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        const auto nFrom = (std::uintptr_t(p) + nPage - 1) / nPage * nPage;
        const auto nTo = (std::uintptr_t(p) + nBytes) / nPage * nPage;
        if (nTo > nFrom) {
            ::madvise(reinterpret_cast<void*>(nFrom), nTo - nFrom, nAdvice);
        }
    }

    std::unique_ptr<unsigned char[]> m_pBytes;
    std::size_t m_nBytes = 0;
};

thread_local KeptRecordBuffer g_recordBuffer;

RegionSaveResult Failed(int nError) {
    RegionSaveResult result;
    result.nError = nError;
    return result;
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

// What "wb" does on a device or a FIFO: open, cut, write, close. A blocking open of a named
// pipe waits for a reader forever; this one gives a reader two seconds to appear and then
// fails, as a path that cannot be opened. Writes block as usual. pOld is the regular file that
// is cut, or null: a write cut short after the cut has lost that file's old contents.
RegionSaveResult WriteInPlace(const std::string& sPath, const struct stat* pOld,
                              const unsigned char* p, std::size_t n) {
    int nFd = -1;
    for (int nTry = 0; nTry < 200; ++nTry) {
        nFd = ::open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        if (nFd >= 0 || errno != ENXIO) {
            break;
        }
        ::usleep(10000);
    }
    if (nFd < 0) {
        return Failed(errno);
    }
    FileDescriptor fd(nFd);
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    RegionSaveResult result;
    result.nWritten = long(WriteAll(fd.Get(), p, n, &result.nError));
    result.bOldContentsLost =
        result.nWritten < long(n) && pOld != nullptr && S_ISREG(pOld->st_mode) && pOld->st_size > 0;
    return result;
}

// Writes a temporary file in the target's folder and renames it over the target.
RegionSaveResult WriteReplacing(const std::string& sTarget, const struct stat* pOld,
                                const unsigned char* p, std::size_t n) {
    static unsigned s_nSerial = 0;
    const std::string sStem = DirName(sTarget) + "/." + BaseName(sTarget).substr(0, 64) + "." +
                              std::to_string(::getpid()) + ".";
    std::string sTemp;
    int fd = -1;
    for (int nTry = 0; nTry < 100 && fd < 0; ++nTry) {
        sTemp = sStem + std::to_string(s_nSerial++) + ".tmp";
        fd = ::open(sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EACCES || errno == EPERM) && pOld != nullptr) {
            // The folder takes no new file, but "wb" needs leave to write to the file alone
            // (asked before this): the file is written in place, as "wb" would write it.
            return WriteInPlace(sTarget, pOld, p, n);
        }
        if (fd < 0 && errno != EEXIST) {
            return Failed(errno);
        }
    }
    if (fd < 0) {
        return Failed(EEXIST);
    }
    FileDescriptor file(fd);
    TempFileGuard guard(sTemp);
    if (pOld != nullptr) {
        // The replacement keeps the old file's permissions, as a file cut by "wb" would.
        ::fchmod(file.Get(), pOld->st_mode & 07777);
    }
    int nError = 0;
    if (WriteAll(file.Get(), p, n, &nError) != n) {
        return Failed(nError);
    }
    if (::fsync(file.Get()) != 0 || !file.Close()) {
        return Failed(errno);
    }
    if (::rename(sTemp.c_str(), sTarget.c_str()) != 0) {
        // A sticky folder lets only the owner replace the file, yet "wb" may write to it.
        if ((errno == EACCES || errno == EPERM) && pOld != nullptr) {
            return WriteInPlace(sTarget, pOld, p, n);
        }
        return Failed(errno);
    }
    guard.Keep();
    RegionSaveResult result;
    result.nWritten = long(n);
    return result;
}

}  // namespace

RegionSaveResult SaveRegionFileChecked(const HRGN& hRgn, const std::string& sPath) {
    DWORD nSize = GetRegionData(hRgn, 0, nullptr);
    if (nSize == 0) {
        return Failed(0);
    }
    unsigned char* pBuffer = g_recordBuffer.Get(nSize);
    if (GetRegionData(hRgn, nSize, pBuffer) == 0) {
        return Failed(0);
    }
    SwapToOrFromLittleEndian(pBuffer, nSize);
    RegionSaveResult result = [&] {
        std::string sTarget = FollowLinks(sPath);
        if (sTarget.empty()) {
            return Failed(ELOOP);
        }
        struct stat st;
        bool bExists = ::stat(sTarget.c_str(), &st) == 0;
        if (bExists && !S_ISREG(st.st_mode)) {
            return WriteInPlace(sTarget, &st, pBuffer, nSize);
        }
        // "wb" cannot open a file that may not be written, even where its folder would take a
        // replacement.
        if (bExists && ::faccessat(AT_FDCWD, sTarget.c_str(), W_OK, AT_EACCESS) != 0) {
            return Failed(errno);
        }
        return WriteReplacing(sTarget, bExists ? &st : nullptr, pBuffer, nSize);
    }();
    g_recordBuffer.Idle();
    result.nRecord = long(nSize);
    return result;
}

long SaveRegionFile(const HRGN& hRgn, const std::string& sPath) {
    return SaveRegionFileChecked(hRgn, sPath).nWritten;
}

HRGN LoadRegionFile(const std::string& sPath) {
    // Opened without blocking: a named pipe without a writer would otherwise hang the program.
    int fd = ::open(sPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<std::FILE, FileCloser> pFile(::fdopen(fd, "rb"));
    if (!pFile) {
        ::close(fd);
        return nullptr;
    }
    // A folder opens here, unlike on the original platform, and reports a huge length.
    struct stat st;
    if (::fstat(::fileno(pFile.get()), &st) != 0 || S_ISDIR(st.st_mode)) {
        return nullptr;
    }
    off_t nLength = 0;
    if (::fseeko(pFile.get(), 0, SEEK_END) == 0) {
        nLength = std::max<off_t>(::ftello(pFile.get()), 0);
    }
    if (::fseeko(pFile.get(), 0, SEEK_SET) != 0) {
        nLength = 0;
    }
    auto pBuffer = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(nLength));
    std::size_t nRead =
        nLength > 0 ? std::fread(pBuffer.get(), 1, std::size_t(nLength), pFile.get()) : 0;
    if (nRead == 0) {
        return nullptr;
    }
    SwapToOrFromLittleEndian(pBuffer.get(), nRead);
    // The byte count is 32-bit: a longer file is offered as its first 4 GiB - 1 bytes, so a
    // record that needs more is refused and nothing past the count is read.
    DWORD nCount = DWORD(std::min<std::size_t>(nRead, std::numeric_limits<DWORD>::max()));
    return ExtCreateRegion(nullptr, nCount, pBuffer.get());
}
