// Maskora's start: the one application object, and the entry routine that runs it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/maskora_app.h"
#include "res/resources.h"

CMaskoraApp theApp;

int main(int argc, char** argv) {
    // Read before the window system starts: --help, --version and a wrong option need no
    // display.
    CommandLine cmd;
    std::string sError;
    if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cmd, sError)) {
        std::fprintf(stderr, "maskora: %s\n", sError.c_str());
        return 2;
    }
    if (cmd.m_action != StartAction::Run) {
        const std::string sText =
            cmd.m_action == StartAction::Help ? CommandLineHelp() : CommandLineVersion();
        if (std::fputs(sText.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::fputs("maskora: standard output cannot be written\n", stderr);
            return 1;
        }
        return 0;
    }
    theApp.m_sStartBitmap = cmd.m_sBitmapFile;
    theApp.m_sStartRegion = cmd.m_sRegionFile;
    // Qt sees the program's name only, so that no file name is ever taken for one of its
    // options (-style, -reverse, ...).
    static char* qtArgv[] = {argv[0], nullptr};
    return AfxWinMain(1, qtArgv, &MaskoraResources());
}
