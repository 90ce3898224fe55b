/*
 * Turns the window program's arguments into one start request and supplies the texts that the two
 * information options print. A single pass sorts the arguments into options and at most two file
 * names. The first argument that settles the outcome, be it --help, --version or an error, ends
 * the pass, so nothing after it is looked at. File names wait in a local list and become full
 * paths only once the whole line has passed.
 */
#include "app/command_line.h"

#include <filesystem>
#include <system_error>

namespace {

// The path as the open file dialog gives it: absolute, without "." and ".." steps.
std::string FullPath(const std::string& sPath) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(sPath, ec);
    // Works on the text alone, so the file need not exist and links are not followed:
    // "/a/b/../c.bmp" becomes "/a/c.bmp". If the absolute path cannot be formed, the name stays as
    // typed.
    return ec ? sPath : path.lexically_normal().string();
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& cmd, std::string& sError) {
    cmd = CommandLine{};
    std::vector<std::string> files;
    bool bOptionsEnded = false;
    for (const std::string& sArg : args) {
        if (!bOptionsEnded && sArg.starts_with("-")) {
            if (sArg == "--") {
                bOptionsEnded = true;
                continue;
            }
            if (sArg == "--help" || sArg == "-h") {
                cmd = CommandLine{};
                cmd.m_action = StartAction::Help;
                return true;
            }
            if (sArg == "--version") {
                cmd = CommandLine{};
                cmd.m_action = StartAction::Version;
                return true;
            }
            sError = "unknown option '" + sArg + "' (try --help)";
            return false;
        }
        // An empty m_sBitmapFile means that no picture was named, so an empty argument must not
        // get through as one.
        if (sArg.empty()) {
            sError = "an empty file name (try --help)";
            return false;
        }
        if (files.size() == 2) {
            sError = "unexpected argument '" + sArg + "' (try --help)";
            return false;
        }
        files.push_back(sArg);
    }
    if (!files.empty()) {
        cmd.m_sBitmapFile = FullPath(files[0]);
    }
    if (files.size() > 1) {
        cmd.m_sRegionFile = FullPath(files[1]);
    }
    return true;
}

std::string CommandLineHelp() {
    return R"(Usage:
  maskora [PICTURE [REGION.rgn]]
  maskora --help | --version

Shows the Maskora dialog. A picture named here (a BMP or PNG file) opens as Load Bitmap opens
it: at its own
size in the image window, docked at the dialog's right edge. A region file named after it
is then applied to the picture as Load Region applies it. A picture that cannot be opened
brings up the same question as in Load Bitmap; No ends the program.

Options:
  -h, --help   show this text
  --version    show the version
  --           every argument after it is a file name, even one that starts with '-'

Exit status: 0 when the dialog was closed, 1 when no display could be opened, 2 for wrong
usage, 3 when a picture could not be opened and the question was answered No.
)";
}

std::string CommandLineVersion() {
    return std::string("maskora ") + MASKORA_VERSION + "\n";
}
