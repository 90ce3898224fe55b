// maskora-cli's commands. Each returns the exit status: 0 done, 1 a file that cannot be
// read, used or written, 2 wrong usage. Results go to out, the one-line error to err.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/arguments.h"

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_BAD_FILE = 1;
inline constexpr int EXIT_USAGE = 2;

int RunBuild(const CliArguments& cli, std::ostream& out, std::ostream& err);
int RunInfo(const CliArguments& cli, std::ostream& out, std::ostream& err);
int RunRender(const CliArguments& cli, std::ostream& out, std::ostream& err);
int RunDecode(const CliArguments& cli, std::ostream& out, std::ostream& err);

// Parses the arguments (those after the program's name) and runs the command.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
