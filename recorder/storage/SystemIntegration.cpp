/*
 * Claims and releases two places in the shell by writing registry values below HKEY_LOCAL_MACHINE.
 * The side button is taken through its key's default value and given back from the ResetCmd value
 * beside it. The Today item is one subkey; its library path is built from the InstallDir setting
 * both when written and when checked, so changing InstallDir makes the check fail until the item
 * is registered again.
 */
#include "recorder/storage/SystemIntegration.h"

#include <cwchar>
#include <string>

#include "platform/base/text.h"
#include "platform/windows/windows.h"
#include "recorder/storage/Settings.h"
#include "shared/registry/RegistryKey.h"

namespace {

constexpr DWORD kTextCapacity = 260;
constexpr WPARAM kTodayRefresh = 0xF2;

}  // namespace

LONG SetSideButtonRecording(BOOL on)
{
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kSideButtonKey) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    if (on)
        return key.SetString(nullptr, kSideButtonCommand);
    wchar_t reset[kTextCapacity] = {};
    // A missing or unreadable ResetCmd counts as an empty command, so turning the button off still
    // removes the recorder's command.
    if (key.QueryString(L"ResetCmd", reset, kTextCapacity) != ERROR_SUCCESS)
        reset[0] = L'\0';
    return key.SetString(nullptr, reset);
}

bool IsSideButtonRecording()
{
    RegistryKey key;
    wchar_t command[kTextCapacity];
    if (key.Open(HKEY_LOCAL_MACHINE, kSideButtonKey) != ERROR_SUCCESS ||
        key.QueryString(nullptr, command, kTextCapacity) != ERROR_SUCCESS)
        return false;
    // Only the shortcut's file name is looked for, so quotes and folder do not matter, but letter
    // case does.
    return std::wcsstr(command, kRecorderShortcutName) != nullptr;
}

DWORD IsTodayItemEnabled()
{
    RegistryKey key;
    DWORD enabled = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, kTodayItemKey) != ERROR_SUCCESS || key.QueryDword(L"Enabled", enabled) != ERROR_SUCCESS)
        return 0;
    return enabled;
}

bool IsTodayItemInstalled()
{
    RegistryKey key;
    wchar_t library[kTextCapacity];
    return key.Open(HKEY_LOCAL_MACHINE, kTodayItemKey) == ERROR_SUCCESS &&
           key.QueryString(L"DLL", library, kTextCapacity) == ERROR_SUCCESS &&
           platform::EqualsNoCase(library, GetInstallDir() + L"\\" + kTodayItemLibrary);
}

void RegisterTodayItem()
{
    {
        // The inner block closes the key before the refresh is broadcast.
        RegistryKey key;
        if (key.Create(HKEY_LOCAL_MACHINE, kTodayItemKey) == ERROR_SUCCESS) {
            key.SetDword(L"Enabled", 1);
            key.SetDword(L"Flags", 0);
            key.SetDword(L"Option", 0);
            key.SetDword(L"Type", 4);
            key.SetDword(L"Order", 20);
            key.SetString(L"DLL", (GetInstallDir() + L"\\" + kTodayItemLibrary).c_str());
        }
    }
    SendTodayRefresh();
}

void UnregisterTodayItem()
{
    {
        RegistryKey items;
        // Without the parent key there is no item to remove, so no refresh is sent either.
        if (items.Open(HKEY_LOCAL_MACHINE, kTodayItemsKey) != ERROR_SUCCESS)
            return;
        items.DeleteTree(L"Parlex");
    }
    SendTodayRefresh();
}

void SendTodayRefresh() { SendMessageW(HWND_BROADCAST, WM_WININICHANGE, kTodayRefresh, 0); }
