// Window classes and windows: creation and destruction, procedures, the
// few properties the programs use, and the foreground window.

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/mutex.h"
#include "platform/base/text.h"
#include "platform/base/handletable.h"
#include "platform/windows/internal.h"

// Keeps the process's windows and window classes in one registry behind one mutex, and turns
// changes of window state into messages and peer calls. Functions check a handle against the
// registry, read or change the window under the lock, then let go before running a procedure or a
// peer, because these call back into the same functions. Since a window can die in between, its
// handle is checked afresh after each such call. A window holds a share of its creator thread's
// queue, which is how a send or post finds the right thread. Creation registers the window before
// WM_CREATE; destruction removes it after WM_DESTROY.
struct HWND__ {
    std::wstring className;
    WNDPROC proc;
    HWND parent;
    std::vector<HWND> children;
    DWORD style;
    DWORD exStyle;
    std::wstring text;
    bool visible;
    bool enabled;
    LONG_PTR userData;
    std::shared_ptr<platform::windows::ThreadQueue> queue;
    platform::WindowPeer* peer = nullptr;
};

namespace platform::windows {

namespace {

struct Registry {
    platform::Mutex mutex;
    std::map<std::wstring, WNDCLASSW> classes PX_GUARDED_BY(mutex);  // by folded name
    std::map<std::wstring, std::wstring> classNames PX_GUARDED_BY(mutex);
    // Owns the window objects; the handle given out is the pointer to the object itself.
    platform::HandleTable<HWND__> windows;  // a window's parent and children change under mutex
    std::vector<HWND> order PX_GUARDED_BY(mutex);  // creation order, for a stable broadcast order
    HWND foreground PX_GUARDED_BY(mutex) = nullptr;
    // May name a window that was never alive, as SetMainWindow stores it unchecked; MainWindow
    // tests it on reading.
    HWND mainWindow PX_GUARDED_BY(mutex) = nullptr;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// Call it with the registry's mutex held and before following the handle, and keep the lock for as
// long as the window's fields are used.
bool Alive(Registry& r, HWND hwnd) { return hwnd && r.windows.Find(hwnd); }

// Both tests count: a WS_POPUP window created with a parent is not top-level, nor is a WS_CHILD
// window without one. Such windows get no broadcasts.
bool IsTopLevel(HWND hwnd) { return !hwnd->parent && !(hwnd->style & WS_CHILD); }

}  // namespace

std::shared_ptr<ThreadQueue> QueueOf(HWND hwnd)
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    return Alive(r, hwnd) ? hwnd->queue : nullptr;
}

LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc;
    {
        Registry& r = TheRegistry();
        platform::MutexLock lock(r.mutex);
        if (!Alive(r, hwnd))
            return 0;
        // Copied so that the call can happen without the lock: the procedure may create, destroy
        // or query windows, all of which lock the same mutex.
        proc = hwnd->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

// Returns a snapshot. A window on it may die before the caller gets to it, so users go through
// calls that check the handle again.
std::vector<HWND> TopLevelWindows()
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    std::vector<HWND> tops;
    for (HWND hwnd : r.order)
        if (IsTopLevel(hwnd))
            tops.push_back(hwnd);
    return tops;
}

namespace {

struct HeldBroadcasts {
    platform::Mutex mutex;
    int holders PX_GUARDED_BY(mutex) = 0;
    std::vector<MSG> waiting PX_GUARDED_BY(mutex);
};

HeldBroadcasts& Held()
{
    static HeldBroadcasts held;
    return held;
}

// True when the broadcast was kept until the holders end.
bool KeptWhileHeld(UINT message, WPARAM wParam, LPARAM lParam)
{
    HeldBroadcasts& held = Held();
    platform::MutexLock lock(held.mutex);
    if (held.holders == 0)
        return false;
    held.waiting.push_back(MSG{nullptr, message, wParam, lParam, 0, {0, 0}});
    return true;
}

}  // namespace

void DeliverLocally(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (KeptWhileHeld(message, wParam, lParam))
        return;
    for (HWND hwnd : TopLevelWindows())
        SendToWindow(hwnd, message, wParam, lParam, kBroadcastWaitMs);
}

void PostLocally(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (KeptWhileHeld(message, wParam, lParam))
        return;
    for (HWND hwnd : TopLevelWindows())
        PostMessageW(hwnd, message, wParam, lParam);
}

HWND MainWindow()
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    if (Alive(r, r.mainWindow))
        return r.mainWindow;
    // The oldest visible one wins, as order follows creation. The window's own flag is enough here
    // because a top-level window has no parent to hide it.
    for (HWND hwnd : r.order)
        if (IsTopLevel(hwnd) && hwnd->visible)
            return hwnd;
    return nullptr;
}

