// The recorder's places in the handheld's shell: the side button's
// assignment (HKLM\Software\Microsoft\Shell\Keys\40C6) and the Today item
// (HKLM\Software\Microsoft\Today\Items\Parlex), with the Today refresh.
// Nothing is reported: a key that does not open makes a call do nothing.
#pragma once

#include "platform/base/wintypes.h"
#include "shared/install/ProductInstall.h"
#include "shared/registry/ProductKeys.h"

inline constexpr const wchar_t* kTodayItemsKey = L"Software\\Microsoft\\Today\\Items";
inline constexpr const wchar_t* kTodayItemKey = L"Software\\Microsoft\\Today\\Items\\Parlex";

// ERROR_SUCCESS, or the registry's error; without the button's key, nothing
// changes and that is no error.
LONG SetSideButtonRecording(BOOL on);
bool IsSideButtonRecording();
DWORD IsTodayItemEnabled();
// Whether the item's library is the one of the install folder the settings
// name: a registry reset, or a write cut off, can leave it missing or
// written while "InstallDir" was missing.
bool IsTodayItemInstalled();
void RegisterTodayItem();
void UnregisterTodayItem();
// Makes the Today screen read its item list again.
void SendTodayRefresh();
