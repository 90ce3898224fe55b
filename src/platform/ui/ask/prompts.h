// ask/: what asks the user (the prompts, dialogs from templates, menus, file dialogs, the
// message box), apart from the window core because it uses windows and the core uses none of it.
//
// Everything that asks the user: file dialogs, popup menus and message boxes. The layer
// asks through one Prompts object: Qt's dialogs in the program, a script in the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/window/wnd.h"

struct FileRequest {
    bool bOpen = true;
    std::string sDefExt;
    std::string sFileName;  // the name proposed, may be empty
    DWORD dwFlags = 0;
    std::string sFilter;  // as the caller wrote it: "Label (*.x)|*.x||"
    const CWnd* pOwner = nullptr;
};

struct MenuEntry {
    std::string sText;
    UINT nID = 0;
    bool bGrayed = false;
    bool bSeparator = false;
    std::vector<MenuEntry> popup;  // not empty for a popup entry
};

struct MenuRequest {
    std::vector<MenuEntry> entries;
    POINT pt{};  // the menu's top-left corner, screen coordinates
    const CWnd* pOwner = nullptr;
    // The buttons that choose an entry: the left one alone (TPM_LEFTBUTTON), or the right one
    // too (TPM_RIGHTBUTTON). A release of another button chooses nothing; the menu stays open.
    UINT nButtons = TPM_LEFTBUTTON;
};

// A press of the left button outside a menu, which dismissed it: where (screen coordinates)
// and when (milliseconds, as the window system stamps its input). The press reaches no window.
struct MenuDismissal {
    POINT pt{};
    unsigned long nTime = 0;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // The path chosen or typed, before the default extension is added; nullopt on cancel.
    virtual std::optional<std::string> AskFile(const FileRequest& request) = 0;
    // The command chosen from an enabled entry, or 0 when the menu is dismissed.
    virtual UINT TrackMenu(const MenuRequest& request) = 0;
    // The left press that dismissed the last menu, if one did.
    virtual std::optional<MenuDismissal> LastMenuDismissal() const = 0;
    // IDYES or IDNO for MB_YESNO, IDOK for MB_OK.
    virtual int AskMessage(const CWnd* pOwner, const std::string& sText, const char* pCaption,
                           UINT nType) = 0;
};

// The prompts in use: the Qt ones unless a caller installed others.
Prompts& AfxGetPrompts();
// Installs prompts (not owned; null restores the Qt ones) and returns the previous ones.
Prompts* AfxSetPrompts(Prompts* pPrompts);

// The filter's pairs of label and pattern.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& sFilter);
