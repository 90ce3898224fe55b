// Region data files: the record's bytes made from a region and a region made from a file's
// bytes. The file services (platform/io) decide how the bytes reach the disk; the rules a
// record must meet are stated here, once, for the loader and for callers that explain a
// refusal.
#include "region/region_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/io/little_endian.h"

namespace {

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

}  // namespace

RegionSaveResult SaveRegionFileChecked(const HRGN& hRgn, const std::string& sPath,
                                       ReplaceRule rule) {
    RegionSaveResult result;
    DWORD nSize = GetRegionData(hRgn, 0, nullptr);
    if (nSize == 0) {
        return result;
    }
    unsigned char* pBuffer = g_recordBuffer.Get(nSize);
    if (GetRegionData(hRgn, nSize, pBuffer) == 0) {
        return result;
    }
    // Every field of the record is a 32-bit word; the file holds them little-endian.
    SwapWordsToOrFromLittleEndian(pBuffer, nSize);
    const FileWriteResult written = WriteFileAtomically(sPath, pBuffer, nSize, rule);
    g_recordBuffer.Idle();
    result.nRecord = long(nSize);
    result.nWritten = long(written.m_nWritten);
    result.nError = written.m_nError;
    result.bOldContentsLost = written.m_bOldContentsLost;
    result.failure = written.m_failure;
    return result;
}

long SaveRegionFile(const HRGN& hRgn, const std::string& sPath) {
    return SaveRegionFileChecked(hRgn, sPath).nWritten;
}

RegionLoadResult LoadRegionFileChecked(const std::string& sPath) {
    RegionLoadResult result;
    FileBytes file = ReadWholeFile(sPath);
    if (!file.Ok()) {
        result.readFailure = file.m_failure;
        result.nError = file.m_nError;
        return result;
    }
    result.nFileBytes = file.m_nSize;
    // The file is little-endian; the region service reads host order and states the rules.
    SwapWordsToOrFromLittleEndian(file.m_pBytes.get(), file.m_nSize);
    result.record = CheckRegionRecord(file.m_pBytes.get(), file.m_nSize);
    if (result.record.refusal != RegionRecordRefusal::None) {
        return result;
    }
    DWORD nCount = DWORD(std::min<std::uint64_t>(file.m_nSize, std::numeric_limits<DWORD>::max()));
    result.hRgn = ExtCreateRegion(nullptr, nCount, file.m_pBytes.get());
    return result;
}

HRGN LoadRegionFile(const std::string& sPath) {
    return LoadRegionFileChecked(sPath).hRgn;
}
