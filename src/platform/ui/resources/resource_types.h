// resources/: the program's resources as data, their pictures and the fonts, apart and below
// the window core, which draws its frames, icons and cursors from them.
//
// The shapes of a program's resources: dialog templates, menus, icons and cursors as plain
// data. A program describes its resources in a ResourceTable and hands it to AfxWinMain.
#pragma once

#include <cstddef>

#include "platform/ui/ui_types.h"

// One control of a dialog template. Rectangles are in dialog units.
struct DialogItemTemplate {
    DWORD dwHelpId;
    DWORD dwExStyle;
    DWORD dwStyle;
    short x, y, cx, cy;
    DWORD id;
    const char* pszClass;  // "button" or "static"
    const char* pszText;
};

// An extended dialog template; the controls stand in template order, which is the tab order.
struct DialogTemplate {
    DWORD dwHelpId;
    DWORD dwExStyle;
    DWORD dwStyle;
    short x, y, cx, cy;
    const char* pszCaption;
    WORD wPointSize;
    WORD wWeight;
    BYTE bItalic;
    BYTE bCharSet;
    const char* pszFont;
    const DialogItemTemplate* pItems;
    std::size_t nItems;
};

// A menu entry: a command, a separator (MF_SEPARATOR) or a popup (MF_POPUP, pPopup set).
struct MenuItemTemplate {
    UINT nFlags;
    UINT nID;
    const char* pszText;
    const MenuItemTemplate* pPopup;
    std::size_t nPopupItems;
};

struct MenuTemplate {
    const MenuItemTemplate* pItems;
    std::size_t nItems;
};

// A picture drawn as text, one string per row: '#' black, '.' white, ' ' transparent and
// '~' inverting the screen (cursors only).
struct PixelArt {
    int nWidth;
    int nHeight;
    const char* const* ppRows;
};

struct IconResource {
    PixelArt large;  // 32 x 32
    PixelArt small;  // 16 x 16
};

struct CursorResource {
    PixelArt art;
    POINT ptHotSpot;
};

template <class T>
struct ResourceEntry {
    UINT nID;
    const T* pResource;
};

struct ResourceTable {
    const ResourceEntry<DialogTemplate>* pDialogs;
    std::size_t nDialogs;
    const ResourceEntry<MenuTemplate>* pMenus;
    std::size_t nMenus;
    const ResourceEntry<IconResource>* pIcons;
    std::size_t nIcons;
    const ResourceEntry<CursorResource>* pCursors;
    std::size_t nCursors;
};

// Null when the module holds no resource of that number.
const DialogTemplate* FindDialogTemplate(HINSTANCE hInstance, UINT nID);
const MenuTemplate* FindMenuTemplate(HINSTANCE hInstance, UINT nID);
HICON LoadIcon(HINSTANCE hInstance, UINT nID);
HCURSOR LoadCursor(HINSTANCE hInstance, UINT nID);
