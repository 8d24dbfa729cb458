/*
 * Keeps one process per device serving scheduled programs, Today items, the Start menu and the
 * side button from a single message loop. RunCommand first takes the device's lock, then sets up
 * the scheduler, the event loop, the Today window and the key bindings, in that order, since the
 * later steps need the earlier ones. The Today host reads its items from the registry and reads
 * them again when its window hears the refresh message. PressButtonCommand runs in a separate,
 * short-lived process and sends the same hot key that the resident shell sends for the host's key.
 */
#include "platform/deviceshell/resident.h"
#include "platform/deviceshell/install.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "platform/base/device.h"
#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/classlib/classlib.h"
#include "platform/deviceshell/globalshortcut.h"
#include "platform/deviceshell/hostbutton.h"
#include "platform/deviceshell/scheduler.h"
#include "platform/deviceshell/startmenu.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"
#include "platform/shell/today.h"

namespace platform {

namespace {

constexpr UINT kSideButtonKey = 0xC6;
// The device shell's own settings.
constexpr const wchar_t* kDeviceShellKey = L"System\\DeviceShell";

// A Today item loaded: its library and its window.
struct TodayItem {
    std::wstring name;
    void* library = nullptr;
    HWND window = nullptr;
};

// The Today screen: a window of its own, never shown, that the items are
// children of and that hears the Today refresh.
class TodayHost {
public:
    // Must succeed before Load, which hands m_window to each item as its parent. s_host is set
    // only after the window exists, so messages that arrive during its creation get the default
    // handling.
    bool Open()
    {
        WNDCLASSW todayClass{};
        todayClass.lpfnWndProc = &TodayHost::WindowProc;
        todayClass.lpszClassName = L"DesktopExplorerWindow";
        RegisterClassW(&todayClass);
        m_window = CreateWindowExW(0, L"DesktopExplorerWindow", L"Today", WS_DISABLED, 0, 0, 240, 320, nullptr, nullptr,
                                   nullptr, nullptr);
        s_host = this;
        return m_window != nullptr;
    }

    // Adds to m_items without looking for duplicates, so a reload has to call Unload first, as
    // WindowProc does. A missing items key simply means no items.
    void Load()
    {
        HKEY items = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTodayItemsKey, 0, 0, &items) != ERROR_SUCCESS)
            return;
        for (DWORD index = 0;; ++index) {
            wchar_t name[64];
            // Set anew for each name, because RegEnumKeyExW replaces the buffer's size with the
            // length of the name it found.
            DWORD length = 64;
            if (RegEnumKeyExW(items, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            LoadItem(items, name);
        }
        RegCloseKey(items);
    }

    // The order matters: the window goes first, while the library's code that may serve it is
    // still mapped, then the library hears of its detachment, and only then is it closed.
    void Unload()
    {
        for (TodayItem& item : m_items) {
            if (item.window)
                DestroyWindow(item.window);
            if (auto dllMain = reinterpret_cast<DLLMAINPROC>(dlsym(item.library, kDllMainName)))
                dllMain(static_cast<HINSTANCE>(item.library), DLL_PROCESS_DETACH, nullptr);
            dlclose(item.library);
            std::cout << "deviceshell: Today item " << ToUtf8(item.name) << " unloaded" << std::endl;
        }
        m_items.clear();
    }

private:
    void LoadItem(HKEY items, const std::wstring& name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(items, name.c_str(), 0, 0, &key) != ERROR_SUCCESS)
            return;
        // Any nonzero byte enables the item, so a DWORD 1 (01 00 00 00) and a single byte 01 both
        // count. A missing value leaves the item off.
        BYTE enabled[4] = {};
        DWORD size = sizeof enabled;
        const bool on = RegQueryValueExW(key, L"Enabled", nullptr, nullptr, enabled, &size) == ERROR_SUCCESS &&
                        (enabled[0] | enabled[1] | enabled[2] | enabled[3]) != 0;
        BYTE data[520] = {};
        // The first query left its own length in size; after this one it holds the number of bytes
        // that RegStringText is to read.
        size = sizeof data;
        const bool named = RegQueryValueExW(key, L"DLL", nullptr, nullptr, data, &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (!on || !named)
            return;
        const std::wstring dll = RegStringText(std::string_view(reinterpret_cast<const char*>(data), size));
        // A name with a leading backslash is a device path and is translated to a host path; any
        // other goes to dlopen as written, which searches the loader's folders when it has no
        // slash.
        const std::string path = dll.starts_with(L'\\') ? HostPath(dll, PathUse::Existing, nullptr) : ToUtf8(dll);
        void* library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            std::cout << "deviceshell: Today item " << ToUtf8(name) << ": cannot load " << ToUtf8(dll) << ": "
                      << (why ? why : "no such file") << std::endl;
            return;
        }
        // Looked up before DllMain is called, so a library that is no Today item is closed again
        // without having been attached.
        auto initialize = reinterpret_cast<INITIALIZECUSTOMITEMPROC>(dlsym(library, kInitializeCustomItemName));
        if (!initialize) {
            std::cout << "deviceshell: Today item " << ToUtf8(name) << ": " << ToUtf8(dll) << " has no "
                      << kInitializeCustomItemName << std::endl;
            dlclose(library);
            return;
        }
        if (auto dllMain = reinterpret_cast<DLLMAINPROC>(dlsym(library, kDllMainName)))
            dllMain(static_cast<HINSTANCE>(library), DLL_PROCESS_ATTACH, nullptr);
        // wstring::copy writes no terminator; the zeroed record supplies it after the 31 or 259
        // characters copied at most.
        TODAYLISTITEM record{};
        name.copy(record.szName, 31);
        record.fEnabled = TRUE;
        dll.copy(record.szDLLPath, 259);
        record.hinstDLL = static_cast<HINSTANCE>(library);
        record.hwndCustom = initialize(&record, m_window);
        // Kept even when the item returned no window, so that Unload still detaches and closes its
        // library.
        m_items.push_back({name, library, record.hwndCustom});
        std::cout << "deviceshell: Today item " << ToUtf8(name) << " loaded from " << ToUtf8(dll) << std::endl;
    }

