// The command line of the window program: maskora [PICTURE.bmp [REGION.rgn]], --help and
// --version. It is read before the window system starts, so that --help, --version and a
// wrong option need no display.
#pragma once

#include <string>
#include <vector>

enum class StartAction { Run, Help, Version };

// What one start asks for. m_sBitmapFile is empty when no picture was named, and
// m_sRegionFile is empty unless a picture was named too. Both are full paths.
struct CommandLine {
    StartAction m_action = StartAction::Run;
    std::string m_sBitmapFile;
    std::string m_sRegionFile;
};

// Parses the arguments after the program's name; relative paths are taken from the current
// folder. On a usage error returns false with a one-line reason in sError (without the
// program's name).
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& cmd, std::string& sError);

// The text of --help, and the line of --version.
std::string CommandLineHelp();
std::string CommandLineVersion();
