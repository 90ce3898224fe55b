// The command line of maskora-cli: which command to run and with what.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/types.h"

// The largest picture a PNG output may have: each side at most 32767 pixels (the window
// system's limit, and the bitmap reader's) and at most 2^28 pixels in all.
inline constexpr LONG MAX_OUTPUT_SIDE = 32767;
inline constexpr long long MAX_OUTPUT_PIXELS = 1LL << 28;

enum class CliCommand { Help, Version, Build, Info, Render, Decode };

// What one invocation asks for. Only the fields of m_command's options are meaningful; the
// m_bHas... flags say which options were given.
struct CliArguments {
    CliCommand m_command = CliCommand::Help;
    std::string m_sInput;
    std::string m_sOutput;
    std::string m_sPreview;
    bool m_bHasKey = false;
    COLORREF m_crKey = 0;
    bool m_bHasKeyAt = false;
    POINT m_ptKeyAt{};
    bool m_bHasSize = false;
    LONG m_nWidth = 0;
    LONG m_nHeight = 0;
};

// Parses the arguments after the program's name. On a usage error returns false with a
// one-line reason in sError (without the program's name).
bool ParseArguments(const std::vector<std::string>& args, CliArguments& cli, std::string& sError);

// The text of --help.
std::string HelpText();

// "0x" and six upper-case hexadecimal digits, as the colour swatch writes a colour.
std::string FormatColor(COLORREF cr);
