// maskora's command line from outside, with no display: --help and --version answer and exit
// 0, a wrong usage is one line on standard error and status 2, and nothing reaches the window
// system first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "e2e/harness.h"
#include "e2e/x_session.h"

extern char** environ;

namespace e2e {
namespace {

struct ProgramRun {
    int nStatus = -1;  // the exit status, or -1 when the program did not exit normally
    std::string sOut;
    std::string sErr;
};

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs maskora with the arguments and without DISPLAY or WAYLAND_DISPLAY.
ProgramRun RunMaskora(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
        const std::string s = *p;
        if (!s.starts_with("DISPLAY=") && !s.starts_with("WAYLAND_DISPLAY=")) {
            env.push_back(s);
        }
    }
    std::vector<std::string> argStrings = {kAppPath};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    for (std::string& s : env) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    const auto outFile = dir / "stdout.txt";
    const auto errFile = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int nSpawn = posix_spawn(&pid, kAppPath, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (nSpawn != 0) {
        ADD_FAILURE() << "cannot start " << kAppPath << ": " << std::strerror(nSpawn);
        return run;
    }
    int nWait = 0;
    waitpid(pid, &nWait, 0);
    run.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    run.sOut = ReadText(outFile);
    run.sErr = ReadText(errFile);
    return run;
}

class MaskoraCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (kAppPath == nullptr) {
            GTEST_SKIP() << "the window program (target maskora) is not part of this build";
        }
        ASSERT_FALSE(m_dir.Path().empty());
    }
    TempDir m_dir;
};

TEST_F(MaskoraCommandLine, HelpAndVersionAnswerWithoutADisplay) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"picture.bmp", "--help"}}) {
        SCOPED_TRACE(args[0]);
        const ProgramRun run = RunMaskora(args, m_dir.Path());
        EXPECT_EQ(run.nStatus, 0);
        EXPECT_EQ(run.sErr, "");
        EXPECT_TRUE(run.sOut.starts_with("Usage:\n  maskora [PICTURE [REGION.rgn]]\n")) << run.sOut;
    }
    const ProgramRun run = RunMaskora({"--version"}, m_dir.Path());
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.sOut, std::string("maskora ") + MASKORA_VERSION + "\n");
    EXPECT_EQ(run.sErr, "");
}

TEST_F(MaskoraCommandLine, AWrongUsageIsOneLineAndStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::string sErr;
    } cases[] = {
        {{"--bogus"}, "maskora: unknown option '--bogus' (try --help)\n"},
        {{"-display", ":0"}, "maskora: unknown option '-display' (try --help)\n"},
        {{"a.bmp", "b.rgn", "c.rgn"}, "maskora: unexpected argument 'c.rgn' (try --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProgramRun run = RunMaskora(c.args, m_dir.Path());
        EXPECT_EQ(run.nStatus, 2);
        EXPECT_EQ(run.sOut, "");
        EXPECT_EQ(run.sErr, c.sErr);
    }
}

// A picture that cannot be opened brings up Load Bitmap's question once the dialog shows;
// after Yes, Maskora runs on with nothing of an image window on screen, and Escape ends it.
class MaskoraStartedWithAMissingPicture : public XSessionTest {};

TEST_F(MaskoraStartedWithAMissingPicture, AsksAndAfterYesRunsOn) {
    if (kAppPath == nullptr) {
        GTEST_SKIP() << "the window program (target maskora) is not part of this build";
    }
    Process app;
    const auto missing = m_dir.Path() / "gone.bmp";
    ASSERT_TRUE(app.Start({kAppPath, missing.string()}, Env(), m_dir.Path() / "maskora.log"));
    const xcb_window_t wndAsk = WaitForWindow("Error", 20s);
    ASSERT_NE(wndAsk, 0u) << "no question appeared";
    const xcb_window_t wndDlg = WaitForWindow("Maskora", 5s);
    ASSERT_NE(wndDlg, 0u) << "the dialog does not show with the question";

    ASSERT_TRUE(Xdotool(Display(), {"windowfocus", "--sync", std::to_string(wndAsk)}));
    ASSERT_TRUE(Xdotool(Display(), {"key", "Return"}));  // Yes, the default button
    EXPECT_TRUE(WaitUntil([&] { return !m_x.IsViewable(wndAsk); }, 10s));
    EXPECT_TRUE(app.IsRunning());
    EXPECT_TRUE(m_x.IsViewable(wndDlg));
    // An image window of no size: if the layer maps it at all, its shape is empty.
    for (xcb_window_t wnd : m_x.FindWindowsByTitle("Bitmap View", true)) {
        const auto rects = m_x.ShapeRectangles(wnd, ShapeKind::Bounding);
        ASSERT_TRUE(rects);
        EXPECT_TRUE(rects->empty()) << rects->size() << " rectangles of an image window show";
    }

    ASSERT_TRUE(Xdotool(Display(), {"windowfocus", "--sync", std::to_string(wndDlg)}));
    ASSERT_TRUE(Xdotool(Display(), {"key", "Escape"}));
    int nStatus = 0;
    ASSERT_TRUE(app.WaitForExit(60s, &nStatus)) << "Escape did not end maskora";
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
        << "maskora did not end with status 0; see " << (m_dir.Path() / "maskora.log");
}

}  // namespace
}  // namespace e2e
