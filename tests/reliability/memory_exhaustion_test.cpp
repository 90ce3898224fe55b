// A bitmap that is valid and small on disk but needs more memory than the process may have:
// an RLE8 file of about 3 KB that decodes to 32767 x 8192 pixels (1 GiB of 32-bit pixels),
// read by maskora-cli in a child process whose address space is limited.
//
// AddressSanitizer reserves terabytes of address space for its shadow memory and reports an
// allocation that fails instead of raising std::bad_alloc, so this runs in the plain build.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hungry_files.h"
#include "support/bmp_writer.h"
#include "support/region_record.h"
#include "support/sanitizer.h"

namespace fs = std::filesystem;

namespace {

// Enough for the program and its libraries, far from enough for the picture.
constexpr rlim_t kAddressSpace = rlim_t(640) << 20;

struct CliRun {
    int nStatus = -1;  // exit status, or -1 when the child did not exit normally
    int nSignal = 0;
    std::string sOut;
    std::string sErr;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs maskora-cli with the address space limited to kAddressSpace.
CliRun RunLimited(const std::vector<std::string>& args, const fs::path& dir) {
    const fs::path out = dir / "stdout";
    const fs::path err = dir / "stderr";
    std::vector<std::string> argv{MASKORA_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pArgv;
    for (std::string& s : argv) {
        pArgv.push_back(s.data());
    }
    pArgv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fdOut, 1);
        ::dup2(fdErr, 2);
        struct rlimit lim {
            kAddressSpace, kAddressSpace
        };
        ::setrlimit(RLIMIT_AS, &lim);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execv(pArgv[0], pArgv.data());
        ::_exit(127);
    }
    CliRun run;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return run;
    }
    if (WIFEXITED(status)) {
        run.nStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.nSignal = WTERMSIG(status);
    }
    run.sOut = ReadText(out);
    run.sErr = ReadText(err);
    return run;
}

class MemoryExhaustion : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef MASKORA_ASAN
        GTEST_SKIP() << "an address-space limit cannot be used with AddressSanitizer";
#endif
        std::string sTemplate = (fs::temp_directory_path() / "maskora-oom-XXXXXX").string();
        ASSERT_NE(::mkdtemp(sTemplate.data()), nullptr);
        m_dir = sTemplate;
    }
    void TearDown() override {
        if (!m_dir.empty()) {
            fs::remove_all(m_dir);
        }
    }
    fs::path Write(const std::string& sName, const std::vector<std::uint8_t>& bytes) {
        fs::path path = m_dir / sName;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    fs::path m_dir;
};

TEST_F(MemoryExhaustion, CliGivesOneLineAndStatusOneForAPictureTooLargeForMemory) {
    std::vector<std::uint8_t> bytes = HungryBmp(32767, 8192);
    ASSERT_LT(bytes.size(), 4096u) << "a few kilobytes on disk";
    const fs::path bmp = Write("hungry.bmp", bytes);

    // The same stream for a picture of 32767 x 8 is read and keyed under the same limit: the
    // file is sound and the limit leaves room for the program itself.
    const fs::path small = Write("small.bmp", HungryBmp(32767, 8));
    CliRun control = RunLimited(
        {"build", small.string(), "--key", "0x000000", "-o", (m_dir / "small.rgn").string()},
        m_dir);
    ASSERT_EQ(control.nStatus, 0) << control.sErr;
    ASSERT_TRUE(fs::exists(m_dir / "small.rgn"));

    const fs::path rgn = m_dir / "hungry.rgn";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"build", bmp.string(), "--key", "0x000000", "-o", rgn.string()},
          std::vector<std::string>{"decode", bmp.string(), "-o",
                                   (m_dir / "hungry.png").string()}}) {
        CliRun run = RunLimited(args, m_dir);
        EXPECT_EQ(run.nSignal, 0) << args[0] << ": killed by a signal";
        EXPECT_EQ(run.nStatus, 1) << args[0] << ": " << run.sErr;
        EXPECT_EQ(std::count(run.sErr.begin(), run.sErr.end(), '\n'), 1)
            << args[0] << ": " << run.sErr;
        EXPECT_TRUE(run.sErr.starts_with("maskora-cli: ")) << run.sErr;
        // The reason is the memory, not the file.
        EXPECT_NE(run.sErr.find("memory"), std::string::npos) << args[0] << ": " << run.sErr;
        EXPECT_EQ(run.sOut, "") << args[0];
    }
    EXPECT_FALSE(fs::exists(rgn));
    EXPECT_FALSE(fs::exists(m_dir / "hungry.png"));
}

TEST_F(MemoryExhaustion, CliGivesOneLineAndStatusOneForARegionTooLargeForMemory) {
    const fs::path file = Write("hungry.rgn", HungryRgn());
    const fs::path png = m_dir / "hungry.png";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", file.string()},
          std::vector<std::string>{"render", file.string(), "-o", png.string()}}) {
        CliRun run = RunLimited(args, m_dir);
        EXPECT_EQ(run.nSignal, 0) << args[0] << ": killed by a signal";
        EXPECT_EQ(run.nStatus, 1) << args[0] << ": " << run.sErr;
        EXPECT_EQ(run.sErr, "maskora-cli: " + file.string() + ": not enough memory\n") << args[0];
        EXPECT_EQ(run.sOut, "") << args[0];
    }
    EXPECT_FALSE(fs::exists(png));
}

}  // namespace
