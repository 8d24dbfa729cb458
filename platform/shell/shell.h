// The shell's services to programs: starting programs, shortcuts and web
// addresses; time triggers that start a program at a local date and time;
// the local time.
//
// Contract
// - ShellExecuteExW starts a device program (a device path, mapped to the
//   host), a host program, or a ".lnk" shortcut (its target and arguments)
//   with an argument vector, never through a command shell; lpParameters is
//   split into arguments at spaces, double quotes grouping. A file name in
//   double quotes is the name within them. Web addresses
//   (http:, https:, mailto:) go to xdg-open. The started program belongs to
//   nobody: it leaves no zombie behind. FALSE with GetLastError when the
//   file is missing or cannot be run.
// - CeSetUserNotificationEx with a CNT_TIME trigger keeps the trigger in the
//   registry database (HKEY_LOCAL_MACHINE\System\Notifications\<handle>) and
//   returns a nonzero handle for it. The device shell's scheduler starts the
//   trigger's program with its arguments at the local date and time given,
//   or as soon as it runs when that time has passed.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

using HWND = struct HWND__*;
using HINSTANCE = void*;

constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    void* hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;  // with SEE_MASK_NOCLOSEPROCESS: the started process, for CloseHandle
};

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);

constexpr DWORD CNT_EVENT = 1;
constexpr DWORD CNT_TIME = 2;
constexpr DWORD CNT_PERIOD = 3;
constexpr DWORD CNT_CLASSICTIME = 4;

struct CE_NOTIFICATION_TRIGGER {
    DWORD dwSize;
    DWORD dwType;
    DWORD dwEvent;
    LPWSTR lpszApplication;
    LPWSTR lpszArguments;
    SYSTEMTIME stStartTime;  // local time
    SYSTEMTIME stEndTime;
};
using PCE_NOTIFICATION_TRIGGER = CE_NOTIFICATION_TRIGGER*;
struct CE_USER_NOTIFICATION;

// Only new CNT_TIME triggers (hNotification null) are taken; null when the
// trigger is refused or cannot be stored.
HANDLE CeSetUserNotificationEx(HANDLE hNotification, CE_NOTIFICATION_TRIGGER* pcnt, CE_USER_NOTIFICATION* pceun);

// Closes a handle of this layer (a trigger's or a started process's); the
// trigger stays scheduled, the process runs on.
BOOL CloseHandle(HANDLE hObject);

void GetLocalTime(SYSTEMTIME* lpSystemTime);

namespace platform {

// A trigger waiting in the registry.
struct TimeTrigger {
    DWORD handle;
    SYSTEMTIME time;  // local
    std::wstring application;
    std::wstring arguments;
};

inline constexpr const wchar_t* kNotificationsKey = L"System\\Notifications";
// Written in the device's home folder after each new trigger, for the
// scheduler watching that folder.
inline constexpr const char* kTriggersChangedMark = "triggers.changed";

// The waiting triggers, in order of handle.
std::vector<TimeTrigger> PendingTimeTriggers();
// Removes a trigger; false when it was not there.
bool RemoveTimeTrigger(DWORD handle);

// A SYSTEMTIME's calendar fields as a std::tm whose daylight saving the
// local rules decide (tm_isdst -1), and a std::tm as a SYSTEMTIME.
std::tm CalendarTime(const SYSTEMTIME& time);
SYSTEMTIME SystemTimeOf(const std::tm& calendar, WORD milliseconds = 0);

// A local calendar time as seconds since the epoch, the local rules
// deciding daylight saving; -1 when it is no valid time.
std::int64_t LocalTimeToEpoch(const SYSTEMTIME& local);
// Seconds since the epoch as local calendar time.
SYSTEMTIME EpochToLocalTime(std::int64_t time);

// Starts a program, shortcut or web address with the arguments of a
// parameter text (see ShellExecuteExW). The process id, or -1 with
// *error set to a Win32 error number.
long StartProgram(const std::wstring& file, const std::wstring& parameters, DWORD* error);

// A parameter text split into arguments: spaces separate, double quotes
// group (and are dropped).
std::vector<std::wstring> SplitParameters(const std::wstring& parameters);

}  // namespace platform
