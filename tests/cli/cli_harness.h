// Running the built maskora-cli as a child process, and the small files its tests feed it.
//
// The child's environment is the test's without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM,
// so every run shows that the tool needs no display. MASKORA_CLI names the binary.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/types.h"
#include "support/bmp_writer.h"
#include "support/scratch_folder.h"

extern char** environ;

namespace cli_test {

namespace fs = std::filesystem;

struct CliRun {
    int nStatus = -1;  // the exit status, or -1 when the child did not exit normally
    std::string sOut;
    std::string sErr;
    std::string sSkip;  // why the run cannot be made here; empty when it was made
};

inline std::string ReadFileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The argument vector of a run: the binary first, then args; it points into argStrings.
inline std::vector<char*> CliArgv(const char* pCli, const std::vector<std::string>& args,
                                  std::vector<std::string>& argStrings) {
    argStrings = {pCli};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Waits for the child and reads what it wrote to outPath and errPath.
inline CliRun FinishRun(pid_t pid, const fs::path& outPath, const fs::path& errPath) {
    CliRun run;
    int nWait = 0;
    waitpid(pid, &nWait, 0);
    run.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    run.sOut = ReadFileText(outPath);
    run.sErr = ReadFileText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return run;
}

// Runs maskora-cli with args, its output captured in files under captureDir.
inline CliRun RunCli(const std::vector<std::string>& args, const fs::path& captureDir) {
    const char* pCli = std::getenv("MASKORA_CLI");
    if (pCli == nullptr) {
        ADD_FAILURE() << "MASKORA_CLI is not set";
        return {};
    }
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
        std::string s = *p;
        if (!s.starts_with("DISPLAY=") && !s.starts_with("WAYLAND_DISPLAY=") &&
            !s.starts_with("QT_QPA_PLATFORM=")) {
            env.push_back(s);
        }
    }
    std::vector<char*> envp;
    for (std::string& s : env) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStrings;
    std::vector<char*> argv = CliArgv(pCli, args, argStrings);

    fs::path outPath = captureDir / "stdout.txt";
    fs::path errPath = captureDir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    int nSpawn = posix_spawn(&pid, pCli, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (nSpawn != 0) {
        ADD_FAILURE() << "cannot start " << pCli << ": " << std::strerror(nSpawn);
        return {};
    }
    return FinishRun(pid, outPath, errPath);
}

// The same as a user whom permission bits stop: the nobody account when the tests run as
// root. Its output goes to files the test's own user opens. The run is not made, and sSkip
// says why, when the account cannot be taken here or cannot reach the binary or workDir (a
// build tree under /root or a home folder of mode 0700).
inline CliRun RunCliUnprivileged(const std::vector<std::string>& args, const fs::path& workDir,
                                 const fs::path& captureDir) {
    const char* pCli = std::getenv("MASKORA_CLI");
    if (pCli == nullptr) {
        ADD_FAILURE() << "MASKORA_CLI is not set";
        return {};
    }
    std::vector<std::string> argStrings;
    std::vector<char*> argv = CliArgv(pCli, args, argStrings);
    const fs::path outPath = captureDir / "stdout.txt";
    const fs::path errPath = captureDir / "stderr.txt";
    // The reasons are made before the fork: the child only writes them.
    const std::string sWho = geteuid() == 0 ? "the nobody account" : "this account";
    const std::string sNoAccount = "the nobody account cannot be taken here";
    const std::string sNoBinary = sWho + " cannot run " + pCli + ": ";
    const std::string sNoFolder = sWho + " cannot use the test folder " + workDir.string() + ": ";
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork";
        return {};
    }
    if (pid == 0) {
        int nOut = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nErr = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (nOut < 0 || nErr < 0 || dup2(nOut, 1) < 0 || dup2(nErr, 2) < 0) {
            _exit(126);
        }
        // Status 125 with the reason on standard error: the run cannot be made here.
        auto cannot = [](const std::string& sReason, int nError) {
            (void)!write(2, sReason.data(), sReason.size());
            if (nError != 0) {
                const char* pText = std::strerror(nError);
                (void)!write(2, pText, std::strlen(pText));
            }
            _exit(125);
        };
        if (!DropRootToNobody()) {
            cannot(sNoAccount, 0);
        }
        if (access(pCli, X_OK) != 0) {
            cannot(sNoBinary, errno);
        }
        if (access(workDir.c_str(), W_OK | X_OK) != 0) {
            cannot(sNoFolder, errno);
        }
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        execv(pCli, argv.data());
        _exit(127);
    }
    CliRun run = FinishRun(pid, outPath, errPath);
    if (run.nStatus == 125) {
        run.sSkip = run.sErr;
    }
    return run;
}

// A fresh folder per test, removed afterwards; runs capture their output in a folder beside
// it, so that the test folder holds only the files the test and the tool make.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string sTemplate = (fs::path(::testing::TempDir()) / "maskora-cli-XXXXXX").string();
        std::vector<char> name(sTemplate.begin(), sTemplate.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_root = name.data();
        m_dir = m_root / "work";
        m_capture = m_root / "capture";
        fs::create_directories(m_dir);
        fs::create_directories(m_capture);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    CliRun Run(const std::vector<std::string>& args) { return RunCli(args, m_capture); }
    std::string Path(const std::string& sName) const { return (m_dir / sName).string(); }
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    fs::path m_root;
    fs::path m_dir;
    fs::path m_capture;
};

// A picture as the tests think of it: colours 0x00BBGGRR, row 0 the top row.
struct Picture {
    LONG m_nWidth = 0;
    LONG m_nHeight = 0;
    std::vector<COLORREF> m_pixels;

