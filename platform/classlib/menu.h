// Menus of the program's resources, their popups, and the soft-key bar.
#pragma once

#include <memory>
#include <vector>

#include "platform/windows/windows.h"

class CWnd;

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BYPOSITION = 0x0400;
// Where a popup lies against its point: left, centre or right; top,
// middle or bottom.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;

// A menu of the program's resources, or a popup of one. Objects made by
// GetSubMenu belong to their menu.
class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL LoadMenu(UINT nIDResource);
    BOOL DestroyMenu();
    CMenu* GetSubMenu(int nPos) const;
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;  // -1 for a popup, 0 for a separator
    std::wstring GetMenuString(int nPos) const;
    // Returns the previous state (MF_ENABLED or MF_GRAYED), or -1 when the
    // item is not there.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    // Shows the popup against x, y (screen pixels) as nFlags align it, kept
    // inside the device screen, its submenus beside it and inside too; waits,
    // running the program's messages, until it closes. The chosen command
    // reaches pWnd as WM_COMMAND.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd);

    struct Node;
    Node* m_node = nullptr;

private:
    std::unique_ptr<Node> m_owned;
};

// The soft-key bar at the foot of the screen: one key for each top-level
// item of a menu resource (the first on the left, the second on the right).
// A command key sends WM_COMMAND to the owner; a popup key sends the owner
// WM_INITMENUPOPUP and then shows its popup.
class CCommandBar {
public:
    CCommandBar();
    ~CCommandBar();
    CCommandBar(const CCommandBar&) = delete;
    CCommandBar& operator=(const CCommandBar&) = delete;

    BOOL Create(CWnd* pParentWnd);
    BOOL InsertMenuBar(UINT nMenuID);
    // The bar's menu: its popups can be grayed and enabled like any menu.
    CMenu* GetMenu();
    // The soft keys' texts, left to right.
    std::vector<std::wstring> GetKeyTexts() const;
    // Presses soft key nKey as a tap would.
    void PressKey(int nKey);
    BOOL DestroyWindow();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

constexpr DWORD SHFS_SHOWTASKBAR = 0x0001;
constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
constexpr DWORD SHFS_SHOWSIPBUTTON = 0x0004;
constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;
// The device screen has no task bar or input-panel button of its own to
// show: the call is accepted and the dialog keeps the whole screen.
BOOL SHFullScreen(HWND hwndRequester, DWORD dwState);

namespace platform {

// A key of a desktop keyboard ("M", "[") that runs a command of the window
// while the keyboard is in it: the window gets WM_COMMAND with the id, as
// from a menu. A text field being typed in keeps the key.
void AddKeyCommand(HWND window, const wchar_t* key, UINT commandId);
// Turns the window's key commands on or off (on when added): off, the keys
// go to the controls again (a list's search by first letter).
void EnableKeyCommands(HWND window, bool enabled);

}  // namespace platform
