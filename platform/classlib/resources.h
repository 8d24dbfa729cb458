// Resources addressed by number, as the programs carry them: dialog
// templates (positions in dialog units) and strings. The programs register
// theirs at start; the class library builds screens from them.
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform {

struct DialogItem {
    int id;                 // -1 for items nobody addresses (IDC_STATIC)
    std::wstring className; // "BUTTON", "STATIC", "SysListView32", "msctls_trackbar32", ...
    std::wstring text;      // or "#141" for a picture's bitmap
    int x, y, cx, cy;       // dialog units
    DWORD style;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    UINT id;
    std::wstring caption;
    int fontPoints;         // 8
    std::wstring fontFace;  // "MS Shell Dlg"
    int cx, cy;             // dialog units
    DWORD style;
    std::vector<DialogItem> items;  // in template order: later items lie below earlier ones
};

void RegisterDialogTemplate(DialogTemplate dialog);
const DialogTemplate* FindDialogTemplate(UINT id);

// A menu: items with command ids, separators, and popups of their own.
struct MenuItem {
    std::wstring text;        // empty for a separator
    UINT command = 0;         // 0 for a popup or a separator
    std::vector<MenuItem> popup;
    bool grayed = false;
};

struct MenuResource {
    UINT id;
    std::vector<MenuItem> items;
};

void RegisterMenu(MenuResource menu);
const MenuResource* FindMenu(UINT id);

void RegisterString(UINT id, std::wstring text);
// The string, or empty when there is none.
std::wstring LoadResourceString(UINT id);

}  // namespace platform
