// Region files: the record byte for byte, the loader's rules, and saves that fail or go
// through links and special files.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <thread>

#include "region/region_file.h"
#include "support/pixel_oracle.h"
#include "support/region_record.h"
#include "support/sanitizer.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// The file's bytes as they must be on every host: 32-bit little-endian words.
void PutLE(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(BYTE(v >> (8 * i)));
    }
}

Bytes ExpectedFile(const RectList& rects, const RECT& rcBound) {
    Bytes out;
    for (std::uint32_t v :
         {32u, 1u, std::uint32_t(rects.size()), std::uint32_t(16 * rects.size())}) {
        PutLE(out, v);
    }
    for (const RECT& rc : std::vector<RECT>{rcBound}) {
        for (LONG v : {rc.left, rc.top, rc.right, rc.bottom}) {
            PutLE(out, std::uint32_t(v));
        }
    }
    for (const RECT& rc : rects) {
        for (LONG v : {rc.left, rc.top, rc.right, rc.bottom}) {
            PutLE(out, std::uint32_t(v));
        }
    }
    return out;
}

HRGN FromRects(const RectList& rects) {
    Bytes record = MakeRecord(rects);
    return ExtCreateRegion(nullptr, DWORD(record.size()), record.data());
}

class RegionFile : public ScratchFolderTest {
protected:
    RegionFile() : ScratchFolderTest("maskora-rgn") {}
};

TEST_F(RegionFile, SaveWritesTheRecordLittleEndianAndLoadGivesItBack) {
    std::mt19937 rng(21);
    const LONG kValues[] = {INT_MIN, -70000, -3, -1, 0, 1, 2, 5, 300, 65536, INT_MAX - 1, INT_MAX};
    for (int i = 0; i < 200; ++i) {
        RectList rects(rng() % 12);
        for (RECT& rc : rects) {
            LONG v[4];
            for (LONG& c : v) {
                c = kValues[rng() % std::size(kValues)];
            }
            rc = RECT{std::min(v[0], v[1]), std::min(v[2], v[3]), std::max(v[0], v[1]),
                      std::max(v[2], v[3])};
        }
        HRGN rgn = FromRects(rects);
        fs::path path = m_dir / "shape.rgn";
        long nWritten = SaveRegionFile(rgn, path.string());
        RectList banded = RectsOf(rgn);
        RECT rcBox;
        GetRgnBox(rgn, &rcBox);
        ASSERT_EQ(nWritten, long(32 + 16 * banded.size()));
        ASSERT_EQ(ReadAll(path), ExpectedFile(banded, rcBox)) << "case " << i;
        HRGN back = LoadRegionFile(path.string());
        ASSERT_TRUE(RegionIs(back, rects));
        EXPECT_TRUE(EqualRgn(back, rgn));
        EXPECT_EQ(RectsOf(rgn), banded) << "the region saved is not changed";
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"shape.rgn"});
}

// The record's buffer outlives a save: a large record (its pages made ready in one go), then
// a smaller one in the same buffer, then the large one again must each be the file, whole.
TEST_F(RegionFile, SavesOfLargeAndSmallRecordsInTurnEachWriteTheirOwnBytes) {
    RectList checker;
    for (LONG y = 0; y < 512; ++y) {
        for (LONG x = y % 2; x < 512; x += 2) {
            checker.push_back(RECT{x, y, x + 1, y + 1});
        }
    }
    HRGN large = FromRects(checker);
    HRGN small = FromRects({{3, 4, 9, 6}, {-2, 7, 1, 8}});
    fs::path path = m_dir / "turns.rgn";
    for (const HRGN* pRgn : {&large, &small, &large, &small}) {
        RectList banded = RectsOf(*pRgn);
        RECT rcBox;
        GetRgnBox(*pRgn, &rcBox);
        ASSERT_EQ(SaveRegionFile(*pRgn, path.string()), long(32 + 16 * banded.size()));
        ASSERT_EQ(ReadAll(path), ExpectedFile(banded, rcBox));
    }
    EXPECT_EQ(RectsOf(large).size(), checker.size()) << "a record of over 1 MiB";
}