platform::WindowPeer* PeerOf(HWND hwnd)
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    return Alive(r, hwnd) ? hwnd->peer : nullptr;
}

}  // namespace platform::windows

using namespace platform::windows;

ATOM RegisterClassW(const WNDCLASSW* lpWndClass)
{
    if (!lpWndClass || !lpWndClass->lpszClassName || !*lpWndClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Registry& r = TheRegistry();
    const std::wstring key = platform::FoldCase(lpWndClass->lpszClassName);
    platform::MutexLock lock(r.mutex);
    if (r.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    r.classes[key] = *lpWndClass;
    r.classNames[key] = lpWndClass->lpszClassName;
    // The copied structure still points at the caller's string, which may not last. It is
    // redirected to the registry's copy, whose address stays put because map entries do not move.
    r.classes[key].lpszClassName = r.classNames[key].c_str();
    return static_cast<ATOM>(0xC000 + r.classes.size());
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE /*hInstance*/)
{
    if (!lpClassName)
        return FALSE;
    Registry& r = TheRegistry();
    const std::wstring key = platform::FoldCase(lpClassName);
    platform::MutexLock lock(r.mutex);
    if (!r.classes.count(key)) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Windows keep the class name as registered, so it is folded before comparing. A class in use
    // stays, and the caller must destroy its windows first.
    for (HWND hwnd : r.order) {
        if (platform::FoldCase(hwnd->className) == key) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    r.classes.erase(key);
    r.classNames.erase(key);
    return TRUE;
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    if (!lpClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Registry& r = TheRegistry();
    // Taken before the lock, as a thread's first call builds Qt objects. This also ties the window
    // to the calling thread for good.
    const std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    HWND hwnd;
    {
        const std::wstring key = platform::FoldCase(lpClassName);
        platform::MutexLock lock(r.mutex);
        const auto cls = r.classes.find(key);
        if (cls == r.classes.end()) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        if (hWndParent && !Alive(r, hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The parent check, the registration and the link to the parent share one lock, so the
        // parent cannot vanish in between. WS_VISIBLE only sets the starting flag here, without
        // WM_SHOWWINDOW; WS_DISABLED is stored inverted, as enabled.
        hwnd = r.windows.Add(std::make_unique<HWND__>(HWND__{
            cls->second.lpszClassName, cls->second.lpfnWndProc, hWndParent, {}, dwStyle, dwExStyle,
            lpWindowName ? lpWindowName : L"", (dwStyle & WS_VISIBLE) != 0, (dwStyle & WS_DISABLED) == 0, 0, queue}));
        r.order.push_back(hwnd);
        if (hWndParent)
            hWndParent->children.push_back(hwnd);
    }
    // A program with a top-level window hears the session's broadcasts.
    if (IsTopLevel(hwnd))
        JoinSession();
    // The structure lists height before width and y before x, the reverse of the parameters.
    // Position and size are not stored in the window; they reach the procedure only through this.
    CREATESTRUCTW create{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X,
                         static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
    if (CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        // The window is already registered, so it gets the full teardown, WM_DESTROY included. The
        // error is set afterwards so that nothing in the teardown can replace it.
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return hwnd;
}

// Call it on the window's own thread: the procedure runs on the caller's thread, and ForgetTimers
// searches only the caller's timers.
BOOL DestroyWindow(HWND hWnd)
{
    Registry& r = TheRegistry();
    std::vector<HWND> children;
    {
        platform::MutexLock lock(r.mutex);
        if (!Alive(r, hWnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // A copy, because each child's own DestroyWindow erases it from the parent's list.
        children = hWnd->children;
    }
    // The window hears of its end first, then its children, each still whole.
    CallProcedure(hWnd, WM_DESTROY, 0, 0);
    for (HWND child : children)
        DestroyWindow(child);
    // These come before the removal because ForgetPosted finds the queue through a living handle.
    ForgetTimers(hWnd);
    ForgetPosted(hWnd);
    ForgetHotKeys(hWnd);
    if (platform::WindowPeer* peer = PeerOf(hWnd)) {
        // Detached before the last call, so a state change made inside Destroyed cannot reach the
        // peer again.
        platform::SetWindowPeer(hWnd, nullptr);
        peer->Destroyed();
    }
    // Freeing the window may drop the last share of its queue, whose destructor deletes Qt
    // objects; that should not happen under the registry's lock.
    std::unique_ptr<HWND__> gone;  // freed once the lock is let go
    {
        platform::MutexLock lock(r.mutex);
        if (!Alive(r, hWnd))
            return TRUE;  // its procedure destroyed it already
        // The handle is dead from here on, but gone keeps the object in memory, so its parent can
        // still be read below.
        gone = r.windows.Remove(hWnd);
        std::erase(r.order, hWnd);
        if (Alive(r, hWnd->parent))
            std::erase(hWnd->parent->children, hWnd);
        if (r.foreground == hWnd)
            r.foreground = nullptr;
        if (r.mainWindow == hWnd)
            r.mainWindow = nullptr;
    }
    return TRUE;
}

// The 0 given for WM_CREATE lets creation go on. WM_CLOSE destroys the window, so a procedure that
// wants to stay open must not pass it on.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    if (Msg == WM_CLOSE)
        DestroyWindow(hWnd);
    return 0;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    bool was = false;
    {
        Registry& r = TheRegistry();
        platform::MutexLock lock(r.mutex);
        if (!Alive(r, hWnd))
            return FALSE;
        was = hWnd->visible;
        // Any command but SW_HIDE shows the window. SW_SHOW on a visible window returns TRUE and
        // sends nothing, since messages and peer calls follow only a change.
        hWnd->visible = nCmdShow != SW_HIDE;
    }
    if (was != (nCmdShow != SW_HIDE)) {
        SendToWindow(hWnd, WM_SHOWWINDOW, nCmdShow != SW_HIDE, 0, -1);
        if (platform::WindowPeer* peer = PeerOf(hWnd))
            peer->ShowChanged(nCmdShow != SW_HIDE);
    }
    return was ? TRUE : FALSE;
}

// Paints nothing; it only tells whether the window exists.
BOOL UpdateWindow(HWND hWnd) { return IsWindow(hWnd); }

BOOL IsWindow(HWND hWnd)
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    return Alive(r, hWnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd)
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    if (!Alive(r, hWnd))
        return FALSE;
    // A window counts as visible only if all its ancestors are too. The lock is held for the whole
    // walk so that no parent is freed on the way.
    for (HWND w = hWnd; w; w = w->parent)
        if (!w->visible)
            return FALSE;
    return TRUE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable)
{
    bool was;
    {
        Registry& r = TheRegistry();
        platform::MutexLock lock(r.mutex);
        if (!Alive(r, hWnd))
            return FALSE;
        was = hWnd->enabled;
        hWnd->enabled = bEnable != FALSE;
    }
    if (was != (bEnable != FALSE)) {
        SendToWindow(hWnd, WM_ENABLE, bEnable != FALSE, 0, -1);
        if (platform::WindowPeer* peer = PeerOf(hWnd))
            peer->EnableChanged(bEnable != FALSE);
    }
    // Reports the old state inverted: disabling an enabled window gives FALSE, and disabling it
    // again gives TRUE.
    return was ? FALSE : TRUE;  // nonzero when it was disabled
}

BOOL IsWindowEnabled(HWND hWnd)
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    return Alive(r, hWnd) && hWnd->enabled ? TRUE : FALSE;
}

HWND GetParent(HWND hWnd)
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    return Alive(r, hWnd) ? hWnd->parent : nullptr;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString)
{
    {
        Registry& r = TheRegistry();
        platform::MutexLock lock(r.mutex);
        if (!Alive(r, hWnd))
            return FALSE;
        // Stored before WM_SETTEXT goes out, so a procedure that asks for the text gets the new
        // one. A null string is stored as empty, though the message carries the null itself.
        hWnd->text = lpString ? lpString : L"";
    }
    SendToWindow(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString), -1);
    if (platform::WindowPeer* peer = PeerOf(hWnd))
        peer->TextChanged(lpString ? lpString : L"");
    return TRUE;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount)
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    if (!Alive(r, hWnd) || !lpString || nMaxCount <= 0)
        return 0;
    // One place is kept for the terminator: "Hello" with nMaxCount 4 gives "Hel" and returns 3,
    // while nMaxCount 1 gives an empty string and 0.
    const int n = std::min<int>(static_cast<int>(hWnd->text.size()), nMaxCount - 1);
    std::wmemcpy(lpString, hWnd->text.data(), static_cast<std::size_t>(n));
    lpString[n] = L'\0';
    return n;
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    // GWLP_USERDATA is the only index served. A 0 may mean a refusal or simply that the old value
    // was 0.
    if (!Alive(r, hWnd) || nIndex != GWLP_USERDATA)
        return 0;
    const LONG_PTR old = hWnd->userData;
    hWnd->userData = dwNewLong;
    return old;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex)
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    return Alive(r, hWnd) && nIndex == GWLP_USERDATA ? hWnd->userData : 0;
}

BOOL SetForegroundWindow(HWND hWnd)
{
    HWND previous;
    {
        Registry& r = TheRegistry();
        platform::MutexLock lock(r.mutex);
        if (!Alive(r, hWnd))
            return FALSE;
        previous = Alive(r, r.foreground) ? r.foreground : nullptr;
        // Set before the messages go out, so GetForegroundWindow already names the new window
        // inside both WM_ACTIVATE calls. Activating the current foreground window skips
        // WA_INACTIVE but still sends WA_ACTIVE.
        r.foreground = hWnd;
    }
    if (previous && previous != hWnd)
        SendToWindow(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hWnd), kBroadcastWaitMs);
    if (platform::WindowPeer* peer = PeerOf(hWnd))
        peer->Activated();
    SendToWindow(hWnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous), kBroadcastWaitMs);
    return TRUE;
}

HWND GetForegroundWindow()
{
    Registry& r = TheRegistry();
    platform::MutexLock lock(r.mutex);
    return Alive(r, r.foreground) ? r.foreground : nullptr;
}

HGDIOBJ GetStockObject(int i)
{
    // Stock objects are fixed tokens; the drawing layer knows them by number.
    static int stock[16];
    // The address serves as the token, the same on each call: WHITE_PEN (6) gives &stock[6].
    // Numbers outside 0 to 15 give null.
    return i >= 0 && i < 16 ? &stock[i] : nullptr;
}

namespace platform {

// The peer is not owned here. Null detaches it, and a dead handle is ignored.
void SetWindowPeer(HWND hWnd, WindowPeer* peer)
{
    Registry& r = windows::TheRegistry();
    platform::MutexLock lock(r.mutex);
    if (windows::Alive(r, hWnd))
        hWnd->peer = peer;
}

WindowPeer* GetWindowPeer(HWND hWnd) { return windows::PeerOf(hWnd); }

void SetMainWindow(HWND hWnd)
{
    Registry& r = windows::TheRegistry();
    platform::MutexLock lock(r.mutex);
    // Null brings back the fallback in MainWindow, the first visible top-level window.
    r.mainWindow = hWnd;
}

}  // namespace platform

platform::BroadcastsHeld::BroadcastsHeld()
{
    HeldBroadcasts& held = Held();
    platform::MutexLock lock(held.mutex);
    ++held.holders;
}

platform::BroadcastsHeld::~BroadcastsHeld()
{
    std::vector<MSG> waiting;
    {
        HeldBroadcasts& held = Held();
        platform::MutexLock lock(held.mutex);
        if (--held.holders == 0)
            waiting = std::exchange(held.waiting, {});
    }
    for (const MSG& message : waiting)
        PostLocally(message.message, message.wParam, message.lParam);
}
