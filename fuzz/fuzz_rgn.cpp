// Fuzzes the region file loader: any bytes as a .rgn file, loaded, reported, saved and loaded
// again.
//
// Checked for every input: the loader gives a region exactly when the record rules accept the
// bytes (at least 32 of them, dwSize 32, iType 1, room for nCount rectangles); the region is in
// banded form and covers the union of the record's rectangles; GetRegionData reports it; the
// saved file holds that record byte for byte; and loading the saved file gives the same region.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/region.h"
#include "region/region_file.h"
#include "support/pixel_oracle.h"

namespace {

std::string g_sDir;

void Fail(const char* pWhat) {
    std::fprintf(stderr, "fuzz_rgn: %s\n", pWhat);
    std::abort();
}

std::uint32_t ReadLE(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void WriteFile(const std::string& sPath, const std::uint8_t* p, std::size_t n) {
    int fd = ::open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Fail("cannot write the input file");
    }
    std::size_t nDone = 0;
    while (nDone < n) {
        ssize_t nWritten = ::write(fd, p + nDone, n - nDone);
        if (nWritten <= 0) {
            Fail("cannot write the input file");
        }
        nDone += std::size_t(nWritten);
    }
    ::close(fd);
}

std::vector<std::uint8_t> ReadFile(const std::string& sPath) {
    std::vector<std::uint8_t> bytes;
    std::FILE* pFile = std::fopen(sPath.c_str(), "rb");
    if (pFile == nullptr) {
        return bytes;
    }
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pFile)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    std::fclose(pFile);
    return bytes;
}

RectList RecordRects(const std::uint8_t* pRects, std::uint32_t nCount) {
    RectList rects;
    for (std::uint32_t i = 0; i < nCount; ++i) {
        const std::uint8_t* p = pRects + 16 * std::size_t(i);
        rects.push_back(
            RECT{LONG(ReadLE(p)), LONG(ReadLE(p + 4)), LONG(ReadLE(p + 8)), LONG(ReadLE(p + 12))});
    }
    return rects;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A memory-backed folder keeps the file round trips fast.
    const char* pBase = std::getenv("TMPDIR");
    std::string sBase =
        pBase != nullptr ? pBase : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string sTemplate = sBase + "/maskora-fuzz-rgn-XXXXXX";
    if (::mkdtemp(sTemplate.data()) == nullptr) {
        Fail("cannot make a temporary folder");
    }
    g_sDir = sTemplate;
    std::atexit([] {
        ::unlink((g_sDir + "/in.rgn").c_str());
        ::unlink((g_sDir + "/out.rgn").c_str());
        ::rmdir(g_sDir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string sIn = g_sDir + "/in.rgn";
    const std::string sOut = g_sDir + "/out.rgn";
    WriteFile(sIn, pData, nSize);

    bool bAccepted = false;
    std::uint32_t nCount = 0;
    if (nSize >= 32) {
        nCount = ReadLE(pData + 8);
        bAccepted = ReadLE(pData) == 32 && ReadLE(pData + 4) == 1 &&
                    32 + 16 * std::uint64_t(nCount) <= std::uint64_t(nSize);
    }

    HRGN rgn = LoadRegionFile(sIn);
    if (bool(rgn) != bAccepted) {
        Fail(bAccepted ? "a valid record gave no region" : "a refused record gave a region");
    }
    if (!rgn) {
        return 0;
    }
    if (!IsRegionCanonical(rgn)) {
        Fail("the loaded region is not in banded form");
    }
    // The pixel-set oracle compares cell by cell, so it is kept to records of modest size.
    if (nCount <= 64) {
        auto result = RegionIs(rgn, RecordRects(pData + 32, nCount));
        if (!result) {
            std::fprintf(stderr, "%s\n", result.message());
            Fail("the loaded region is not the union of the record's rectangles");
        }
    }

    // The record the region reports.
    DWORD nRecord = GetRegionData(rgn, 0, nullptr);
    std::size_t nRects = GetRegionRects(rgn).size();
    if (nRecord != 32 + 16 * nRects) {
        Fail("GetRegionData reports a wrong size");
    }
    std::vector<std::uint8_t> record(nRecord);
    if (GetRegionData(rgn, nRecord, record.data()) != nRecord) {
        Fail("GetRegionData did not fill the record");
    }
    if (nRecord > 32 && GetRegionData(rgn, nRecord - 1, record.data()) != 0) {
        Fail("GetRegionData filled a buffer that is too small");
    }

    // Saved and loaded again: the file is the record, and the region is the same.
    ::unlink(sOut.c_str());
    long nWritten = SaveRegionFile(rgn, sOut);
    if (nWritten != long(nRecord)) {
        Fail("SaveRegionFile wrote a wrong number of bytes");
    }
    std::vector<std::uint8_t> saved = ReadFile(sOut);
    if (saved.size() != nRecord || std::memcmp(saved.data(), record.data(), nRecord) != 0) {
        Fail("the saved file is not the region's record");
    }
    HRGN again = LoadRegionFile(sOut);
    if (!again) {
        Fail("the saved file gives no region");
    }
    if (!IsRegionCanonical(again) || !EqualRgn(rgn, again)) {
        Fail("the second load differs from the first");
    }
    RECT rcFirst;
    RECT rcSecond;
    if (GetRgnBox(rgn, &rcFirst) != GetRgnBox(again, &rcSecond) || !(rcFirst == rcSecond)) {
        Fail("the second load has another bounding box");
    }
    return 0;
}