TEST_F(RegionFile, KnownBytes) {
    HRGN rgn = FromRects({{-1, INT_MIN, INT_MAX, 5}});
    fs::path path = m_dir / "a.rgn";
    ASSERT_EQ(SaveRegionFile(rgn, path.string()), 48);
    const Bytes want{32,   0,    0,    0,    1, 0, 0, 0,    1,    0,    0,    0,    16, 0, 0, 0,
                     0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 5,  0, 0, 0,
                     0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 5,  0, 0, 0};
    EXPECT_EQ(ReadAll(path), want);
}

TEST_F(RegionFile, EmptyRegionIsAHeaderAlone) {
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    fs::path path = m_dir / "empty.rgn";
    ASSERT_EQ(SaveRegionFile(empty, path.string()), 32);
    EXPECT_EQ(ReadAll(path), ExpectedFile({}, RECT{}));
    HRGN back = LoadRegionFile(path.string());
    ASSERT_TRUE(back);
    EXPECT_TRUE(GetRegionRects(back).empty());
}

TEST_F(RegionFile, ReplacesALongerFileAndKeepsItsPermissions) {
    fs::path path = m_dir / "old.rgn";
    WriteAll(path, Bytes(5000, 0x77));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    HRGN rgn = FromRects({{0, 0, 3, 3}, {5, 1, 9, 2}});
    long n = SaveRegionFile(rgn, path.string());
    EXPECT_EQ(n, 32 + 16 * 4);  // bands 0-1, 1-2 (two spans) and 2-3
    EXPECT_EQ(fs::file_size(path), std::uintmax_t(n));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"old.rgn"});
}

TEST_F(RegionFile, NoRegionNoFile) {
    HRGN none;
    EXPECT_EQ(SaveRegionFile(none, (m_dir / "x.rgn").string()), 0);
    EXPECT_TRUE(Names().empty());
}

TEST_F(RegionFile, SaveIntoAMissingFolderFails) {
    HRGN rgn = CreateRectRgn(0, 0, 2, 2);
    EXPECT_EQ(SaveRegionFile(rgn, (m_dir / "no such folder" / "x.rgn").string()), 0);
    EXPECT_EQ(SaveRegionFile(rgn, ""), 0);
    EXPECT_EQ(SaveRegionFile(rgn, m_dir.string()), 0) << "a folder cannot be written";
    EXPECT_TRUE(Names().empty());
}

// A write cut short by the file-size limit (which stops root too) leaves the old file as it
// was, and no temporary file. The limit is set in a child so that the test runner keeps its own.
TEST_F(RegionFile, WriteCutShortLeavesTheOldFile) {
    fs::path path = m_dir / "keep.rgn";
    Bytes old(3000);
    for (std::size_t i = 0; i < old.size(); ++i) {
        old[i] = BYTE(i * 7);
    }
    WriteAll(path, old);
    RectList rects;
    for (LONG y = 0; y < 1000; ++y) {
        rects.push_back(RECT{y % 2, y, 2 + y % 2, y + 1});
    }
    HRGN rgn = FromRects(rects);
    ASSERT_GT(GetRegionData(rgn, 0, nullptr), 8192u);

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &lim);
        long n = SaveRegionFile(rgn, path.string());
        ::_exit(n == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save should have returned 0";
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.rgn"});
}

