// The window program's command line, and the files it names: a picture opens as Load Bitmap
// opens a chosen one, and a region file after it is applied as Load Region applies one.
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "app/command_line.h"
#include "platform/gdi/message_box.h"
#include "res/resource.h"
#include "support/pixel_oracle.h"
#include "support/region_record.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;

// One row of the parsing table. A row with a non-empty sError expects refusal, and then only the
// reason is compared, so its action and paths are mere fillers. pName becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct ParseCase {
    const char* pName;
    std::vector<std::string> args;
    StartAction action;
    std::string sBitmap;  // the full path expected; "" when none
    std::string sRegion;
    std::string sError;  // "" when the arguments are accepted
};

// Joins without normalising, so the names passed in must already be plain. The table calls this
// when the tests are registered, before a test body runs, so the current folder must still be the
// same when ParseCommandLine is called.
std::string InCurrentFolder(const std::string& sName) {
    return (fs::current_path() / sName).string();
}

class ParsingCommandLines : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsingCommandLines, GiveTheStartOrOneLineOfReason) {
    const ParseCase& c = GetParam();
    CommandLine cmd;
    // A stale name planted on purpose: rows that expect no picture, such as Nothing and Help, pass
    // only if parsing replaces or clears it.
    cmd.m_sBitmapFile = "left over";
    std::string sError;
    const bool bOk = ParseCommandLine(c.args, cmd, sError);
    EXPECT_EQ(bOk, c.sError.empty());
    // After a refusal the contents of cmd are left unchecked, so callers get no promise about them
    // from this test.
    if (!bOk) {
        EXPECT_EQ(sError, c.sError);
        return;
    }
    EXPECT_EQ(cmd.m_action, c.action);
    EXPECT_EQ(cmd.m_sBitmapFile, c.sBitmap);
    EXPECT_EQ(cmd.m_sRegionFile, c.sRegion);
}

// The rows pin how arguments are judged. Paths come out absolute and normalised by text alone: in
// "/p/./a/../logo.bmp" the dot drops out and "a/.." cancels, which leaves "/p/logo.bmp", though no
// such folders need exist. Order matters for errors: "-x" before "--help" is refused, while
// "--help" after a picture wins and the picture's name is dropped. After "--" even "--help" is a
// file name. With three files the message names the third, the first one too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsingCommandLines,
    ::testing::Values(
        ParseCase{"Nothing", {}, StartAction::Run, "", "", ""},
        ParseCase{"Picture", {"/p/logo.bmp"}, StartAction::Run, "/p/logo.bmp", "", ""},
        ParseCase{"PictureAndRegion",
                  {"/p/./a/../logo.bmp", "/r//shape.rgn"},
                  StartAction::Run,
                  "/p/logo.bmp",
                  "/r/shape.rgn",
                  ""},
        ParseCase{"RelativeNamesFromTheCurrentFolder",
                  {"logo.bmp", "shape.rgn"},
                  StartAction::Run,
                  InCurrentFolder("logo.bmp"),
                  InCurrentFolder("shape.rgn"),
                  ""},
        ParseCase{"DashNamesAfterTheEndOfOptions",
                  {"--", "-logo.bmp", "--help"},
                  StartAction::Run,
                  InCurrentFolder("-logo.bmp"),
                  InCurrentFolder("--help"),
                  ""},
        ParseCase{"Help", {"--help"}, StartAction::Help, "", "", ""},
        ParseCase{"ShortHelp", {"-h"}, StartAction::Help, "", "", ""},
        ParseCase{"HelpAfterAFile", {"/p/logo.bmp", "--help"}, StartAction::Help, "", "", ""},
        ParseCase{"Version", {"--version"}, StartAction::Version, "", "", ""},
        ParseCase{"UnknownOption",
                  {"--bogus"},
                  StartAction::Run,
                  "",
                  "",
                  "unknown option '--bogus' (try --help)"},
        ParseCase{"UnknownOptionBeforeHelp",
                  {"-x", "--help"},
                  StartAction::Run,
                  "",
                  "",
                  "unknown option '-x' (try --help)"},
        ParseCase{"QtsOwnOptionsAreNotTaken",
                  {"-platform", "offscreen"},
                  StartAction::Run,
                  "",
                  "",
                  "unknown option '-platform' (try --help)"},
        ParseCase{"ThreeFiles",
                  {"a.bmp", "b.rgn", "c"},
                  StartAction::Run,
                  "",
                  "",
                  "unexpected argument 'c' (try --help)"},
        ParseCase{"EmptyName", {""}, StartAction::Run, "", "", "an empty file name (try --help)"}),
    [](const auto& info) { return std::string(info.param.pName); });

