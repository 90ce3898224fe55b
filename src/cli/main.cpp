// maskora-cli: the region core from the command line, with no display.
#include <QtGlobal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

// Qt's own warnings would break the one-line error; every failure is reported by the commands.
void DropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(DropQtMessage);
    std::vector<std::string> args(argv + 1, argv + argc);
    int nStatus = RunCli(args, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "maskora-cli: standard output cannot be written\n";
        return EXIT_BAD_FILE;
    }
    return nStatus;
}