TEST_F(RegionFile, SymbolicLinksAreFollowed) {
    HRGN rgn = FromRects({{1, 1, 4, 2}});
    Bytes want = ExpectedFile({{1, 1, 4, 2}}, RECT{1, 1, 4, 2});
    fs::create_directory(m_dir / "sub");
    WriteAll(m_dir / "sub" / "target.rgn", Bytes(100, 1));
    fs::create_symlink("sub/target.rgn", m_dir / "link.rgn");  // relative to the link's folder
    fs::create_symlink(m_dir / "link.rgn", m_dir / "chain.rgn");
    fs::create_symlink("missing.rgn", m_dir / "sub" / "dangling.rgn");
    fs::create_symlink("loop2.rgn", m_dir / "loop1.rgn");
    fs::create_symlink("loop1.rgn", m_dir / "loop2.rgn");

    EXPECT_EQ(SaveRegionFile(rgn, (m_dir / "chain.rgn").string()), 48);
    EXPECT_TRUE(fs::is_symlink(m_dir / "chain.rgn"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.rgn"));
    EXPECT_EQ(fs::read_symlink(m_dir / "link.rgn"), fs::path("sub/target.rgn"));
    EXPECT_EQ(ReadAll(m_dir / "sub" / "target.rgn"), want);

    // A link to nothing yet: the file it names is made, as "wb" would.
    EXPECT_EQ(SaveRegionFile(rgn, (m_dir / "sub" / "dangling.rgn").string()), 48);
    EXPECT_TRUE(fs::is_symlink(m_dir / "sub" / "dangling.rgn"));
    EXPECT_EQ(ReadAll(m_dir / "sub" / "missing.rgn"), want);

    EXPECT_EQ(SaveRegionFile(rgn, (m_dir / "loop1.rgn").string()), 0);
    std::vector<std::string> names = Names();
    EXPECT_EQ(names,
              (std::vector<std::string>{"chain.rgn", "link.rgn", "loop1.rgn", "loop2.rgn", "sub"}));
    HRGN back = LoadRegionFile((m_dir / "chain.rgn").string());
    EXPECT_TRUE(EqualRgn(back, rgn));
}

// A target that is no regular file is written in place, never renamed over.
TEST_F(RegionFile, DevicesAndFifosAreWrittenInPlace) {
    HRGN rgn = FromRects({{0, 0, 1, 1}, {2, 0, 3, 1}});
    EXPECT_EQ(SaveRegionFile(rgn, "/dev/null"), 64);
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    fs::path fifo = m_dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes got;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), {});
    });
    long n = SaveRegionFile(rgn, fifo.string());
    reader.join();
    EXPECT_EQ(n, 64);
    EXPECT_EQ(got, ExpectedFile({{0, 0, 1, 1}, {2, 0, 3, 1}}, RECT{0, 0, 3, 1}));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(), std::vector<std::string>{"pipe"});
}

// Saves as a user whom permission bits stop: a forked child takes the nobody account when
// the tests run as root. Returns the save's count (at most 252), or -1 when the child failed.
// Returns -2 with the reason in sSkip when the save cannot be tried here: the account cannot
// be taken (a user namespace without it) or cannot reach the folder (a temporary folder under
// /root or a home folder of mode 0700).
long SaveAsUnprivileged(const HRGN& rgn, const fs::path& path, std::string& sSkip) {
    const fs::path folder = path.parent_path();
    pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (!DropRootToNobody()) {
            ::_exit(255);
        }
        if (::access(folder.c_str(), X_OK) != 0) {
            ::_exit(254);
        }
        long n = SaveRegionFile(rgn, path.string());
        ::_exit(n < 0 || n > 252 ? 253 : int(n));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    switch (WEXITSTATUS(status)) {
        case 255:
            sSkip = "the nobody account cannot be taken here";
            return -2;
        case 254:
            sSkip = std::string(::geteuid() == 0 ? "the nobody account" : "this account") +
                    " cannot reach " + folder.string();
            return -2;
        case 253:
            return -1;
        default:
            return WEXITSTATUS(status);
    }
}

