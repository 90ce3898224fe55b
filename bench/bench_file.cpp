// Region files of a large region: the 4096 x 4096 checkerboard's region (8.4 million rectangles,
// 134 MB) saved and loaded in a temporary folder, beside the floor of simply reading the file.
//
// File/save/checker: SaveRegionFile. File/load/checker: LoadRegionFile. File/copy_floor/checker:
// the same file's bytes read into a buffer of their length (open, length, allocate, one read,
// close), which every loader has to do at least. File/write_floor/checker: the same bytes, already
// in memory, written as a save must write them so that a crash never leaves half a file: to a new
// temporary file in the same folder, synced to the disk, closed and renamed over the target. At
// exit the ratios are printed on standard error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench_timing.h"
#include "region/region_builder.h"
#include "region/region_file.h"

namespace {

// The checkerboard of the build benchmark, built once, and the folder its file lives in.
class CheckerFile {
public:
    CheckerFile() {
        constexpr LONG n = 4096;
        std::vector<std::uint32_t> bits(std::size_t(n) * n);
        for (LONG r = 0; r < n; ++r) {
            for (LONG x = 0; x < n; ++x) {
                // Memory row r is image row n - 1 - r; (x + y) even is ink, as in Build/checker.
                LONG y = n - 1 - r;
                bits[std::size_t(r) * n + x] = (x + y) % 2 == 0 ? 0x00408020u : 0x00FF00FFu;
            }
        }
        m_rgn = CreateRegionFromBits(bits.data(), n, n, RGB(255, 0, 255));
        std::string sTemplate = (std::filesystem::temp_directory_path() / "maskora_bench_XXXXXX");
        if (::mkdtemp(sTemplate.data()) != nullptr) {
            m_sFolder = sTemplate;
            m_sPath = m_sFolder + "/checker.rgn";
            m_nBytes = SaveRegionFile(m_rgn, m_sPath);
        }
    }
    ~CheckerFile() {
        if (!m_sFolder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_sFolder, ec);
        }
    }
    const HRGN& Region() const { return m_rgn; }
    const std::string& Path() const { return m_sPath; }
    long Bytes() const { return m_nBytes; }
    bool Ok() const { return m_nBytes == long(32 + 16 * GetRegionRects(m_rgn).size()); }

private:
    HRGN m_rgn;
    std::string m_sFolder;
    std::string m_sPath;
    long m_nBytes = 0;
};

CheckerFile& Checker() {
    static CheckerFile s_file;
    return s_file;
}

// The ratios printed at exit: save and load over their floors.
class FileRatios : public RunTimes {
public:
    ~FileRatios() {
        if (Empty()) {
            return;
        }
        PrintHeading("File targets (time of the first over time of the second):");
        PrintTarget("File/save/checker", "File/write_floor/checker", 1.5);
        PrintTarget("File/load/checker", "File/copy_floor/checker", 3);
        PrintHeading("File ratios (time of the first over time of the second):");
        PrintRatio("File/save/checker", "File/copy_floor/checker");
        PrintRatio("File/write_floor/checker", "File/copy_floor/checker");
    }
};

FileRatios g_fileRatios;

bool Ready(benchmark::State& state) {
    if (!Checker().Ok()) {
        state.SkipWithError("the checkerboard's region file could not be written");
        return false;
    }
    return true;
}

void FileSave(benchmark::State& state) {
    if (!Ready(state)) {
        return;
    }
    long nBytes = 0;
    {
        LoopClock clock(state, "File/save/checker", g_fileRatios);
        for (auto _ : state) {
            nBytes = SaveRegionFile(Checker().Region(), Checker().Path());
            benchmark::DoNotOptimize(nBytes);
        }
    }
    if (nBytes != Checker().Bytes()) {
        state.SkipWithError("the save wrote a record of another length");
    }
    state.counters["bytes"] = double(nBytes);
}

void FileLoad(benchmark::State& state) {
    if (!Ready(state)) {
        return;
    }
    HRGN rgn;
    {
        LoopClock clock(state, "File/load/checker", g_fileRatios);
        for (auto _ : state) {
            rgn = LoadRegionFile(Checker().Path());
            benchmark::DoNotOptimize(rgn.get());
        }
    }
    if (!EqualRgn(rgn, Checker().Region())) {
        state.SkipWithError("the region loaded differs from the one saved");
    }
    state.counters["rects"] = double(GetRegionRects(rgn).size());
}

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

// The floor: what LoadRegionFile does before it looks at a byte.
void FileCopyFloor(benchmark::State& state) {
    if (!Ready(state)) {
        return;
    }
    std::size_t nRead = 0;
    {
        LoopClock clock(state, "File/copy_floor/checker", g_fileRatios);
        for (auto _ : state) {
            std::unique_ptr<std::FILE, FileCloser> pFile(
                std::fopen(Checker().Path().c_str(), "rb"));
            std::fseek(pFile.get(), 0, SEEK_END);
            long nLength = std::ftell(pFile.get());
            std::fseek(pFile.get(), 0, SEEK_SET);
            auto pBuffer = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(nLength));
            nRead = std::fread(pBuffer.get(), 1, std::size_t(nLength), pFile.get());
            benchmark::DoNotOptimize(pBuffer.get());
            benchmark::ClobberMemory();
        }
    }
    if (long(nRead) != Checker().Bytes()) {
        state.SkipWithError("the file was not read whole");
    }
    state.counters["bytes"] = double(nRead);
}

// Writes all n bytes to fd unless an error stops it.
bool WriteAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t nWritten = ::write(fd, p, n);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            return false;
        }
        p += nWritten;
        n -= std::size_t(nWritten);
    }
    return true;
}

// The floor of a save: the record's bytes, already in memory, to a new file beside the target,
// synced, closed and renamed over it. The target is a file of its own in the same folder, so
// that the load benchmark's file is never touched.
void FileWriteFloor(benchmark::State& state) {
    if (!Ready(state)) {
        return;
    }
    std::vector<unsigned char> bytes(std::size_t(Checker().Bytes()));
    if (GetRegionData(Checker().Region(), DWORD(bytes.size()), bytes.data()) != bytes.size()) {
        state.SkipWithError("the region's record could not be had");
        return;
    }
    const std::string sTarget = Checker().Path() + ".floor";
    const std::string sTemp = Checker().Path() + ".floor.tmp";
    bool bOk = true;
    {
        LoopClock clock(state, "File/write_floor/checker", g_fileRatios);
        for (auto _ : state) {
            int fd = ::open(sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            bOk = fd >= 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
            bOk = (fd >= 0 && ::close(fd) == 0) && bOk;
            bOk = bOk && ::rename(sTemp.c_str(), sTarget.c_str()) == 0;
            if (!bOk) {
                state.SkipWithError("the floor's file could not be written");
                break;
            }
        }
    }
    ::unlink(sTemp.c_str());
    state.counters["bytes"] = double(bytes.size());
}

const bool g_bRegistered = [] {
    for (auto [pName, pfn] :
         {std::pair{"File/save/checker", &FileSave}, std::pair{"File/load/checker", &FileLoad},
          std::pair{"File/copy_floor/checker", &FileCopyFloor},
          std::pair{"File/write_floor/checker", &FileWriteFloor}}) {
        benchmark::RegisterBenchmark(pName, pfn)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return true;
}();

}  // namespace
