/*
 * Parses the command line of the console program into a CliArguments, or into a one-line reason
 * why it cannot be used. The first argument picks a row of a command table, and that row decides
 * which options the rest of the line may hold. One pass then collects the input name and the
 * option values, checking each value as it comes. What is missing or conflicts is judged only
 * after the pass, because options and input may come in any order. Small parsers for counts,
 * colours and pairs do the strict text checks.
 */
#include "cli/arguments.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

// One command's name and the options it accepts. An option whose flag is false is reported as
// unknown for that command, so the code that handles the option's value needs no check of the
// command.
struct CommandInfo {
    const char* pName;
    CliCommand command;
    bool bOutput;   // -o and --output
    bool bKey;      // --key and --key-at
    bool bPreview;  // --preview
    bool bSize;     // --size
};

constexpr CommandInfo COMMANDS[] = {
    {"build", CliCommand::Build, true, true, true, false},
    {"info", CliCommand::Info, false, false, false, false},
    {"render", CliCommand::Render, true, false, false, true},
    {"decode", CliCommand::Decode, true, false, false, false},
};

// A whole non-negative decimal number that fits a LONG; nothing else.
std::optional<LONG> ParseCount(std::string_view s) {
    // from_chars would take a leading minus sign, so the first character must be a digit: "-5"
    // stops here.
    if (s.empty() || s.front() < '0' || s.front() > '9') {
        return std::nullopt;
    }
    LONG n = 0;
    auto [pEnd, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Both tests are needed: a number too large for LONG sets ec, while "12a" parses as 12 without
    // an error and shows only in pEnd stopping before the end.
    if (ec != std::errc() || pEnd != s.data() + s.size()) {
        return std::nullopt;
    }
    return n;
}

// "0x" followed by one to six hexadecimal digits: the swatch's 0xBBGGRR.
bool ParseKey(std::string_view s, COLORREF& cr) {
    // Three to eight characters are the prefix and one to six digits. The length is tested first,
    // so s[0] and s[1] exist when they are read.
    if (s.size() < 3 || s.size() > 8 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) {
        return false;
    }
    std::string_view digits = s.substr(2);
    // from_chars stops quietly at the first character it cannot use, so every digit is checked
    // beforehand; its result can then go untested.
    for (char c : digits) {
        bool bHex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!bHex) {
            return false;
        }
    }
    // Six hexadecimal digits reach 0xFFFFFF at most, which fits 32 bits. "0xFF" gives 255, the
    // same colour as "0x0000FF".
    std::uint32_t n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n, 16);
    cr = n;
    return true;
}

// Splits at the first separator and needs a whole count on both sides. In "1,2,3" the second part
// is "2,3", which ParseCount refuses. The results are written only when both parts are good, so a
// failure leaves a and b as they were.
bool ParsePair(std::string_view s, char cSep, LONG& a, LONG& b) {
    std::size_t nSep = s.find(cSep);
    if (nSep == std::string_view::npos) {
        return false;
    }
    std::optional<LONG> first = ParseCount(s.substr(0, nSep));
    std::optional<LONG> second = ParseCount(s.substr(nSep + 1));
    if (!first || !second) {
        return false;
    }
    a = *first;
    b = *second;
    return true;
}

// Whether two names reach the same file ("a.rgn" and "./a.rgn", or a link and its target).
bool SameFile(const std::string& sA, const std::string& sB) {
    // weakly_canonical resolves the part of a path that exists and keeps the rest, so output files
    // that are yet to be created can be compared too.
    std::error_code ecA;
    std::error_code ecB;
    std::filesystem::path a = std::filesystem::weakly_canonical(sA, ecA);
    std::filesystem::path b = std::filesystem::weakly_canonical(sB, ecB);
    // If either path cannot be resolved, only names spelled alike count as the same file.
    return ecA || ecB ? sA == sB : a == b;
}

}  // namespace

std::string FormatColor(COLORREF cr) {
    char text[16];
    // Pads to six digits, so 255 becomes "0x0000FF", a form that ParseKey reads back.
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(cr));
    return text;
}