// A save goes as far as "wb" on the path would: a file that may not be written is left alone
// even where its folder would take a replacement, and a file that may be written is written
// even where its folder takes no new file or lets no one but the file's owner replace it.
TEST_F(RegionFile, SavesAsFarAsThePermissionsOfTheFileAllow) {
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    HRGN rgn = FromRects({{1, 1, 4, 2}});
    const Bytes want = ExpectedFile({{1, 1, 4, 2}}, RECT{1, 1, 4, 2});
    const Bytes old(300, 0x5A);
    struct Case {
        const char* pName;
        mode_t nFolderMode;
        bool bOldFile;
        mode_t nFileMode;
        long nWant;
    } cases[] = {
        {"a read-only file in a folder anyone may write", 0777, true, 0444, 0},
        {"a writable file in a read-only folder", 0555, true, 0666, 48},
        {"a new file in a read-only folder", 0555, false, 0, 0},
        {"a writable file in a folder anyone may write", 0777, true, 0666, 48},
        {"another user's writable file in a sticky folder", 01777, true, 0666, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        fs::path folder = m_dir / "folder";
        fs::path path = folder / "shape.rgn";
        fs::create_directory(folder);
        if (c.bOldFile) {
            WriteAll(path, old);
            ASSERT_EQ(::chmod(path.c_str(), c.nFileMode), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.nFolderMode), 0);

        std::string sSkip;
        long nSaved = SaveAsUnprivileged(rgn, path, sSkip);
        if (nSaved == -2) {
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
            GTEST_SKIP() << sSkip;
        }
        EXPECT_EQ(nSaved, c.nWant);

        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names,
                  c.bOldFile ? std::vector<std::string>{"shape.rgn"} : std::vector<std::string>{})
            << "no temporary file is left, and a failed save makes no file";
        if (c.bOldFile) {
            EXPECT_EQ(ReadAll(path), c.nWant != 0 ? want : old);
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.nFileMode) << "the file keeps its permissions";
        }
        fs::remove_all(folder);
    }
}

// A save in a forked child, as the nobody account when the tests run as root, with the file
// size limited to nLimit bytes (0: no limit) and SIGXFSZ ignored, so that a write past the
// limit stops short with EFBIG. Empty when the child failed; *pbNoAccount then says whether it
// was because the account cannot be taken here.
std::optional<RegionSaveResult> SaveInChild(const HRGN& rgn, const fs::path& path, bool bAsNobody,
                                            rlim_t nLimit, bool* pbNoAccount = nullptr) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return std::nullopt;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (bAsNobody && !DropRootToNobody()) {
            ::_exit(255);
        }
        ::signal(SIGXFSZ, SIG_IGN);
        if (nLimit != 0) {
            struct rlimit lim {
                nLimit, nLimit
            };
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        const RegionSaveResult result = SaveRegionFileChecked(rgn, path.string());
        const bool bSent = ::write(fds[1], &result, sizeof result) == ssize_t(sizeof result);
        ::_exit(bSent ? 0 : 1);
    }
    ::close(fds[1]);
    RegionSaveResult result;
    const bool bRead = ::read(fds[0], &result, sizeof result) == ssize_t(sizeof result);
    ::close(fds[0]);
    int status = 0;
    const bool bExited = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    if (pbNoAccount != nullptr) {
        *pbNoAccount = bExited && WEXITSTATUS(status) == 255;
    }
    if (!bExited || WEXITSTATUS(status) != 0 || !bRead) {
        return std::nullopt;
    }
    return result;
}