TEST(CommandLineTexts, HelpNamesTheFormsAndTheOptionsAndVersionTheBuild) {
    const std::string sHelp = CommandLineHelp();
    for (const char* pWord : {"maskora [PICTURE [REGION.rgn]]", "--help", "-h", "--version",
                              "Load Bitmap", "Load Region", "Exit status"}) {
        EXPECT_NE(sHelp.find(pWord), std::string::npos) << "no " << pWord;
    }
    // The whole text is compared, final newline included. MASKORA_VERSION has to be a string that
    // the test build defines with the same value as the program code.
    EXPECT_EQ(CommandLineVersion(), std::string("maskora ") + MASKORA_VERSION + "\n");
}

// Three colours, each pixel of a 3 x 2 picture distinct from its neighbours.
const Picture kLogo = {
    {RGB(0x56, 0x34, 0x12), RGB(255, 0, 0), RGB(0, 255, 0)},
    {RGB(0, 0, 255), RGB(1, 2, 3), RGB(0xFE, 0xDC, 0xBA)},
};

}  // namespace

// A dialog started with files named, in place of the fixture's.
class StartFiles : public DialogTest {
protected:
    // Makes the dialog as the program does (the names set before it is created), then lets
    // the event loop run, as DoModal's would.
    void Start(const std::string& sBitmap, const std::string& sRegion = "") {
        // The fixture has already created a dialog. Its window goes first, because the assignment
        // below constructs the new dialog before it deletes the old one.
        m_pDlg->DestroyWindow();
        m_pDlg = std::make_unique<CMaskoraDlg>();
        m_pDlg->m_sStartBitmap = sBitmap;
        m_pDlg->m_sStartRegion = sRegion;
        ASSERT_TRUE(m_pDlg->Create());
        // Handles the events now pending and then returns, where DoModal would keep running, so
        // the checks after Start see the effect of work that Create left queued.
        QCoreApplication::processEvents();
    }

    std::string WriteRegion(const std::string& sName, const RectList& rects) {
        const std::vector<unsigned char> bytes = MakeRecord(rects);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is handed to the dialog.
        std::ofstream(m_dir / sName, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return Path(sName);
    }

    // Save Region and Clear Region share one flag because both need a region to act on. Load
    // Region needs only an image window, and Load Bitmap is expected on in every state.
    void ExpectButtons(bool bLoadRegion, bool bRegionShown) {
        EXPECT_TRUE(Enabled(IDC_LOADBITMAP));
        EXPECT_EQ(Enabled(IDC_LOADREGION), bLoadRegion);
        EXPECT_EQ(Enabled(IDC_SAVEREGION), bRegionShown);
        EXPECT_EQ(Enabled(IDC_CLEARREGION), bRegionShown);
    }
};

TEST_F(StartFiles, NoNameOpensNothing) {
    // The region name defaults to empty as well, and an empty name stands for no file.
    Start("");
    EXPECT_EQ(m_pDlg->m_pView, nullptr);
    ExpectButtons(false, false);
    EXPECT_TRUE(m_prompts.fileRequests.empty());
    EXPECT_TRUE(m_prompts.messages.empty());
    EXPECT_EQ(Caption(), "Maskora");
}

TEST_F(StartFiles, APictureOpensDockedAtItsSizeWithItsTitle) {
    Start(WritePicture("logo.bmp", kLogo));
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    const CRect dlg = DialogRect(), view = ViewRect();
    EXPECT_EQ(view, CRect(dlg.right, dlg.top, dlg.right + 3, dlg.top + 2));
    EXPECT_TRUE(ViewWidget()->isVisible());
    EXPECT_EQ(m_pDlg->m_sTitle.str(), "logo");
    ExpectButtons(true, false);
    EXPECT_TRUE(m_prompts.fileRequests.empty()) << "no file dialog for a named file";
    EXPECT_TRUE(m_prompts.messages.empty());
    // GetWindowRgn copies into a region that the caller has made and still owns, hence the empty
    // one here and the DeleteObject after it. ERROR means that the window has no region set.
    HRGN hrgn = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(m_pDlg->m_pView->GetWindowRgn(hrgn), ERROR) << "the whole picture shows";
    DeleteObject(hrgn);
    const QImage shot = ViewWidget()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const COLORREF c = At(kLogo, x, y);
            // COLORREF keeps red in the low byte and QRgb keeps it in the third, so the bytes are
            // swapped before comparing: RGB(0x56, 0x34, 0x12) is 0x00123456 and must be seen as
            // 0x563412. The mask drops the alpha byte of the grabbed pixel.
            EXPECT_EQ(shot.pixel(x, y) & 0xFFFFFF,
                      (QRgb(GetRValue(c)) << 16) | (QRgb(GetGValue(c)) << 8) | GetBValue(c))
                << x << "," << y;
        }
    }

    // Save Region later proposes the picture's title, as after Load Bitmap.
    m_pDlg->SetRegion(CreateRectRgn(0, 0, 1, 1));
    // Queued before the click, since the dialog is answered during it. No value means cancelled,
    // so only the proposed name is tested. The region set just before is what turns Save Region
    // on.
    m_prompts.fileAnswers.push_back(std::nullopt);
    ClickButton(IDC_SAVEREGION);
    ASSERT_EQ(m_prompts.fileRequests.size(), 1u);
    EXPECT_EQ(m_prompts.fileRequests[0].sFileName, "logo");
}