    static LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Static, as a window procedure has no object; it reaches the host through s_host.
        // Reloading everything picks up items added, removed or switched off in the registry.
        if (message == WM_WININICHANGE && wParam == kTodayRefresh && s_host) {
            s_host->Unload();
            s_host->Load();
            return 0;
        }
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }

    static inline TodayHost* s_host = nullptr;
    HWND m_window = nullptr;
    std::vector<TodayItem> m_items;
};

bool SetAndNotEmpty(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// Whether a display is named here (X or Wayland), so that windows can be
// shown.
bool DisplayAvailable() { return SetAndNotEmpty("DISPLAY") || SetAndNotEmpty("WAYLAND_DISPLAY"); }

// Whether the desktop runs on Wayland, where no program takes a key from
// the whole display (an X grab through Xwayland sees only X windows' keys).
bool WaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // Either sign is enough, so a session that names its type counts even when WAYLAND_DISPLAY is
    // not set.
    return SetAndNotEmpty("WAYLAND_DISPLAY") || (type && std::string(type) == "wayland");
}

// The device's choice of host key for the side button, "SideButtonHostKey"
// below kDeviceShellKey (see HostButton); Pause where none is set.
std::string ChosenHostKey()
{
    // Stays when the key or value cannot be read. A value that is present but empty replaces it,
    // and ParseSideKey takes that as no key chosen.
    std::wstring chosen = L"Pause";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceShellKey, 0, 0, &key) == ERROR_SUCCESS) {
        BYTE data[256] = {};
        DWORD size = sizeof data;
        if (RegQueryValueExW(key, L"SideButtonHostKey", nullptr, nullptr, data, &size) == ERROR_SUCCESS) {
            chosen = RegStringText(std::string_view(reinterpret_cast<const char*>(data), size));
        }
        RegCloseKey(key);
    }
    return ToUtf8(chosen);
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, int& argc, char** argv)
{
    if (!args.empty()) {
        std::cerr << "usage: deviceshell run\n";
        return 2;
    }
    const std::string home = DeviceHomePath();
    if (home.empty() || !EnsureDeviceHome(home)) {
        std::cerr << "deviceshell: no device folder\n";
        return 1;
    }
    // One resident shell per device.
    const int lock = open(ResidentShellLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        // A device on a read-only disk, or a folder the user cannot write.
        std::cerr << "deviceshell: cannot run for " << home << ": its lock " << ResidentShellLockPath()
                  << " cannot be made (" << ErrorReason(Win32ErrorFromErrno(errno)) << ")\n";
        return 1;
    }
    // LOCK_NB makes a second shell for the same device leave at once with 1 instead of waiting for
    // the first to end.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::cerr << "deviceshell: already running for " << home << '\n';
        return 1;
    }
    TriggerScheduler scheduler;
    if (!scheduler.Open(std::cerr))
        return 1;
    // Without a display the triggers and Today items are still served, on a plain event loop. One
    // of the two must come before the QSocketNotifier, which needs the thread's event dispatcher.
    if (DisplayAvailable())
        InitializeWindowlessApplication(argc, argv);
    else
        EnsureEventLoop();
    EndOnTerminationSignals();
    std::cout << "deviceshell: running for " << home << std::endl;

    QSocketNotifier due(scheduler.Fd(), QSocketNotifier::Read);
    QObject::connect(&due, &QSocketNotifier::activated, [&scheduler] { scheduler.Service(std::cout); });
    // Called once by hand: this starts what fell due while no shell ran and sets the timer for the
    // next trigger.
    scheduler.Service(std::cout);

    TodayHost today;
    if (!today.Open()) {
        std::cerr << "deviceshell: cannot make the Today window\n";
        return 1;
    }
    today.Load();
    if (DisplayAvailable() && !OfferStartMenu())
        std::cout << "deviceshell: another device shell answers the Windows key; no Start menu here" << std::endl;
    const auto press = [] { PressHotKey(MOD_WIN, kSideButtonKey); };
    const auto say = [](const std::string& line) { std::cout << "deviceshell: " << line << std::endl; };
    HostButton button;
    GlobalShortcut shortcut(press, say);
    // Wayland is asked first because DISPLAY is often set there too, for Xwayland, and a grab made
    // through it would miss the keys of other windows.
    if (WaylandSession())
        shortcut.Bind(ChosenHostKey(), DeviceInstallManifest().desktop.id);
    else if (DisplayAvailable())
        say(button.Take(ChosenHostKey(), press));

    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop, and the items are
    // then unloaded.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    today.Unload();
    return 0;
}

// Checks the bus first, so that a missing session bus and a button nobody holds get different
// messages; both exit with 1.
int PressButtonCommand(const std::vector<std::string>& args)
{
    if (!args.empty()) {
        std::cerr << "usage: deviceshell press-button\n";
        return 2;
    }
    if (!SessionBusConnected()) {
        std::cerr << "deviceshell: no D-Bus session bus\n";
        return 1;
    }
    if (!PressHotKey(MOD_WIN, kSideButtonKey)) {
        std::cerr << "deviceshell: no program holds the side button (is \"deviceshell run\" running?)\n";
        return 1;
    }
    return 0;
}

}  // namespace platform
