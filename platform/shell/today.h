// The Today screen's items: libraries the device shell loads while they are
// registered and enabled below HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items
// (one subkey per item: "DLL", the library's device path; "Enabled", a
// DWORD).
//
// Contract
// - Loading a library calls its DllMain(library, DLL_PROCESS_ATTACH, null)
//   where it exports one, then its InitializeCustomItem (the entry the
//   handheld finds by ordinal 240) with the item's record and the Today
//   screen's window; a null window means the item shows nothing.
// - The Today refresh (WM_WININICHANGE with wParam 0xF2, broadcast) makes
//   the shell destroy the items' windows, unload the libraries (DllMain with
//   DLL_PROCESS_DETACH first) and load the registered ones again.
// - The libraries call the platform's functions from the shell's own
//   program, which exports them; they link none of the platform themselves.
#pragma once

#include "platform/windows/windows.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

constexpr UINT WM_TODAYCUSTOM_CLEARCACHE = WM_USER + 242;
constexpr UINT WM_TODAYCUSTOM_QUERYREFRESHCACHE = WM_USER + 243;

struct TODAYLISTITEM {
    WCHAR szName[32];
    DWORD tlit;
    DWORD dwOrder;
    DWORD cyp;
    BOOL fEnabled;
    BOOL fOptions;
    DWORD grfFlags;
    WCHAR szDLLPath[260];
    HINSTANCE hinstDLL;
    HWND hwndCustom;
    BOOL fSizeOnDraw;
    void* prgbCachedData;
    DWORD cbCachedData;
};

using DLLMAINPROC = BOOL (*)(HINSTANCE hinstDLL, DWORD fdwReason, void* lpvReserved);
using INITIALIZECUSTOMITEMPROC = HWND (*)(TODAYLISTITEM* ptli, HWND hwndParent);

namespace platform {

inline constexpr const wchar_t* kTodayItemsKey = L"Software\\Microsoft\\Today\\Items";
inline constexpr const char* kInitializeCustomItemName = "InitializeCustomItem";
inline constexpr const char* kDllMainName = "DllMain";
inline constexpr WPARAM kTodayRefresh = 0xF2;

}  // namespace platform
