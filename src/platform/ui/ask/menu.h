// Popup menus loaded from the resources.
//
// A menu is a list of entries; an entry is a command, a separator or a popup holding another
// menu. HMENU owns a loaded menu with its popups; GetSubMenu gives a popup, owned by it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/window/wnd.h"

struct Menu;

struct MenuItem {
    UINT nFlags = 0;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED
    UINT nID = 0;
    std::string sText;
    std::unique_ptr<Menu> pPopup;
};

struct Menu {
    std::vector<MenuItem> items;
};

class HMENU {
public:
    HMENU() noexcept = default;
    HMENU(std::nullptr_t) noexcept {}
    explicit HMENU(std::unique_ptr<Menu> pMenu) noexcept : m_pMenu(std::move(pMenu)) {}
    explicit operator bool() const noexcept { return m_pMenu != nullptr; }
    Menu* get() const noexcept { return m_pMenu.get(); }

private:
    std::unique_ptr<Menu> m_pMenu;
};

// A new copy of the menu resource; null when there is none.
HMENU LoadMenu(HINSTANCE hInstance, UINT nID);
// The popup at a position, or null.
Menu* GetSubMenu(const HMENU& hMenu, int nPos);
Menu* GetSubMenu(Menu* pMenu, int nPos);
// With MF_BYPOSITION the entry at position nIDEnableItem, else the entry with that command.
// Returns the previous state (MF_ENABLED or MF_GRAYED), or (UINT)-1 when there is no entry.
UINT EnableMenuItem(Menu* pMenu, UINT nIDEnableItem, UINT nEnable);
// Shows the popup with its top-left corner at (x, y) and waits. Entries are chosen with the
// left button and the keyboard, with the right button too only with TPM_RIGHTBUTTON. With
// TPM_RETURNCMD returns the chosen command or 0 when dismissed; no command message is sent
// with TPM_NONOTIFY.
UINT TrackPopupMenu(Menu* pMenu, UINT nFlags, int x, int y, int nReserved, CWnd* pWnd,
                    const RECT* prcRect);
BOOL DestroyMenu(HMENU& hMenu);

// The system menu of a captioned window (see window/system_menu.h): one entry, Close, below the
// caption's left end; the layer's start installs it as the core's system menu.
void AfxTrackSystemMenu(HWND hWnd);
