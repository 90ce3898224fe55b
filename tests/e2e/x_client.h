// A small X client for the end-to-end tests: it asks the X server what is on screen (windows
// by title, their place in root coordinates, their SHAPE rectangles, the window under the
// pointer, the screen's pixels) and can put a window of its own on screen whose clicks it sees.
//
// Everything answers from the server itself, never from the program under test, so a test can
// check what a user would see and where a click would go.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

// Half-open rectangle in pixels: covers x <= px < x + w, y <= py < y + h.
struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

std::string ToString(const Rect& rc);
inline void PrintTo(const Rect& rc, std::ostream* pOut) {
    *pOut << ToString(rc);
}

// An image read from the screen: 0x00RRGGBB per pixel, rows top to bottom.
struct Screenshot {
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<std::uint32_t> m_pixels;
    std::uint32_t At(int x, int y) const { return m_pixels[std::size_t(y) * m_nWidth + x]; }
};

enum class ShapeKind { Bounding, Input };

// A pressed button seen by a window of ours, in root coordinates.
struct ButtonPress {
    int m_nButton = 0;
    int m_nRootX = 0;
    int m_nRootY = 0;
};

// One connection to one X display. Not copyable; the connection closes with the object.
class XClient {
public:
    XClient() = default;
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    ~XClient();

    // Connects to the display (":N"); false when the server does not answer or has no SHAPE.
    bool Connect(const std::string& sDisplay);
    bool IsConnected() const { return m_pConn != nullptr; }
    xcb_window_t Root() const { return m_wndRoot; }
    int ScreenWidth() const { return m_nScreenWidth; }
    int ScreenHeight() const { return m_nScreenHeight; }

    // Every window in the tree whose title (_NET_WM_NAME, else WM_NAME) is sTitle; with
    // bViewableOnly only those mapped with all their ancestors.
    std::vector<xcb_window_t> FindWindowsByTitle(const std::string& sTitle, bool bViewableOnly);
    // The mapped children of the root, bottom of the stack first.
    std::vector<xcb_window_t> ViewableTopLevels();
    std::string Title(xcb_window_t wnd);
    bool IsViewable(xcb_window_t wnd);
    // Menus, tooltips and completion lists are override-redirect; dialogs are not.
    bool IsOverrideRedirect(xcb_window_t wnd);
    // The window's outer rectangle (border excluded) in root coordinates.
    std::optional<Rect> Geometry(xcb_window_t wnd);

    // Whether the window has a shape of that kind of its own (not the default rectangle).
    bool IsShaped(xcb_window_t wnd, ShapeKind kind);
    // The shape's rectangles relative to the window's origin, as the server lists them. A
    // window with no shape of that kind answers its own rectangle. Empty optional on error.
    std::optional<std::vector<Rect>> ShapeRectangles(xcb_window_t wnd, ShapeKind kind);

    // The root's child under the pointer, as the server's pointer query finds it: it honours
    // every window's bounding and input shape. Also where the pointer is.
    xcb_window_t TopLevelUnderPointer(int* pX = nullptr, int* pY = nullptr);
    xcb_window_t InputFocus();
    // The child of the root that holds the window (the window itself when it is one, its
    // frame under a window manager that reparents); 0 for the root or on error.
    xcb_window_t TopLevelOf(xcb_window_t wnd);
    // The window that owns the selection, 0 when none does.
    xcb_window_t SelectionOwner(const char* pszSelection);
    // A request that the server answers after everything sent before it: false on error.
    bool RoundTrip();
    // The same, waiting at most the timeout: false when the server has not answered by then
    // (busy with a long request of another client; the late answer is dropped).
    bool RoundTripWithin(std::chrono::milliseconds timeout);
    xcb_connection_t* Connection() const { return m_pConn; }

    // The root window's pixels (a TrueColor screen of 16 or 32 bits per pixel), each channel
    // read back as 8 bits with round(v * 255 / (2^n - 1)). Empty for another screen.
    std::optional<Screenshot> GrabScreen();
    // The same for the part rc of the root, which must lie on the screen: a few pixels read
    // this way cost a round trip, not a copy of the whole screen.
    std::optional<Screenshot> GrabRect(const Rect& rc);
    // The screen's depth, and a colour (0x00RRGGBB) as the screen shows it: the top bits of
    // each channel that its visual keeps, read back as GrabScreen reads them.
    int Depth() const { return m_nDepth; }
    std::uint32_t AsShown(std::uint32_t rgb) const { return FromPixel(ToPixel(rgb)); }

    // Maps an override-redirect window covering rc, filled by the server with the pattern of
    // BackdropColour, and listening for button presses, at the bottom of the stack. Call before
    // the windows that must stand in front of it are mapped, or it covers them. With
    // bDesktopWindow the window is instead one the window manager manages, of the desktop type,
    // which it keeps below every other (for a compositor that draws override-redirect windows
    // above all others, as metacity's does). 0 on failure.
    xcb_window_t CreateBackdrop(const Rect& rc, bool bDesktopWindow = false);
    static std::uint32_t BackdropColour(int x, int y);
    // Gives one of our windows the keyboard focus, as a desktop does for a window clicked.
    bool SetFocus(xcb_window_t wnd);
    // The next button press on one of our windows within the timeout.
    std::optional<ButtonPress> WaitForButtonPress(std::chrono::milliseconds timeout);

    xcb_atom_t Atom(const char* pszName);

private:
    std::string Property(xcb_window_t wnd, xcb_atom_t atom, xcb_atom_t type);
    void Collect(xcb_window_t wnd, bool bViewableOnly, const std::string& sTitle,
                 std::vector<xcb_window_t>& found);

    // A colour as a pixel value of the screen's visual (each channel's top bits), and back.
    std::uint32_t ToPixel(std::uint32_t rgb) const;
    std::uint32_t FromPixel(std::uint32_t v) const;

    xcb_connection_t* m_pConn = nullptr;
    xcb_window_t m_wndRoot = 0;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    std::uint8_t m_nDepth = 0;
    int m_nBytesPerPixel = 0;       // 0: a screen GrabScreen cannot read
    std::uint32_t m_masks[3] = {};  // red, green, blue of the root visual
    xcb_atom_t m_hNetWmName = 0;
    xcb_atom_t m_hUtf8 = 0;
};

}  // namespace e2e
