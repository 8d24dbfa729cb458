#include "notifier/Notifier.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cwchar>

#include "alarms/AlarmScheduling.h"
#include "alarms/AlarmStore.h"
#include "notifier/NotifierResources.h"
#include "platform/classlib/classlib.h"
#include "platform/classlib/notification.h"
#include "platform/shell/shell.h"
#include "shared/install/ProductInstall.h"
#include "shared/registry/ProductKeys.h"
#include "shared/registry/RegistryKey.h"

namespace notifier {

namespace {

// The one alarm this process shows.
struct Alarm {
    std::int32_t id = 0;
    std::wstring path;
    std::wstring text;
    std::int64_t time = 0;
};
Alarm g_alarm;

// The notifications' class, the same for every alarm.
constexpr GUID kNotificationClass{0x5a1d6e43, 0x2b8c, 0x4f31, {0x9e, 0x07, 0x6d, 0x41, 0xc2, 0x88, 0x13, 0xa5}};
constexpr std::size_t kPathCapacity = 260;
// How long an alarm that could not be shown waits to be tried again.
constexpr std::int64_t kRetrySeconds = 60;

// The recorder is asked to play the alarm's recording: the running one by
// the broadcast, and a newly started one by its command line. The broadcast
// goes first, so it never reaches the instance started here, which would
// find its alarm consumed already.
void ViewItem(std::int32_t id)
{
    const std::wstring number = std::to_wstring(static_cast<long>(id));
    RegistryKey settings;
    if (settings.Open(HKEY_CURRENT_USER, kSettingsKey) != ERROR_SUCCESS)
        return;
    wchar_t installDir[kPathCapacity] = {};
    if (settings.QueryString(L"InstallDir", installDir, kPathCapacity) != ERROR_SUCCESS)
        installDir[0] = L'\0';
    settings.Close();
    SendMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"ParlexPlay"), 0, static_cast<LPARAM>(id));
    const std::wstring recorder = std::wstring(installDir) + L"\\" + kRecorderProgram;
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = 60;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpVerb = L"Open";
    execute.lpFile = recorder.c_str();
    execute.lpParameters = number.c_str();
    execute.nShow = SW_SHOW;
    if (ShellExecuteExW(&execute) && execute.hProcess)
        CloseHandle(execute.hProcess);
}

// A snoozed alarm keeps its id and moves on from its stored time; the shell
// starts the notifier again at the new time.
void Snooze(std::int64_t seconds)
{
    g_alarm.time += seconds;
    alarms::UpdateAlarm(g_alarm.id, g_alarm.path, g_alarm.time, g_alarm.text);
    alarms::ScheduleAlarm(g_alarm.id, g_alarm.time);
}

// True when the command was one of the notification's.
bool OnCommand(UINT command)
{
    switch (command) {
    case ID_DISMISS: alarms::DeleteAlarm(g_alarm.id); return true;
    case ID_SNOOZE_5_MINUTES: Snooze(300); return true;
    case ID_SNOOZE_15_MINUTES: Snooze(900); return true;
    case ID_SNOOZE_1_HOUR: Snooze(3600); return true;
    case ID_SNOOZE_1_DAY: Snooze(86400); return true;
    case ID_VIEW_ITEM: ViewItem(g_alarm.id); return true;
    default: return false;
    }
}

LRESULT NotifierWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
    case WM_ACTIVATE:
    case WM_SETTINGCHANGE: return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hWnd, &paint);
        EndPaint(hWnd, &paint);
        return 0;
    }
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam))) {
            PostQuitMessage(0);
            return 0;
        }
        break;
    case WM_NOTIFY:
        // Gone without a choice: the alarm stays as it is, and so does the
        // list that shows it.
        if (const auto* header = reinterpret_cast<const NMHDR*>(lParam); header && header->code == SHNN_DISMISS) {
            PostQuitMessage(0);
            return 0;
        }
        break;
    default: break;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

}  // namespace

int NotifierMain(HINSTANCE instance, const std::wstring& commandLine)
{
    if (commandLine.empty())
        return 0;
    g_alarm = Alarm{};
    g_alarm.id = static_cast<std::int32_t>(std::wcstol(commandLine.c_str(), nullptr, 10));
    if (!alarms::ReadAlarm(g_alarm.id, g_alarm.path, g_alarm.time, g_alarm.text))
        return 0;  // removed after it was scheduled
    if (g_alarm.text.empty())
        g_alarm.text = kAlarmTitle;

    wchar_t className[100] = {};
    LoadStringW(instance, IDS_CLASS_NAME, className, 100);
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &NotifierWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, IDI_NOTIFIER);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = className;
    if (!RegisterClassW(&windowClass))
        return 0;
    HWND window = CreateWindowExW(0, className, L"", WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window) {
        UnregisterClassW(className, instance);
        return 0;
    }

    SHNOTIFICATIONDATA notification{};
    notification.cbStruct = 88;
    notification.dwID = static_cast<DWORD>(g_alarm.id);
    notification.npPriority = SHNP_INFORM;
    notification.csDuration = static_cast<DWORD>(-1);
    notification.hicon = windowClass.hIcon;
    notification.grfFlags = SHNF_FORCEMESSAGE | SHNF_DISPLAYON | SHNF_HASMENU | SHNF_TITLETIME;
    notification.clsid = kNotificationClass;
    notification.hwndSink = window;
    notification.pszHTML = g_alarm.text.c_str();
    notification.pszTitle = kAlarmTitle;
    notification.skm.hMenu = LoadMenuW(instance, IDR_NOTIFICATION_MENU);
    notification.pszTodaySK = kAlarmTitle;
    int exitCode = 0;
    if (SHNotificationAdd(&notification) != S_OK) {
        // Neither the desktop's notification service nor a display answers
        // (a shell started before the desktop, a headless session): the
        // alarm keeps its time and rings again in a minute. Nothing more
        // can come here: the program ends once the box is closed.
        const bool again = alarms::ScheduleAlarm(g_alarm.id, static_cast<std::int64_t>(std::time(nullptr)) + kRetrySeconds);
        if (platform::RunsWithoutDisplay()) {
            std::fprintf(stderr, "%s: the alarm cannot be shown: there is no display and no notification service "
                                 "answers on the session bus; %s\n",
                         program_invocation_short_name,
                         again ? "it is tried again in a minute" : "it cannot be tried again (see the shell's log)");
        } else {
            MessageBoxW(nullptr, L"Error", L"Notification", MB_OK);
        }
        exitCode = 1;
    } else {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        exitCode = static_cast<int>(msg.wParam);
    }
    DestroyWindow(window);
    UnregisterClassW(className, instance);
    if (windowClass.hIcon)
        DestroyIcon(windowClass.hIcon);
    return exitCode;
}

}  // namespace notifier
