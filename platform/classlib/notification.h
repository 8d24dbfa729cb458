// The shell's notifications: a bubble with a title, a text and a soft-key
// menu whose chosen command reaches a sink window.
//
// Contract
// - SHNotificationAdd shows the notification on the desktop's own
//   notification service (org.freedesktop.Notifications on the session bus):
//   the title, followed by the local time of the call with SHNF_TITLETIME;
//   the HTML text as the body, shown as written; the icon; each command of
//   the soft-key menu as an action, in menu order; shown until the user acts
//   when the duration is -1, else for that many seconds. Where no service
//   answers, it shows a small bubble window of its own on the desktop with
//   the same title, time, text and a soft-key bar built from the menu (a
//   command item is a key, a popup is a key that opens it).
// - The command the user chooses reaches the sink window as WM_COMMAND with
//   the command id in the low word of wParam. A notification that goes
//   without a choice (closed by the user, expired, taken down by the
//   service, or gone with the service when it ends) reaches the sink as
//   WM_NOTIFY with an NMSHN whose code is SHNN_DISMISS and whose lParam is
//   the notification's lParam.
// - Returns S_OK when the notification is shown, E_FAIL when neither the
//   service nor a bubble window can show it (no display, or the program
//   runs without one) or an argument is missing.
// - The class library's application (platform::InitializeApplication or
//   InitializeWindowlessApplication) runs before the first call; the
//   service's answers arrive through the calling thread's message loop.
#pragma once

#include "platform/classlib/classlib.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

using HRESULT = long;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005L);

enum SHNP : int { SHNP_ICONIC = 0, SHNP_INFORM = 0x1B1 };

constexpr DWORD SHNF_STRAIGHTTOTRAY = 0x01;
constexpr DWORD SHNF_CRITICAL = 0x02;
constexpr DWORD SHNF_FORCEMESSAGE = 0x08;
constexpr DWORD SHNF_DISPLAYON = 0x10;
constexpr DWORD SHNF_SILENT = 0x20;
constexpr DWORD SHNF_HASMENU = 0x40;
constexpr DWORD SHNF_TITLETIME = 0x80;

constexpr UINT SHNN_FIRST = 0U - 1000U;
constexpr UINT SHNN_LINKSEL = SHNN_FIRST;
constexpr UINT SHNN_DISMISS = SHNN_FIRST - 1;
constexpr UINT SHNN_SHOW = SHNN_FIRST - 2;

struct SOFTKEYMENU {
    HMENU hMenu;
    void* prgskc;
    UINT cskc;
};

struct SHNOTIFICATIONDATA {
    DWORD cbStruct;
    DWORD dwID;
    SHNP npPriority;
    DWORD csDuration;  // seconds; -1 (all bits set) until the user acts
    HICON hicon;
    DWORD grfFlags;
    GUID clsid;
    HWND hwndSink;
    LPCWSTR pszHTML;
    LPCWSTR pszTitle;
    LPARAM lParam;
    SOFTKEYMENU skm;  // with SHNF_HASMENU
    LPCWSTR pszTodaySK;
    LPCWSTR pszTodayExec;
};

struct NMSHN {
    NMHDR hdr;
    LPARAM lParam;
    DWORD dwReturn;
};

HRESULT SHNotificationAdd(SHNOTIFICATIONDATA* pndAdd);
