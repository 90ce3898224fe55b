/*
 * Copies menu resources into an owned tree, lets callers change its entries' state, and shows it
 * by describing it to the prompts, which return the chosen command. TrackPopupMenu hands that
 * command back or sends it to the window as WM_COMMAND. The system menu is built by hand and takes
 * the same path, but sends its command as WM_SYSCOMMAND and then looks at how the menu was
 * dismissed.
 */
#include "platform/ui/ask/menu.h"

#include <memory>
#include <optional>
#include <utility>

#include "platform/ui/ask/prompts.h"
#include "platform/ui/resources/resource_types.h"
#include "platform/ui/window/dispatch.h"
#include "platform/ui/window/qt_access.h"
#include "platform/ui/window/system_menu.h"
#include "platform/ui/window/wnd_impl.h"

namespace {

// Recurses into popups, so the result shares no entries with the template and may be changed
// freely.
std::unique_ptr<Menu> BuildMenu(const MenuItemTemplate* pItems, std::size_t n) {
    auto pMenu = std::make_unique<Menu>();
    for (std::size_t i = 0; i < n; ++i) {
        MenuItem item;
        item.nFlags = pItems[i].nFlags;
        item.nID = pItems[i].nID;
        item.sText = pItems[i].pszText ? pItems[i].pszText : "";
        if (pItems[i].nFlags & MF_POPUP) {
            item.pPopup = BuildMenu(pItems[i].pPopup, pItems[i].nPopupItems);
        }
        pMenu->items.push_back(std::move(item));
    }
    return pMenu;
}

// Makes a plain copy for the prompts, so they never hold pointers into the menu. An entry whose
// popup is empty arrives there as an ordinary entry, because only a non-empty list marks a popup.
std::vector<MenuEntry> Describe(const Menu& menu) {
    std::vector<MenuEntry> entries;
    for (const MenuItem& item : menu.items) {
        MenuEntry e;
        e.sText = item.sText;
        e.nID = item.nID;
        e.bGrayed = (item.nFlags & (MF_GRAYED | MF_DISABLED)) != 0;
        e.bSeparator = (item.nFlags & MF_SEPARATOR) != 0;
        if (item.pPopup) {
            e.popup = Describe(*item.pPopup);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

HMENU LoadMenu(HINSTANCE hInstance, UINT nID) {
    const MenuTemplate* t = FindMenuTemplate(hInstance, nID);
    if (t == nullptr) {
        return nullptr;
    }
    return HMENU(BuildMenu(t->pItems, t->nItems));
}

Menu* GetSubMenu(Menu* pMenu, int nPos) {
    if (pMenu == nullptr || nPos < 0 || std::size_t(nPos) >= pMenu->items.size()) {
        return nullptr;
    }
    return pMenu->items[std::size_t(nPos)].pPopup.get();
}

Menu* GetSubMenu(const HMENU& hMenu, int nPos) {
    return GetSubMenu(hMenu.get(), nPos);
}

UINT EnableMenuItem(Menu* pMenu, UINT nIDEnableItem, UINT nEnable) {
    if (pMenu == nullptr) {
        return UINT(-1);
    }
    MenuItem* pItem = nullptr;
    if (nEnable & MF_BYPOSITION) {
        if (nIDEnableItem < pMenu->items.size()) {
            pItem = &pMenu->items[nIDEnableItem];
        }
    } else {
        for (MenuItem& item : pMenu->items) {
            // A popup's nID is not a command and is passed over. Only this menu's own entries are
            // searched, not those inside its popups, and among duplicates the last one wins.
            if (!(item.nFlags & MF_POPUP) && item.nID == nIDEnableItem) {
                pItem = &item;
            }
        }
    }
    if (pItem == nullptr) {
        return UINT(-1);
    }
    // Just the two disabling bits are read and replaced; the popup and separator flags survive.
    // Passing neither bit enables the entry.
    const UINT nOld = pItem->nFlags & (MF_GRAYED | MF_DISABLED);
    pItem->nFlags =
        (pItem->nFlags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return nOld;
}

UINT TrackPopupMenu(Menu* pMenu, UINT nFlags, int x, int y, int /*nReserved*/, CWnd* pWnd,
                    const RECT* /*prcRect*/) {
    if (pMenu == nullptr) {
        return 0;
    }
    MenuRequest request;
    request.entries = Describe(*pMenu);
    request.pt = POINT{x, y};
    request.pOwner = pWnd;
    request.nButtons = nFlags & TPM_RIGHTBUTTON;
    const UINT nCmd = AfxGetPrompts().TrackMenu(request);
    // TPM_RETURNCMD takes precedence: the caller gets the command and no message is sent, whatever
    // TPM_NONOTIFY says. Without it the result is only 1 or 0, for chosen or dismissed.
    if (nFlags & TPM_RETURNCMD) {
        return nCmd;
    }
    if (nCmd != 0 && !(nFlags & TPM_NONOTIFY) && pWnd) {
        pWnd->SendMessage(WM_COMMAND, nCmd, 0);
    }
    return nCmd != 0;
}

BOOL DestroyMenu(HMENU& hMenu) {
    if (!hMenu) {
        return FALSE;
    }
    // Assigning an empty handle frees the menu with its popups, so pointers from GetSubMenu are
    // invalid from here on.
    hMenu = HMENU();
    return TRUE;
}

void AfxTrackSystemMenu(HWND h) {
    HMENU hMenu(std::make_unique<Menu>());
    MenuItem item;
    item.nID = SC_CLOSE;
    item.sText = "&Close\tAlt+F4";
    hMenu.get()->items.push_back(std::move(item));
    const POINT o{h->rcWindow.left + AFX_CXFRAME, h->rcWindow.top + AFX_CXFRAME + AFX_CYCAPTION};
    // The command is asked for as a return value because it has to go out as WM_SYSCOMMAND, not as
    // the WM_COMMAND that TrackPopupMenu would send.
    const UINT nCmd = TrackPopupMenu(hMenu.get(), TPM_RETURNCMD | TPM_NONOTIFY, o.x, o.y, 0,
                                     CWnd::FromHandle(h), nullptr);
    DestroyMenu(hMenu);
    if (nCmd != 0) {
        AfxCallWndProc(h, WM_SYSCOMMAND, nCmd, 0);
        return;
    }
    // The menu holds the pointer: a press outside it dismisses it and reaches no window. When
    // that press is the second click of a double click on the icon, it is the double click.
    const std::optional<MenuDismissal> press = AfxGetPrompts().LastMenuDismissal();
    // Dismissal without a left press outside, for instance by Esc, leaves nothing to follow up.
    if (!press) {
        return;
    }
    const UINT nHit =
        UINT(AfxCallWndProc(h, WM_NCHITTEST, 0, MAKELPARAM(press->pt.x, press->pt.y)));
    // The press counts only when it hit the icon. It is passed on with its own position and time
    // stamp, not the present ones, so that the time spent in the menu does not distort the double
    // click test.
    if (nHit == HTSYSMENU &&
        AfxNonClientLeftPress(h, nHit, press->pt, press->nTime) == WM_NCLBUTTONDBLCLK) {
        AfxCallWndProc(h, WM_NCLBUTTONDBLCLK, nHit, MAKELPARAM(press->pt.x, press->pt.y));
    }
}