TEST_F(StartFiles, ARegionFileAfterThePictureIsApplied) {
    // Rectangles beyond the picture stay, as Load Region keeps them.
    const RectList rects = {{0, 0, 2, 1}, {2, 1, 3, 2}, {5, 5, 9, 6}};
    Start(WritePicture("logo.bmp", kLogo), WriteRegion("shape.rgn", rects));
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    EXPECT_EQ(ViewRect().Width(), 3);
    EXPECT_EQ(ViewRect().Height(), 2);
    HRGN hrgn = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(m_pDlg->m_pView->GetWindowRgn(hrgn), ERROR);
    // The third rectangle starts at column 5 of a picture 3 wide, so a region clipped to the
    // picture would fail here.
    EXPECT_TRUE(RegionIs(hrgn, rects));
    DeleteObject(hrgn);
    ExpectButtons(true, true);
    EXPECT_EQ(m_pDlg->m_sTitle.str(), "logo");
    EXPECT_TRUE(m_prompts.fileRequests.empty());
}

TEST_F(StartFiles, APictureThatCannotBeOpenedAsksOnceTheDialogShowsAndTheProgramRunsOn) {
    const std::string sMissing = Path("gone.bmp");
    bool bShownWhenAsked = false;
    // Runs inside Start, at the moment the question is asked, because afterwards the dialog is
    // visible either way. The lambda holds a reference to a local, so it is removed once Start
    // returns.
    m_prompts.onMessage = [&](const std::string&) {
        bShownWhenAsked = DialogWidget() != nullptr && DialogWidget()->isVisible();
    };
    // Yes lets the program go on; No would end the whole test process with status 3.
    m_prompts.messageAnswers.push_back(IDYES);
    Start(sMissing, WriteRegion("shape.rgn", {{0, 0, 2, 2}}));
    m_prompts.onMessage = nullptr;
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(
        m_prompts.messages[0].sText,
        "DDB:CreateFromFile() ERROR: pFile == NULL\n\nsBMPFile == " + sMissing + "\n\nContinue?");
    EXPECT_EQ(m_prompts.messages[0].sCaption, "(null)");
    EXPECT_EQ(m_prompts.messages[0].nType, MB_YESNO);
    EXPECT_TRUE(bShownWhenAsked) << "the question came before the dialog showed";
    // As after Load Bitmap: an image window of no size, Load Region on; the dialog runs on and
    // the region file is applied to that window.
    EXPECT_EQ(m_pDlg->GetEndResult(), -1);
    ASSERT_NE(m_pDlg->m_pView, nullptr);
    EXPECT_EQ(ViewRect().Width(), 0);
    EXPECT_EQ(ViewRect().Height(), 0);
    EXPECT_EQ(m_pDlg->m_sTitle.str(), "gone");
    // The buttons follow the region, not the window's size: both region buttons are on although
    // the window is 0 by 0.
    ExpectButtons(true, true);
}
