// Values and small types of the window layer: message numbers, styles, flags, points and
// rectangles. No Qt here, so the program's own headers stay free of it.
#pragma once

#include <cstdint>

#include "platform/gdi/types.h"

// A window: the window core's record of it, opaque to everything else.
struct WndImpl;
using HWND = WndImpl*;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using SHORT = std::int16_t;

constexpr WORD LOWORD(std::uintptr_t v) {
    return WORD(v & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t v) {
    return WORD((v >> 16) & 0xFFFF);
}
// The high half is widened before the shift, so nothing is lost: MAKEWPARAM(5, 1) is 0x10005,
// which LOWORD and HIWORD split into 5 and 1 again.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return WPARAM(lo) | (WPARAM(hi) << 16);
}
// A point packed as two signed 16-bit halves, as mouse messages carry it.
constexpr LPARAM MAKELPARAM(int x, int y) {
    // Each half passes through uint16_t first, or the sign bits of a negative x would overwrite y:
    // x = -1, y = 2 gives 0x0002FFFF. Coordinates outside -32768 to 32767 wrap around.
    return LPARAM(std::uint32_t(std::uint16_t(x)) | (std::uint32_t(std::uint16_t(y)) << 16));
}
// The step through int16_t brings the sign back: a low half of 0xFFFF is -1 here, where LOWORD
// would give 65535. Points left of or above the origin depend on this.
constexpr int GET_X_LPARAM(LPARAM l) {
    return std::int16_t(std::uint16_t(l & 0xFFFF));
}
constexpr int GET_Y_LPARAM(LPARAM l) {
    return std::int16_t(std::uint16_t((l >> 16) & 0xFFFF));
}

// Messages. Private messages of a program start at WM_USER.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCHITTEST = 0x0084;
// Non-client mouse messages carry the hit-test code in wParam and screen coordinates in lParam.
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCRBUTTONUP = 0x00A5;
inline constexpr UINT WM_INITDIALOG = 0x0110;
// The low word of wParam is the command's number and the high word the notification code; a
// message table entry has to match both.
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
// Client mouse messages carry the buttons held in wParam and client coordinates in lParam.
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr WORD BN_CLICKED = 0;
// The default processing masks off the low four bits of a system command before comparing, so
// these values must keep them zero.
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_KEYMENU = 0xF100;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// Hit-test codes answered to WM_NCHITTEST.
inline constexpr UINT HTTRANSPARENT = UINT(-1);
// Also what AfxCallWndProc answers for a window without an object, since that is its plain 0; the
// mouse dispatch then sends such a window no mouse message.
inline constexpr UINT HTNOWHERE = 0;
inline constexpr UINT HTCLIENT = 1;
inline constexpr UINT HTCAPTION = 2;
inline constexpr UINT HTSYSMENU = 3;
inline constexpr UINT HTBORDER = 18;
inline constexpr UINT HTCLOSE = 20;

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
// Two bits, so a test for a caption has to compare the whole value; a non-zero result of & may
// mean only one of them.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD DS_SETFONT = 0x00000040;
inline constexpr DWORD DS_CENTER = 0x00000800;
inline constexpr DWORD BS_PUSHBUTTON = 0x00000000;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0x0000000C;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
// The lowest 32-bit integer, which no real position or size comes near.
inline constexpr int CW_USEDEFAULT = int(0x80000000);

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_NOSENDCHANGING = 0x0400;

inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;

// Drawing.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
// Flags of value zero name the default. They can be combined with others but not tested with &,
// which would give zero whether they were meant or not.
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;

// Menus.
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

// File dialog flags.
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

struct CPoint : POINT {
    CPoint() = default;
    CPoint(LONG nX, LONG nY) : POINT{nX, nY} {}
    // Unpacks the point of a mouse message with its signs. Explicit, so that a bare number does
    // not turn into a point unnoticed.
    explicit CPoint(LPARAM l) : POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)} {}
};

struct CRect : RECT {
    CRect() = default;
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    CRect(const RECT& rc) : RECT(rc) {}
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    bool PtInRect(POINT pt) const {
        // The left and top edges are inside, the right and bottom ones outside: CRect(0, 0, 10,
        // 10) holds (9, 9) but not (10, 9). Adjoining rectangles thus share no point, and an empty
        // or inverted one holds none.
        return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom;
    }
};

// Resources are numbered; MAKEINTRESOURCE keeps the number.
constexpr UINT MAKEINTRESOURCE(UINT nID) {
    return nID;
}

// A declaration is enough here, as the handles below are plain pointers to the resource data
// itself. They own nothing, and null stands for no resource.
struct ResourceTable;
// The module whose resources LoadIcon, LoadCursor, LoadMenu and dialog templates come from.
using HINSTANCE = const ResourceTable*;
struct IconResource;
struct CursorResource;
using HICON = const IconResource*;
using HCURSOR = const CursorResource*;
