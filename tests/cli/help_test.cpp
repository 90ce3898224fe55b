// --help and --version answer without a display (the harness removes DISPLAY and
// WAYLAND_DISPLAY from the child's environment).
#include "cli/cli_harness.h"

namespace cli_test {
namespace {

TEST_F(CliTest, HelpListsEveryCommandAndOption) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"build", "--help"}, {"render", "x.rgn", "-h"}}) {
        CliRun run = Run(args);
        EXPECT_EQ(run.nStatus, 0) << args[0];
        EXPECT_EQ(run.sErr, "");
        for (const char* pWord :
             {"build", "info", "render", "decode", "--key ", "--key-at", "-o", "--preview",
              "--size", "--help", "--version", "32767", "268435456", "Exit status"}) {
            EXPECT_NE(run.sOut.find(pWord), std::string::npos) << "no " << pWord;
        }
    }
}

TEST_F(CliTest, VersionIsTheBuildsVersion) {
    CliRun run = Run({"--version"});
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.sOut, std::string("maskora-cli ") + MASKORA_VERSION + "\n");
    EXPECT_EQ(run.sErr, "");
}

}  // namespace
}  // namespace cli_test
