/*
 * Keeps dialog templates, menus and strings in one map each, keyed by number. The Register
 * functions fill them and must run before a lookup, since an unknown number yields null or an
 * empty string. Templates and menus are handed out as pointers into the maps, strings as copies.
 */
#include "platform/classlib/resources.h"

#include <algorithm>

#include "platform/classlib/classlib.h"

#include <map>

namespace platform {

namespace {

// Built on first call, so registering works even during static initialization.
std::map<UINT, DialogTemplate>& Dialogs()
{
    static std::map<UINT, DialogTemplate> dialogs;
    return dialogs;
}

std::map<UINT, std::wstring>& Strings()
{
    static std::map<UINT, std::wstring> strings;
    return strings;
}

}  // namespace

void RegisterDialogTemplate(DialogTemplate dialog)
{
    const UINT id = dialog.id;
    // A repeated id overwrites the entry in place: pointers already handed out stay valid but see
    // the new template.
    Dialogs()[id] = std::move(dialog);
}

const DialogTemplate* FindDialogTemplate(UINT id)
{
    const auto it = Dialogs().find(id);
    return it == Dialogs().end() ? nullptr : &it->second;
}

std::map<UINT, MenuResource>& Menus()
{
    static std::map<UINT, MenuResource> menus;
    return menus;
}

void RegisterMenu(MenuResource menu)
{
    const UINT id = menu.id;
    Menus()[id] = std::move(menu);
}

const MenuResource* FindMenu(UINT id)
{
    const auto it = Menus().find(id);
    return it == Menus().end() ? nullptr : &it->second;
}

void RegisterString(UINT id, std::wstring text) { Strings()[id] = std::move(text); }

std::wstring LoadResourceString(UINT id)
{
    const auto it = Strings().find(id);
    return it == Strings().end() ? std::wstring() : it->second;
}

}  // namespace platform

HMENU LoadMenuW(HINSTANCE /*hInstance*/, UINT id)
{
    // The handle is the map's own entry, so callers must not free it.
    return const_cast<platform::MenuResource*>(platform::FindMenu(id));
}

int LoadStringW(HINSTANCE /*hInstance*/, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
{
    if (!lpBuffer || cchBufferMax <= 0)
        return 0;
    const std::wstring text = platform::LoadResourceString(uID);
    // One place is kept for the terminator: "Settings" into 5 characters gives "Sett" and returns
    // 4.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(cchBufferMax - 1));
    text.copy(lpBuffer, n);
    lpBuffer[n] = L'\0';
    return static_cast<int>(n);
}