// A write cut short is a failed save on both paths. Where the folder takes a temporary file
// the old file stays; where the file is written in place the cut has already lost the old
// contents, and the result says so. The plain count stays the bytes written, as documented.
TEST_F(RegionFile, AWriteCutShortFailsAndSaysWhetherTheOldContentsAreLost) {
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    RectList rects;
    for (LONG y = 0; y < 1000; ++y) {
        rects.push_back(RECT{y % 2, y, 2 + y % 2, y + 1});
    }
    HRGN rgn = FromRects(rects);
    const long nRecord = long(GetRegionData(rgn, 0, nullptr));
    ASSERT_GT(nRecord, 8192);
    Bytes record(std::size_t(nRecord), 0);
    ASSERT_EQ(GetRegionData(rgn, DWORD(nRecord), record.data()), DWORD(nRecord));
    const Bytes old(3000, 0x5A);
    struct Case {
        const char* pName;
        mode_t nFolderMode;
        bool bInPlace;
    } cases[] = {
        {"replaced through a temporary file", 0777, false},
        {"written in place: the folder takes no new file", 0555, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        fs::path folder = m_dir / "folder";
        fs::path path = folder / "shape.rgn";
        fs::create_directory(folder);
        WriteAll(path, old);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.nFolderMode), 0);

        bool bNoAccount = false;
        auto result = SaveInChild(rgn, path, c.bInPlace, 4096, &bNoAccount);
        if (bNoAccount) {
            GTEST_SKIP() << "the nobody account cannot be taken here";
        }
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->Succeeded());
        EXPECT_EQ(result->nRecord, nRecord);
        EXPECT_EQ(result->nError, EFBIG);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        if (c.bInPlace) {
            EXPECT_EQ(result->nWritten, 4096);
            EXPECT_TRUE(result->bOldContentsLost);
            EXPECT_EQ(ReadAll(path), Bytes(record.begin(), record.begin() + 4096));
            EXPECT_FALSE(LoadRegionFile(path.string())) << "a cut record yields no region";
        } else {
            EXPECT_EQ(result->nWritten, 0);
            EXPECT_FALSE(result->bOldContentsLost);
            EXPECT_EQ(ReadAll(path), old);
        }
        // Without the limit the same save succeeds, and loses nothing.
        ASSERT_EQ(::chmod(folder.c_str(), c.nFolderMode), 0);
        result = SaveInChild(rgn, path, c.bInPlace, 0);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->Succeeded());
        EXPECT_EQ(result->nWritten, nRecord);
        EXPECT_EQ(result->nError, 0);
        EXPECT_FALSE(result->bOldContentsLost);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(ReadAll(path), record);
        fs::remove_all(folder);
    }
}

