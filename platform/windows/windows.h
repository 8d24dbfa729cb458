// Windows and messages: window classes and procedures, a message queue per
// thread, timers, registered messages, and messages between programs.
//
// Contract
// - A window belongs to the thread that created it; its procedure runs only
//   on that thread. SendMessageW to a window of the calling thread calls the
//   procedure at once; to another thread's window it waits until that
//   thread takes the message (while it waits for one of its own messages).
//   PostMessageW queues the message on the owner thread's queue.
// - GetMessageW returns the calling thread's messages, whichever loop calls
//   it: a modal loop nested in another keeps receiving messages posted to any
//   window of the thread. It returns FALSE with WM_QUIT after
//   PostQuitMessage, once the messages posted before it are taken.
// - WM_TIMER comes through the queue; a timer's messages do not pile up.
// - RegisterWindowMessageW gives the same id (0xC000 to 0xFFFF) for the same
//   name, compared without regard to case, for the life of the process. A
//   name is 1 to kLongestMessageName characters (0 and
//   ERROR_INVALID_PARAMETER otherwise).
// - SendMessageW(HWND_BROADCAST, ...) reaches every top-level window of this
//   process and of every other program of the user's session, over the
//   D-Bus session bus. A registered message travels by name, so each program
//   receives it under its own id; other messages travel by number, with
//   wParam and lParam as plain numbers (no pointer crosses programs). The
//   sender waits for the others at most kBroadcastWaitMs in all; a stopped or
//   dead program costs no more than that. Only programs of the same user
//   deliver. Without a session bus the broadcast stays within the process,
//   said once on stderr.
// - Qt's event loop carries all of this; a program that has no
//   QCoreApplication gets one on first use (a GUI program creates its
//   QApplication first).
#pragma once

#include <functional>

#include <cstdint>
#include <string>

#include "platform/base/lasterror.h"
#include "platform/base/wintypes.h"

struct HWND__;
using HWND = HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;
using HINSTANCE = void*;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using HMENU = void*;
using HGDIOBJ = void*;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xFFFF)))

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_WININICHANGE = 0x001A;
constexpr UINT WM_SETTINGCHANGE = WM_WININICHANGE;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_HOTKEY = 0x0312;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;

constexpr int GWLP_USERDATA = -21;

constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;

constexpr BYTE VK_LWIN = 0x5B;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_HOTKEY_ALREADY_REGISTERED = 1409;
constexpr DWORD ERROR_HOTKEY_NOT_REGISTERED = 1419;
constexpr DWORD ERROR_TIMEOUT = 1460;

// How long a broadcast waits for the other programs, in all.
constexpr int kBroadcastWaitMs = 1000;

inline WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16)); }
inline WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16)); }

// Window classes and windows.
ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
// Sends WM_CREATE (lParam: the CREATESTRUCTW) before it returns; a procedure
// that answers -1 makes creation fail.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Sends WM_DESTROY to the window, then to its children; the handles are
// dead afterwards and their posted messages and timers are gone.
BOOL DestroyWindow(HWND hWnd);
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL UpdateWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
HWND GetParent(HWND hWnd);
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
using LONG_PTR = std::intptr_t;
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
// Makes the window the active one: WM_ACTIVATE (WA_INACTIVE) to the window
// that was, WM_ACTIVATE (WA_ACTIVE) to this one, and its screen brings it to
// the front.
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow();
HGDIOBJ GetStockObject(int i);

// Messages.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Waits for the next message of the calling thread; FALSE for WM_QUIT, -1
// for a bad argument.
BOOL GetMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);
void PostQuitMessage(int nExitCode);
inline constexpr std::size_t kLongestMessageName = 255;
UINT RegisterWindowMessageW(LPCWSTR lpString);

// Timers: WM_TIMER to the window about every uElapse milliseconds (or the
// TIMERPROC called through DispatchMessageW) until KillTimer.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Hot keys: one owner per key and modifiers in the whole session; the device
// shell delivers the presses as WM_HOTKEY (lParam: modifiers in the low word,
// the virtual key in the high word).
BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);
BOOL UnregisterHotKey(HWND hWnd, int id);
// Keeps the desktop from blanking the screen or suspending while a
// recording or a playback runs: tells the session's screen saver
// (org.freedesktop.ScreenSaver) that the user is active, at most every few
// seconds however often it is called; nothing where no such service runs.
void SystemIdleTimerReset();

// The Windows key opens the Start menu: the program's own where it set a
// handler (SetWindowsKeyHandler), else the device shell's; other keys and a
// session without either: nothing happens.
void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, std::uintptr_t dwExtraInfo);

// The device's names on the session bus, one prefix for every program on
// the device (the programs' windows, instances and hot keys, and the device
// shell).
#define PX_DEVICE_BUS_NAME "org.handheld"
#define PX_DEVICE_BUS_PATH "/org/handheld"

namespace platform {

inline constexpr const char* kDeviceShellBusName = PX_DEVICE_BUS_NAME ".DeviceShell";
inline constexpr const char* kDeviceShellBusPath = PX_DEVICE_BUS_PATH "/DeviceShell";

// Creates the event loop's application object when the program has none.
// GUI programs create their QApplication before they call this layer.
void EnsureEventLoop();

// A press of a hot key, for whichever program of the session holds it (the
// device shell's keys and buttons); false when none does.
bool PressHotKey(UINT modifiers, UINT key);

// What the Windows key does in this program (a program with a screen opens
// the Start menu over it); empty to leave it to the device shell.
void SetWindowsKeyHandler(std::function<void()> handler);

// The window a second start of this program brings forward; without one,
// the first visible top-level window.
void SetMainWindow(HWND hWnd);

// Single instance: true when this process is the program's first instance
// (then it owns the program's name on the bus for its whole life). False
// when another instance was running: it has been brought to the foreground
// and this process should end without acting on its command line. The name
// comes from the program's full path.
bool ClaimSingleInstance();

// True when the user's session bus answers, so that broadcasts reach the
// other programs; without it they stay within this program.
bool SessionBusConnected();

// While one lives, the broadcasts that reach this program (other programs'
// requests, and its own to HWND_BROADCAST) wait instead of reaching its
// windows; when the last one ends they are posted to its top-level windows
// in the order they came. Their senders are not kept waiting. For a task
// during which no window may act on a request (a memo being moved).
class BroadcastsHeld {
public:
    BroadcastsHeld();
    ~BroadcastsHeld();
    BroadcastsHeld(const BroadcastsHeld&) = delete;
    BroadcastsHeld& operator=(const BroadcastsHeld&) = delete;
};

// The string a registered message id stands for; empty for other ids.
std::wstring RegisteredMessageName(UINT id);
// The id this program registered for a name (without regard to case), or 0
// when it registered none: a broadcast of that name has nobody to reach here.
UINT RegisteredMessageId(std::wstring_view name);

// What shows a window on the screen (the class library's widget) follows
// the window's state through its peer. Calls come on the window's thread.
class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    virtual void ShowChanged(bool visible) = 0;
    virtual void EnableChanged(bool enabled) = 0;
    virtual void TextChanged(const std::wstring& text) = 0;
    // The window became the foreground window: its screen brings it forward.
    virtual void Activated() = 0;
    // The window is gone; the peer is not called again.
    virtual void Destroyed() = 0;
};
void SetWindowPeer(HWND hWnd, WindowPeer* peer);
WindowPeer* GetWindowPeer(HWND hWnd);

}  // namespace platform
