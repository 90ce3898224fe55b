// window/: the window core (CWnd, message delivery, the layer's state, the widgets, the frame and
// the system menu), apart so that asking the user and painting sit above it and the display
// route below it.
//
// Windows and their message tables.
//
// A CWnd is attached to at most one window (m_hWnd, null when none). The layer turns what the
// window system reports into messages and hands each to the attached object's WindowProc:
// the message table of the most derived class is searched first, then its bases', and a
// message that no table holds goes to the window's default processing (DefWindowProc).
// Mouse messages carry client coordinates, negative left of and above the client area.
#pragma once

#include <cstddef>

#include "platform/gdi/region.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window/cstring.h"

class CWnd;

enum class AfxSig { end, vv, lwl, vwp, wp };
union AfxPmsg {
    void (CWnd::*vv)();
    LRESULT (CWnd::*lwl)(WPARAM, LPARAM);
    void (CWnd::*vwp)(UINT, CPoint);
    UINT (CWnd::*wp)(CPoint);
};
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;  // WM_COMMAND: the notification code
    UINT nID;    // WM_COMMAND: the control or command id
    AfxSig nSig;
    AfxPmsg pfn;
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass = theClass;                     \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                         \
    {                                                                                             \
        0, 0, 0, AfxSig::end, {}                                                                  \
    }                                                                                             \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

#define AFX_VV(fn)                                          \
    AfxPmsg {                                               \
        .vv = static_cast<void (CWnd::*)()>(&ThisClass::fn) \
    }
#define AFX_VWP(fn)                                                      \
    AfxPmsg {                                                            \
        .vwp = static_cast<void (CWnd::*)(UINT, CPoint)>(&ThisClass::fn) \
    }
#define ON_MESSAGE(message, fn)  \
    {message, 0, 0, AfxSig::lwl, \
     AfxPmsg{.lwl = static_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(&ThisClass::fn)}},
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, id, AfxSig::vv, AFX_VV(fn)},
#define ON_BN_CLICKED(id, fn) {WM_COMMAND, BN_CLICKED, id, AfxSig::vv, AFX_VV(fn)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, AfxSig::vv, AFX_VV(OnPaint)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, AfxSig::vv, AFX_VV(OnDestroy)},
#define ON_WM_LBUTTONDOWN() {WM_LBUTTONDOWN, 0, 0, AfxSig::vwp, AFX_VWP(OnLButtonDown)},
#define ON_WM_LBUTTONUP() {WM_LBUTTONUP, 0, 0, AfxSig::vwp, AFX_VWP(OnLButtonUp)},
#define ON_WM_RBUTTONDOWN() {WM_RBUTTONDOWN, 0, 0, AfxSig::vwp, AFX_VWP(OnRButtonDown)},
#define ON_WM_MOUSEMOVE() {WM_MOUSEMOVE, 0, 0, AfxSig::vwp, AFX_VWP(OnMouseMove)},
#define ON_WM_NCHITTEST()            \
    {WM_NCHITTEST, 0, 0, AfxSig::wp, \
     AfxPmsg{.wp = static_cast<UINT (CWnd::*)(CPoint)>(&ThisClass::OnNcHitTest)}},

class CWnd {
public:
    CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // Destroys the window if it still exists.
    virtual ~CWnd();

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object attached to a window: the subclassing object, or a plain CWnd the layer keeps.
    static CWnd* FromHandle(HWND hWnd);

    // Makes a window of a class registered with AfxRegisterWndClass. Only WS_POPUP windows
    // owned by another window are made this way. CW_USEDEFAULT for a popup means 0.
    BOOL CreateEx(DWORD dwExStyle, const char* lpszClassName, const char* lpszWindowName,
                  DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                  UINT nIDorHMenu, void* lpParam = nullptr);
    virtual BOOL DestroyWindow();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queues the message; the window handles it once the event loop runs again. FALSE when
    // there is no window.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing of the message being handled.
    LRESULT Default();

    // Takes over a control of pParent: its messages reach this object's table first.
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    CWnd* GetDlgItem(int nID) const;
    // The owner of a popup, the parent of a child; null for a top-level window without owner.
    CWnd* GetParent() const;

    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    // Outer rectangle in screen coordinates; right and bottom exclusive.
    void GetWindowRect(RECT* lpRect) const;
    // Client rectangle, origin (0, 0).
    void GetClientRect(RECT* lpRect) const;
    void InvalidateRect(const RECT* lpRect, BOOL bErase = TRUE);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowText(const char* lpszString);
    void GetWindowText(CString& rString) const;

    // The window takes hRgn (null: no region) and is redrawn if bRedraw. The region's
    // coordinates are the window's; the window owns it from now on.
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw);
    // Copies the window's region into hRgn; ERROR (0) when the window has no region.
    int GetWindowRgn(const HRGN& hRgn) const;

    CWnd* SetCapture();
    static CWnd* GetCapture();
    // From a left press on a top-level window: TRUE when the display system moves the window
    // with the pointer from now on, so that the program makes no move of its own; FALSE when
    // the program is to move it (always on X11).
    BOOL StartSystemMove();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // Searches the tables; true when an entry handled the message.
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    friend struct WndImpl;
    friend class CDialog;
};

BOOL ReleaseCapture();
// Negative while the key (VK_LBUTTON, VK_RBUTTON) is down, as of the input being handled.
SHORT GetKeyState(int nVirtKey);
BOOL GetCursorPos(POINT* lpPoint);

// A window class: the cursor shown over the window, whether the background is erased.
// Returns the class name; the same attributes give the same name.
const char* AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr,
                                const void* hbrBackground = nullptr, HICON hIcon = nullptr);
