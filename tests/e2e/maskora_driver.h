// Maskora driven as a user drives it: the real program on a display, its dialog found on screen,
// buttons pressed and file dialogs answered with xdotool, the picture clicked pixel by pixel.
// Shared by the end-to-end tests and the shape benchmark.
//
// Every step answers true or false; after a false, Error() says what was seen (and whether
// Maskora still runs). Windows are the program's own client windows; under a window manager
// that frames them, TopLevelOf gives the frame.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "e2e/x_client.h"

namespace e2e {

// The dialog's push buttons from top to bottom on screen (not their tab order).
enum class Button { LoadBitmap = 0, ClearRegion = 1, LoadRegion = 2, SaveRegion = 3 };

// Where the caption and the buttons stand, in pixels from the dialog window's top-left corner,
// as found on screen.
struct DialogLayout {
    int m_nButtonX = 0;
    int m_nButtonY[4] = {};
    int m_nCaptionX = 0;
    int m_nCaptionY = 0;
};

// Finds the layout on a screenshot of the dialog at dlg; none while the dialog is not drawn.
std::optional<DialogLayout> FindLayout(const Screenshot& shot, const Rect& dlg);

// Answers a file dialog of Qt's that holds the keyboard focus of the display: types the path
// over the proposed name and presses Enter until fnGone says the dialog has gone. Empty on
// success, else what went wrong.
std::string AnswerFileDialog(const std::string& sDisplay, const std::filesystem::path& file,
                             const std::function<bool()>& fnGone);

// Reads the region record of a .rgn file into *pSet (the picture's frame) and its rectangle
// count into *pCount; empty on success, else what is wrong with the file.
std::string ReadRegionFile(const std::filesystem::path& file, PixelSet* pSet, long long* pCount);
// The pixels of the picture whose colour is not key: the region a click on key leaves.
PixelSet PixelsNotOf(const Picture& pic, std::uint32_t key);

// Invariant: after a successful Start the dialog's window and layout are known; after a
// successful LoadBitmap the image window is known too.
class MaskoraDriver {
public:
    MaskoraDriver(XClient& x, std::filesystem::path dir) : m_x(x), m_dir(std::move(dir)) {}

    // Starts the program (argv[0], with its arguments) on the display that x is connected to,
    // its output in maskora.log of the folder, and waits for its dialog.
    bool Start(const std::string& sDisplay, const std::vector<std::string>& argv,
               const std::vector<std::string>& env);
    const std::string& Error() const { return m_sError; }
    // Whether Maskora still runs, and if not the end of its output.
    std::string AppState();
    Process& App() { return m_app; }

    // Polls like WaitUntil, but gives up at once when Maskora has ended.
    bool WaitWhileRunning(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                          std::chrono::milliseconds interval = std::chrono::milliseconds(20));

    xcb_window_t DialogWindow() const { return m_wndDlg; }
    xcb_window_t ViewWindow() const { return m_wndView; }
    Rect Dialog() { return m_x.Geometry(m_wndDlg).value_or(Rect{}); }
    Rect View() { return m_x.Geometry(m_wndView).value_or(Rect{}); }

    // The centre of a button, and a point on the caption clear of its icon and close box, in
    // root coordinates.
    std::pair<int, int> ButtonCentre(Button button);
    std::pair<int, int> CaptionPoint();

    bool MovePointer(int x, int y);
    // timeout: how long the click may wait for the X server.
    bool ClickButton(Button button, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Answers the file dialog that the last click opened: types the path over the proposed
    // name and presses Enter, as a user would, and waits for the dialog to go.
    bool ChooseFile(const std::filesystem::path& file);
    // Load Bitmap and the file; waits for the image window to take the picture's size.
    bool LoadBitmap(const std::filesystem::path& file, int w, int h,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for the image window to stand at the picture's size.
    bool WaitForImageWindow(int w, int h,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Points the eyedropper at an image pixel, coming from its neighbour so that the image
    // window sees a move onto it.
    bool PointAtImagePixel(int x, int y);
    bool ClickImagePixel(int x, int y);
    // Drags the dialog by its caption so that its top-left corner comes to (x, y), and waits
    // until it stands there.
    bool DragDialogTo(int x, int y);
    // Moves the pointer onto the desktop far from both windows, out of every screenshot.
    bool ParkPointer();
    // Waits until the caption reads "Time: N".
    bool WaitForTimeCaption(std::chrono::milliseconds timeout);

private:
    bool Fail(const std::string& sWhat);

    XClient& m_x;
    std::string m_sDisplay;
    std::filesystem::path m_dir;
    Process m_app;
    xcb_window_t m_wndDlg = 0;
    xcb_window_t m_wndView = 0;
    std::optional<DialogLayout> m_layout;
    std::string m_sError;
};

}  // namespace e2e