    Picture() = default;
    Picture(LONG nWidth, LONG nHeight, COLORREF cr)
        : m_nWidth(nWidth), m_nHeight(nHeight), m_pixels(std::size_t(nWidth) * nHeight, cr) {}
    COLORREF& At(LONG x, LONG y) { return m_pixels[std::size_t(y) * m_nWidth + x]; }
    COLORREF At(LONG x, LONG y) const { return m_pixels[std::size_t(y) * m_nWidth + x]; }
};

inline void PutLE(std::vector<std::uint8_t>& bytes, std::uint32_t n, int nBytes) {
    for (int i = 0; i < nBytes; ++i) {
        bytes.push_back(std::uint8_t(n >> (8 * i)));
    }
}

// A 24-bit uncompressed BMP of the picture, bottom row first unless bTopDown.
inline std::vector<std::uint8_t> Bmp24(const Picture& picture, bool bTopDown = false) {
    std::vector<std::uint32_t> values;
    for (COLORREF cr : picture.m_pixels) {
        values.push_back((std::uint32_t(GetRValue(cr)) << 16) |
                         (std::uint32_t(GetGValue(cr)) << 8) | GetBValue(cr));
    }
    BmpFile file;
    file.nWidth = picture.m_nWidth;
    file.nHeight = bTopDown ? -picture.m_nHeight : picture.m_nHeight;
    file.pixels = PackRows(values, picture.m_nWidth, picture.m_nHeight, 24, bTopDown);
    return WriteBmp(file);
}

// A region file record: the header fields as given, then the rectangles, then extra bytes.
struct RegionRecord {
    DWORD m_dwSize = 32;
    DWORD m_iType = 1;
    DWORD m_nCount = 0;  // set from the rectangles unless m_bCountAsGiven
    bool m_bCountAsGiven = false;
    DWORD m_nRgnSize = 0;
    RECT m_rcBound{};
    std::vector<RECT> m_rects;
    std::size_t m_nExtraBytes = 0;

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> bytes;
        PutLE(bytes, m_dwSize, 4);
        PutLE(bytes, m_iType, 4);
        PutLE(bytes, m_bCountAsGiven ? m_nCount : DWORD(m_rects.size()), 4);
        PutLE(bytes, m_nRgnSize, 4);
        for (LONG n : {m_rcBound.left, m_rcBound.top, m_rcBound.right, m_rcBound.bottom}) {
            PutLE(bytes, std::uint32_t(n), 4);
        }
        for (const RECT& rc : m_rects) {
            for (LONG n : {rc.left, rc.top, rc.right, rc.bottom}) {
                PutLE(bytes, std::uint32_t(n), 4);
            }
        }
        bytes.resize(bytes.size() + m_nExtraBytes, 0xAB);
        return bytes;
    }
};

// True when (x, y) lies in one of the rectangles: the region as the record states it.
inline bool InRects(const std::vector<RECT>& rects, LONG x, LONG y) {
    for (const RECT& rc : rects) {
        if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) {
            return true;
        }
    }
    return false;
}

inline std::vector<std::string> Lines(const std::string& sText) {
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    while (nStart < sText.size()) {
        std::size_t nEnd = sText.find('\n', nStart);
        if (nEnd == std::string::npos) {
            lines.push_back(sText.substr(nStart));
            break;
        }
        lines.push_back(sText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return lines;
}

// One line on standard error, naming the program.
inline void ExpectOneLineError(const CliRun& run, const std::string& sPart) {
    EXPECT_EQ(run.sOut, "");
    ASSERT_FALSE(run.sErr.empty());
    EXPECT_EQ(run.sErr.back(), '\n') << run.sErr;
    EXPECT_EQ(run.sErr.find('\n'), run.sErr.size() - 1) << "more than one line: " << run.sErr;
    EXPECT_TRUE(run.sErr.starts_with("maskora-cli: ")) << run.sErr;
    EXPECT_NE(run.sErr.find(sPart), std::string::npos)
        << "expected '" << sPart << "' in: " << run.sErr;
}

}  // namespace cli_test