// Fills cli while it reads, so after a false return cli may hold part of the line and only sError
// is of use. Each false return sets sError first.
bool ParseArguments(const std::vector<std::string>& args, CliArguments& cli, std::string& sError) {
    cli = CliArguments{};
    if (args.empty()) {
        sError = "no command given (try --help)";
        return false;
    }
    const std::string& sFirst = args[0];
    if (sFirst == "--help" || sFirst == "-h") {
        cli.m_command = CliCommand::Help;
        return true;
    }
    // Recognised only as the first argument; after a command, --version is an unknown option,
    // whereas --help works in both places.
    if (sFirst == "--version") {
        cli.m_command = CliCommand::Version;
        return true;
    }
    const CommandInfo* pInfo = nullptr;
    for (const CommandInfo& info : COMMANDS) {
        if (sFirst == info.pName) {
            pInfo = &info;
        }
    }
    if (pInfo == nullptr) {
        sError = "unknown command '" + sFirst + "' (try --help)";
        return false;
    }
    cli.m_command = pInfo->command;
    const std::string sCommand = pInfo->pName;

    bool bInputSeen = false;
    bool bOptionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string sArg = args[i];
        if (bOptionsEnded || sArg.empty() || sArg[0] != '-') {
            if (bInputSeen) {
                sError = sCommand + ": unexpected argument '" + sArg + "'";
                return false;
            }
            cli.m_sInput = sArg;
            bInputSeen = true;
            continue;
        }
        if (sArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        // Help drops whatever was collected so far, but an error earlier on the line is reported
        // first.
        if (sArg == "--help" || sArg == "-h") {
            cli = CliArguments{};
            cli.m_command = CliCommand::Help;
            return true;
        }
        // An option with its value either in the next argument or after '='.
        std::string sName = sArg;
        std::optional<std::string> value;
        // Only long options split at '=', so "-o=x" is looked up whole and is unknown. The split
        // is at the first '=': "--output=a=b.rgn" names the file "a=b.rgn". With "--output=" the
        // value is present but empty, so the next argument is not taken for it.
        if (std::size_t nEq = sArg.find('='); sArg.starts_with("--") && nEq != std::string::npos) {
            sName = sArg.substr(0, nEq);
            value = sArg.substr(nEq + 1);
        }
        // Comes before the value is fetched, so an unknown option at the end of the line is called
        // unknown and not short of a value.
        bool bKnown = (pInfo->bOutput && (sName == "-o" || sName == "--output")) ||
                      (pInfo->bKey && (sName == "--key" || sName == "--key-at")) ||
                      (pInfo->bPreview && sName == "--preview") ||
                      (pInfo->bSize && sName == "--size");
        if (!bKnown) {
            sError = sCommand + ": unknown option '" + sName + "' (try --help)";
            return false;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                sError = sCommand + ": " + sName + " needs a value";
                return false;
            }
            // Takes the next argument whatever it looks like, and the loop then skips it: in "-o
            // --help" the output file is named "--help".
            value = args[++i];
        }
        const std::string& sValue = *value;
        if (sName == "-o" || sName == "--output") {
            // A non-empty name doubles as the mark that the option was seen. This holds because an
            // empty value is refused just below.
            if (!cli.m_sOutput.empty()) {
                sError = sCommand + ": the output is given twice";
                return false;
            }
            if (sValue.empty()) {
                sError = sCommand + ": " + sName + " needs a file name";
                return false;
            }
            cli.m_sOutput = sValue;
        } else if (sName == "--preview") {
            if (!cli.m_sPreview.empty()) {
                sError = sCommand + ": --preview is given twice";
                return false;
            }
            if (sValue.empty()) {
                sError = sCommand + ": --preview needs a file name";
                return false;
            }
            cli.m_sPreview = sValue;
        } else if (sName == "--key" || sName == "--key-at") {
            // The two options share one place, so at most one of the two flags is ever set.
            if (cli.m_bHasKey || cli.m_bHasKeyAt) {
                sError = sCommand + ": give the key colour once, with --key or --key-at";
                return false;
            }
            if (sName == "--key") {
                if (!ParseKey(sValue, cli.m_crKey)) {
                    sError = sCommand + ": --key '" + sValue +
                             "' is not a colour 0xBBGGRR (0x and 1 to 6 hexadecimal digits)";
                    return false;
                }
                cli.m_bHasKey = true;
            } else {
                // ParseCount lets no sign through, so both coordinates are 0 or more. Whether the
                // point lies inside the picture cannot be told here, as no picture has been read.
                if (!ParsePair(sValue, ',', cli.m_ptKeyAt.x, cli.m_ptKeyAt.y)) {
                    sError = sCommand + ": --key-at '" + sValue +
                             "' is not a point X,Y of two whole numbers 0 or more";
                    return false;
                }
                cli.m_bHasKeyAt = true;
            }
        } else if (sName == "--size") {
            if (cli.m_bHasSize) {
                sError = sCommand + ": --size is given twice";
                return false;
            }
            LONG nWidth = 0;
            LONG nHeight = 0;
            if (!ParsePair(sValue, 'x', nWidth, nHeight)) {
                sError = sCommand + ": --size '" + sValue + "' is not a size WxH";
                return false;
            }
            // The side limits alone are not enough: by the limits in the message, 16384x16384 is
            // exactly 268435456 pixels and passes, while 32767x32767 has allowed sides but too
            // many pixels.
            if (nWidth < 1 || nHeight < 1 || nWidth > MAX_OUTPUT_SIDE ||
                nHeight > MAX_OUTPUT_SIDE ||
                static_cast<long long>(nWidth) * nHeight > MAX_OUTPUT_PIXELS) {
                sError = sCommand + ": --size '" + sValue +
                         "' is out of range (each side 1 to 32767 pixels, at most 268435456 "
                         "pixels in all)";
                return false;
            }
            cli.m_bHasSize = true;
            cli.m_nWidth = nWidth;
            cli.m_nHeight = nHeight;
        }
    }

    if (!bInputSeen) {
        sError = sCommand + (cli.m_command == CliCommand::Info     ? ": no region file given"
                             : cli.m_command == CliCommand::Render ? ": no region file given"
                                                                   : ": no picture file given");
        return false;
    }
    // info accepts no output option, so it must leave before the output is demanded.
    if (cli.m_command == CliCommand::Info) {
        return true;
    }
    if (cli.m_sOutput.empty()) {
        sError = sCommand + ": no output file given (-o FILE)";
        return false;
    }
    if (cli.m_command == CliCommand::Build) {
        if (!cli.m_bHasKey && !cli.m_bHasKeyAt) {
            sError = sCommand + ": no key colour given (--key 0xBBGGRR or --key-at X,Y)";
            return false;
        }
        // Written under one name, one of the two results would replace the other. Only build
        // accepts --preview, so the test belongs in this branch.
        if (!cli.m_sPreview.empty() && SameFile(cli.m_sPreview, cli.m_sOutput)) {
            sError = sCommand + ": the region and the preview cannot be the same file";
            return false;
        }
    }
    return true;
}