// Every failure names the system's reason; the region service's own failure has none.
TEST_F(RegionFile, AFailedSaveGivesTheSystemsReason) {
    HRGN rgn = CreateRectRgn(0, 0, 2, 2);
    fs::create_symlink("loop2.rgn", m_dir / "loop1.rgn");
    fs::create_symlink("loop1.rgn", m_dir / "loop2.rgn");
    struct Case {
        const char* pName;
        std::string sPath;
        int nError;
    } cases[] = {
        {"a missing folder", (m_dir / "none" / "x.rgn").string(), ENOENT},
        {"a folder", m_dir.string(), EISDIR},
        {"links in a loop", (m_dir / "loop1.rgn").string(), ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const RegionSaveResult result = SaveRegionFileChecked(rgn, c.sPath);
        EXPECT_FALSE(result.Succeeded());
        EXPECT_EQ(result.nWritten, 0);
        EXPECT_EQ(result.nRecord, 48);
        EXPECT_EQ(result.nError, c.nError) << std::strerror(result.nError);
        EXPECT_FALSE(result.bOldContentsLost);
    }
    const RegionSaveResult none = SaveRegionFileChecked(HRGN(), (m_dir / "x.rgn").string());
    EXPECT_FALSE(none.Succeeded());
    EXPECT_EQ(none.nRecord, 0);
    EXPECT_EQ(none.nError, 0);
    EXPECT_FALSE(fs::exists(m_dir / "x.rgn"));
}

TEST_F(RegionFile, LoaderRules) {
    const RectList two{{0, 0, 2, 2}, {5, 5, 6, 6}};
    Bytes full = MakeRecord(two);
    Bytes trailing = full;
    trailing.insert(trailing.end(), {9, 9, 9});
    struct Case {
        const char* pName;
        Bytes bytes;
        bool bRegion;
    } cases[] = {
        {"complete", full, true},
        {"zero length", {}, false},
        {"one byte", {32}, false},
        {"31 bytes", Bytes(full.begin(), full.begin() + 31), false},
        {"header only, nCount 0", MakeRecord({}), true},
        {"last rectangle cut", Bytes(full.begin(), full.end() - 1), false},
        {"dwSize 16", MakeRecord(two, 16), false},
        {"dwSize 48", MakeRecord(two, 48), false},
        {"iType 0", MakeRecord(two, 32, 0), false},
        {"iType 2", MakeRecord(two, 32, 2), false},
        {"nCount past the end", MakeRecord(two, 32, 1, 3), false},
        {"nCount 0xFFFFFFFF", MakeRecord(two, 32, 1, 0xFFFFFFFF), false},
        {"nCount 0x10000000", MakeRecord(two, 32, 1, 0x10000000), false},
        {"bytes after the last rectangle", trailing, true},
        {"nRgnSize 0", MakeRecord(two, 32, 1, -1, 0), true},
        {"nRgnSize anything", MakeRecord(two, 32, 1, -1, 12345), true},
        {"rcBound smaller than the rectangles", MakeRecord(two, 32, 1, -1, 32, RECT{1, 1, 2, 2}),
         true},
    };
    for (const Case& c : cases) {
        fs::path path = m_dir / "crafted.rgn";
        WriteAll(path, c.bytes);
        HRGN rgn = LoadRegionFile(path.string());
        EXPECT_EQ(bool(rgn), c.bRegion) << c.pName;
        if (rgn && c.bytes.size() >= 64 && c.bytes[8] == 2) {
            EXPECT_TRUE(RegionIs(rgn, two)) << c.pName;
        }
    }
    EXPECT_FALSE(LoadRegionFile((m_dir / "does not exist.rgn").string()));
    EXPECT_FALSE(LoadRegionFile(m_dir.string())) << "a folder is no region file";
    EXPECT_FALSE(LoadRegionFile("/dev/null"));
}

// The checked load names the rule that refused a record, with the header as read, and the
// system's reason for a file that cannot be read. The record rules are those the region
// service applies: a record the checker passes is one ExtCreateRegion takes, and no other.
TEST_F(RegionFile, TheCheckedLoadSaysWhichRuleRefusedTheFile) {
    const RectList two{{0, 0, 2, 2}, {5, 5, 6, 6}};
    const Bytes full = MakeRecord(two);
    fs::create_directory(m_dir / "folder");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    using R = RegionRecordRefusal;
    struct Case {
        const char* pName;
        Bytes bytes;
        R refusal;
        DWORD dwSize, iType, nCount;  // the header as read, when there is one
        std::uint64_t nNeeded;
    } cases[] = {
        {"complete", full, R::None, 32, 1, 2, 64},
        {"header only", MakeRecord({}), R::None, 32, 1, 0, 32},
        {"zero length", {}, R::Empty, 0, 0, 0, 0},
        {"31 bytes", Bytes(full.begin(), full.begin() + 31), R::ShorterThanHeader, 0, 0, 0, 0},
        {"dwSize 48", MakeRecord(two, 48), R::WrongSize, 48, 1, 2, 64},
        {"iType 2", MakeRecord(two, 32, 2), R::WrongType, 32, 2, 2, 64},
        {"last rectangle cut", Bytes(full.begin(), full.end() - 1), R::CutShort, 32, 1, 2, 64},
        {"nCount past the end", MakeRecord(two, 32, 1, 3), R::CutShort, 32, 1, 3, 80},
        {"nCount 0xFFFFFFFF", MakeRecord(two, 32, 1, 0xFFFFFFFF), R::CutShort, 32, 1, 0xFFFFFFFFu,
         32 + 16 * std::uint64_t(0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const fs::path path = m_dir / "crafted.rgn";
        WriteAll(path, c.bytes);
        const RegionLoadResult loaded = LoadRegionFileChecked(path.string());
        EXPECT_EQ(loaded.readFailure, ReadFailure::None);
        EXPECT_EQ(loaded.record.refusal, c.refusal);
        EXPECT_EQ(loaded.nFileBytes, c.bytes.size());
        EXPECT_EQ(loaded.record.header.dwSize, c.dwSize);
        EXPECT_EQ(loaded.record.header.iType, c.iType);
        EXPECT_EQ(loaded.record.header.nCount, c.nCount);
        EXPECT_EQ(loaded.record.nNeeded, c.nNeeded);
        EXPECT_EQ(bool(loaded.hRgn), c.refusal == R::None);
        EXPECT_EQ(bool(LoadRegionFile(path.string())), c.refusal == R::None);
        // The same bytes in memory: the checker and the region service agree.
        const HRGN made = ExtCreateRegion(nullptr, DWORD(c.bytes.size()), c.bytes.data());
        EXPECT_EQ(bool(made), CheckRegionRecord(c.bytes.data(), c.bytes.size()).refusal == R::None);
    }
    struct FileCase {
        const char* pName;
        std::string sPath;
        ReadFailure failure;
        int nError;
    } files[] = {
        {"missing", (m_dir / "missing.rgn").string(), ReadFailure::CannotOpen, ENOENT},
        {"folder", (m_dir / "folder").string(), ReadFailure::IsDirectory, EISDIR},
        {"fifo", (m_dir / "fifo").string(), ReadFailure::NotRegularFile, 0},
        {"device", "/dev/null", ReadFailure::NotRegularFile, 0},
    };
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.pName);
        const RegionLoadResult loaded = LoadRegionFileChecked(c.sPath);
        EXPECT_FALSE(loaded.hRgn);
        EXPECT_EQ(loaded.readFailure, c.failure);
        EXPECT_EQ(loaded.nError, c.nError);
    }
}

// Under ReplaceOnly a save never writes in place: a device is refused and named as such.
TEST_F(RegionFile, AReplaceOnlySaveRefusesADevice) {
    HRGN rgn = FromRects({{0, 0, 1, 1}});
    const RegionSaveResult saved =
        SaveRegionFileChecked(rgn, "/dev/null", ReplaceRule::ReplaceOnly);
    EXPECT_FALSE(saved.Succeeded());
    EXPECT_EQ(saved.nRecord, 48);
    EXPECT_EQ(saved.nWritten, 0);
    EXPECT_EQ(saved.failure, WriteFailure::NotRegularFile);
    EXPECT_EQ(SaveRegionFileChecked(rgn, "/dev/null").failure, WriteFailure::None)
        << "the default rule writes a device in place";
}

// A file too long for the memory available: the out-of-memory error leaves the loader with
// its file closed. The address-space limit is set in a child.
TEST_F(RegionFile, OutOfMemoryWhileLoadingClosesTheFile) {
#ifdef MASKORA_ASAN
    GTEST_SKIP() << "the address-space limit cannot be used with AddressSanitizer";
#else
    auto OpenDescriptors = [] {
        return std::size_t(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
    };
    fs::path path = m_dir / "huge.rgn";
    WriteAll(path, MakeRecord({{0, 0, 1, 1}}));
    fs::resize_file(path, std::uintmax_t(4) << 30);  // sparse
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        long nPages = 0;
        std::ifstream("/proc/self/statm") >> nPages;
        rlim_t nLimit = rlim_t(nPages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
        struct rlimit lim {
            nLimit, nLimit
        };
        ::setrlimit(RLIMIT_AS, &lim);
        std::size_t nBefore = OpenDescriptors();
        try {
            HRGN rgn = LoadRegionFile(path.string());
            ::_exit(2);
        } catch (const std::bad_alloc&) {
            ::_exit(OpenDescriptors() == nBefore ? 0 : 3);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no error raised, 3: a file left open";
#endif
}

}  // namespace
