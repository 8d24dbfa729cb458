#include "platform/classlib/resources.h"

#include <map>

namespace platform {

namespace {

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