// The options and limits stand here as plain text, so a change to COMMANDS or to the MAX_OUTPUT
// constants must be repeated here, and a new limit in the --size message as well.
std::string HelpText() {
    return R"(Usage:
  maskora-cli build PICTURE (--key 0xBBGGRR | --key-at X,Y) -o OUT.rgn [--preview OUT.png]
  maskora-cli info REGION.rgn
  maskora-cli render REGION.rgn -o OUT.png [--size WxH]
  maskora-cli decode PICTURE -o OUT.png
  maskora-cli --help | --version

Commands:
  build    Key one colour out of a picture and save the region of every other pixel as a
           region data file. Prints one line: the key colour, the number of rectangles, the
           bounding box (left,top,right,bottom) and the build time in milliseconds.
  info     Print a region file's header fields (dwSize, iType, nCount, nRgnSize, rcBound),
           the number of pixels the region covers, its rectangles and its bounding box as
           read back.
  render   Draw a region as a PNG: white inside, transparent outside, over WxH pixels or,
           without --size, over its bounding box from (0,0).
  decode   Write the 32-bit picture of a picture file, as the window program shows it, as
           an opaque PNG.

Options:
  --key 0xBBGGRR    the key colour as the colour swatch writes it: blue, green, red
                    (pure red is 0x0000FF)
  --key-at X,Y      the colour of the pixel at column X, row Y counted from the top; a point
                    outside the picture is an error (exit status 1)
  -o, --output FILE the file to write
  --preview FILE    also write the picture as a PNG, transparent outside the region
  --size WxH        the size of the rendered picture
  -h, --help        show this text
  --version         show the version

Limits: a PNG (render, decode, preview) has at most 32767 pixels a side and 268435456
pixels in all; render refuses a region whose bounding box reaches beyond that unless --size
is given. Pictures are read as the window program reads them: BMP or PNG files (the same
limits); a PNG's pixels below half alpha show, and key, as one colour the picture does not
otherwise show (magenta unless the picture shows it), so --key-at on one keys them all out.

Exit status: 0 on success, 1 when a file cannot be read, used or written, 2 for wrong usage.
On failure nothing is written and existing files are left as they were.
)";
}
