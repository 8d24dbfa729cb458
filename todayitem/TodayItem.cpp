/*
 * Puts a child window of no height on the Today screen and holds the side button's hot key through
 * it. DllMain registers the window's class on attach, so it has to run before InitializeCustomItem
 * creates the window; WM_CREATE then claims the hot key and looks up the broadcast's number. Each
 * matching WM_HOTKEY reads the assignment from the registry again, so a changed assignment counts
 * from the next press. The class name is a string looked up through g_instance, which therefore
 * stays set until the class is unregistered.
 */
#include "todayitem/TodayItem.h"

#include <cwchar>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "shared/install/ProductInstall.h"
#include "shared/registry/ProductKeys.h"

namespace {

constexpr UINT IDS_ITEM_NAME = 1;
constexpr int kButtonHotKeyId = 1;
constexpr UINT kButtonKey = 0xC6;
// In bytes, not characters. A longer value makes the query fail, and the press then does nothing.
constexpr DWORD kCommandBytes = 260;

HINSTANCE g_instance = nullptr;
HWND g_window = nullptr;
UINT g_recordMessage = 0;

std::wstring ItemName()
{
    wchar_t name[64] = {};
    LoadStringW(g_instance, IDS_ITEM_NAME, name, 64);
    return name;
}

// The button's assignment, started; the recorder's shortcut with "R", and
// a running recorder asked first, so that the broadcast never reaches the
// instance started here (which records because of its "R").
void ButtonAction()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSideButtonKey, 0, 0, &key) != ERROR_SUCCESS)
        return;
    BYTE data[kCommandBytes] = {};
    DWORD bytes = kCommandBytes;
    // The null name asks for the key's unnamed value. bytes goes in as the buffer's size and comes
    // back as the length read, which bounds the text below.
    const LONG read = RegQueryValueExW(key, nullptr, nullptr, nullptr, data, &bytes);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return;
    const std::wstring command = platform::RegStringText(std::string_view(reinterpret_cast<const char*>(data), bytes));
    // Searched for anywhere in the command, so quotes and a folder around the name do not matter.
    const bool recorder = std::wcsstr(command.c_str(), kRecorderShortcutName) != nullptr;
    if (recorder)
        SendMessageW(HWND_BROADCAST, g_recordMessage, 0, 0);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = 60;
    // Asks for the process handle, which then belongs to the caller and is closed below.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpVerb = L"Open";
    execute.lpFile = command.c_str();
    execute.lpParameters = recorder ? L"R" : nullptr;
    execute.nShow = SW_SHOW;
    if (ShellExecuteExW(&execute) && execute.hProcess)
        CloseHandle(execute.hProcess);
}

LRESULT ItemWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        g_recordMessage = RegisterWindowMessageW(L"ParlexRecord");
        RegisterHotKey(hWnd, kButtonHotKeyId, MOD_WIN, kButtonKey);
        break;
    case WM_DESTROY:
    case WM_PAINT:
    case WM_TODAYCUSTOM_QUERYREFRESHCACHE: return 0;
    case WM_ERASEBKGND: return 1;
    case WM_HOTKEY:
        // WM_HOTKEY carries the modifiers in the low word and the key in the high one: 0x00C60008
        // is MOD_WIN with 0xC6.
        if (HIWORD(static_cast<std::uintptr_t>(lParam)) == kButtonKey)
            ButtonAction();
        break;
    default: break;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

}  // namespace

extern "C" BOOL DllMain(HINSTANCE hinstDLL, DWORD fdwReason, void* /*lpvReserved*/)
{
    if (fdwReason == DLL_PROCESS_ATTACH) {
        g_instance = hinstDLL;
        platform::RegisterString(IDS_ITEM_NAME, L"Parlex");
        const std::wstring name = ItemName();
        // A class left under this name would make the registration below fail.
        UnregisterClassW(name.c_str(), g_instance);
        WNDCLASSW itemClass{};
        itemClass.lpfnWndProc = &ItemWindowProc;
        itemClass.hInstance = g_instance;
        itemClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        itemClass.lpszClassName = name.c_str();
        RegisterClassW(&itemClass);
        g_window = nullptr;
    } else if (fdwReason == DLL_PROCESS_DETACH) {
        UnregisterClassW(ItemName().c_str(), g_instance);
        g_instance = nullptr;
    }
    return TRUE;
}

extern "C" HWND InitializeCustomItem(TODAYLISTITEM* /*ptli*/, HWND hwndParent)
{
    const std::wstring name = ItemName();
    g_window = CreateWindowExW(0, name.c_str(), name.c_str(), WS_CHILD | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 240, 0,
                               hwndParent, nullptr, g_instance, nullptr);
    ShowWindow(g_window, SW_SHOWNORMAL);
    UpdateWindow(g_window);
    return g_window;
}
