// Message queues, sending and posting, the message loop, timers and
// registered messages, on Qt's event loop.

#include <cwchar>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <unordered_map>

#include "platform/base/mutex.h"
#include "platform/base/text.h"
#include "platform/windows/internal.h"

namespace platform::windows {

namespace {

// Wakes its thread's event loop, and turns the thread's Qt timers into
// WM_TIMER messages.
class Waker : public QObject {
public:
    struct Timer {
        HWND hwnd;
        // The number given to SetTimer. It identifies a window's timer only; a timer without a
        // window goes by its Qt id, the key in m_timers.
        UINT_PTR id;
        TIMERPROC proc;
        bool pending;  // a WM_TIMER of it waits in the queue
    };

    explicit Waker(ThreadQueue& queue) : m_queue(queue) {}

    // A window's timer replaces the one of the same number; a thread's own
    // timer (no window) is a new one each time, unless the number of one it
    // has is given.
    UINT_PTR Start(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
    {
        // With no window and number 0 there is nothing to replace, so Stop is skipped and a
        // further timer starts beside the others.
        if (hwnd || id != 0)
            Stop(hwnd, id);
        // An interval of 0 is raised to 1 ms, for Qt would fire a zero timer on every pass of the
        // event loop.
        const int qtId = startTimer(std::max<UINT>(elapse, 1));
        // Qt reports failure as 0. A timer this one was to replace is already stopped by then.
        if (qtId == 0)
            return 0;
        m_timers[qtId] = {hwnd, id, proc, false};
        // Without a window the caller must keep this returned number: it is the new Qt id, even
        // where an existing timer's number was passed in.
        return hwnd ? id : static_cast<UINT_PTR>(qtId);
    }

    bool Stop(HWND hwnd, UINT_PTR id)
    {
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.hwnd == hwnd && (hwnd ? it->second.id == id : it->first == static_cast<int>(id))) {
                killTimer(it->first);
                m_timers.erase(it);
                platform::MutexLock lock(m_queue.mutex);
                // A tick may already be queued, so it is removed along with the timer; otherwise
                // GetMessageW would still hand out a WM_TIMER after the timer was stopped.
                std::erase_if(m_queue.posted, [&](const MSG& m) {
                    return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id;
                });
                return true;
            }
        }
        return false;
    }

    void StopAll(HWND hwnd)
    {
        // The numbers are gathered first because Stop erases from m_timers, which would invalidate
        // the iterator of a loop over it.
        std::vector<UINT_PTR> ids;
        for (const auto& [qtId, timer] : m_timers)
            if (timer.hwnd == hwnd)
                ids.push_back(timer.id);
        for (UINT_PTR id : ids)
            Stop(hwnd, id);
    }

    void Taken(HWND hwnd, UINT_PTR id)
    {
        // A thread's own timer (no window) goes by the number SetTimer gave.
        for (auto& [qtId, timer] : m_timers)
            if (timer.hwnd == hwnd && (hwnd ? timer.id == id : static_cast<UINT_PTR>(qtId) == id))
                timer.pending = false;
    }

protected:
    // Queues at most one WM_TIMER per timer until GetMessageW takes it and calls Taken. With a 100
    // ms timer, ticks at 100, 200 and 300 ms that find the first message still waiting leave one
    // message, not three.
    void timerEvent(QTimerEvent* event) override
    {
        auto it = m_timers.find(event->timerId());
        if (it == m_timers.end() || it->second.pending)
            return;
        it->second.pending = true;
        const UINT_PTR id = it->second.hwnd ? it->second.id : static_cast<UINT_PTR>(it->first);
        platform::MutexLock lock(m_queue.mutex);
        // The callback travels in lParam, where DispatchMessageW looks for it; null there means
        // the message goes to the window's procedure.
        m_queue.posted.push_back(MSG{it->second.hwnd, WM_TIMER, id,
                                     reinterpret_cast<LPARAM>(it->second.proc), 0, {0, 0}});
    }

private:
    ThreadQueue& m_queue;
    // Keyed by Qt timer id. Only the owner thread touches it, so it needs no lock, unlike the
    // posted queue, which other threads fill.
    std::map<int, Timer> m_timers;
};

thread_local std::shared_ptr<ThreadQueue> t_queue;

DWORD TickCount()
{
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
}

// A null hwnd accepts messages of every window and of the thread itself; a range of 0 to 0 accepts
// every message number.
bool Matches(const MSG& m, HWND hwnd, UINT min, UINT max)
{
    if (hwnd && m.hwnd != hwnd)
        return false;
    return (min == 0 && max == 0) || (m.message >= min && m.message <= max);
}

// Registered message names, folded, and their ids.
struct RegisteredMessages {
    platform::Mutex mutex;
    // Looked up by folded name, while the names map keeps the spelling that was registered first.
    std::unordered_map<std::wstring, UINT> ids PX_GUARDED_BY(mutex);
    std::unordered_map<UINT, std::wstring> names PX_GUARDED_BY(mutex);
    // Ids run from 0xC000 to 0xFFFF, 16384 in all. The counter is wider than 16 bits, so it can
    // reach 0x10000 and show that the range is used up.
    UINT next PX_GUARDED_BY(mutex) = 0xC000;
};

RegisteredMessages& Registered()
{
    // Never deleted, so threads still running while the process ends can go on using it.
    static RegisteredMessages* registered = new RegisteredMessages;
    return *registered;
}

}  // namespace

ThreadQueue::ThreadQueue()
{
    // Must come first: a QEventLoop needs the application object to exist. The waker and loop then
    // belong to the constructing thread, which CurrentQueue makes the owner.
    EnsureEventLoop();
    waker = new Waker(*this);
    loop = new QEventLoop;
}

ThreadQueue::~ThreadQueue()
{
    delete loop;
    delete waker;
}

void ThreadQueue::Wake()
{
    // The queued call does nothing itself; its arrival in the owner's event loop is what ends the
    // wait in processEvents.
    QMetaObject::invokeMethod(waker, [] {}, Qt::QueuedConnection);
}

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    if (!t_queue)
        t_queue = std::make_shared<ThreadQueue>();
    return t_queue;
}

void RunSentMessages(ThreadQueue& queue)
{
    for (;;) {
        std::shared_ptr<ThreadQueue::Sent> sent;
        {
            platform::MutexLock lock(queue.mutex);
            if (queue.sent.empty())
                return;
            // The message leaves the queue before it runs, and the lock is released, because the
            // window procedure may send, post or fetch messages and so come back to this queue.
            sent = queue.sent.front();
            queue.sent.pop_front();
        }
        // A window destroyed in the meantime yields 0, so the sender's wait still ends.
        sent->result.set_value(IsWindow(sent->hwnd) ? CallProcedure(sent->hwnd, sent->message, sent->wParam, sent->lParam) : 0);
    }
}

LRESULT SendToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int waitMs)
{
    const std::shared_ptr<ThreadQueue> owner = QueueOf(hwnd);
    if (!owner) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const std::shared_ptr<ThreadQueue> self = CurrentQueue();
    // A window of the calling thread is called directly, ahead of anything queued; waiting on its
    // own queue would have the thread wait for itself.
    if (owner == self)
        return CallProcedure(hwnd, message, wParam, lParam);

    auto sent = std::make_shared<ThreadQueue::Sent>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    std::future<LRESULT> result = sent->result.get_future();
    {
        platform::MutexLock lock(owner->mutex);
        owner->sent.push_back(sent);
    }
    owner->Wake();
    // While waiting, this thread still takes what other threads send it, so
    // two threads sending to each other do not wait forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        RunSentMessages(*self);
        // A negative waitMs never times out. After a timeout the message stays queued and may
        // still run later; the shared record outlives this call, and its result is dropped.
        if (waitMs >= 0 && std::chrono::steady_clock::now() > deadline) {
            SetLastError(ERROR_TIMEOUT);
            return 0;
        }
    }
    return result.get();
}

void ForgetPosted(HWND hwnd)
{
    // Finds the queue through the handle, so this has to run while the handle still resolves; for
    // a dead one it does nothing.
    const std::shared_ptr<ThreadQueue> queue = QueueOf(hwnd);
    if (!queue)
        return;
    platform::MutexLock lock(queue->mutex);
    std::erase_if(queue->posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
}

void ForgetTimers(HWND hwnd)
{
    // Reads t_queue directly so that a thread without a queue does not get one made. It must run
    // on the window's own thread, where SetTimer put the timers.
    if (t_queue)
        static_cast<Waker*>(t_queue->waker)->StopAll(hwnd);
}

}  // namespace platform::windows

using namespace platform::windows;

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == HWND_BROADCAST) {
        // This process's windows are served first, then the other programs, with a bounded wait.
        // The single results are dropped, so a broadcast returns 0.
        DeliverLocally(Msg, wParam, lParam);
        BroadcastToOtherPrograms(Msg, wParam, lParam, true);
        return 0;
    }
    return SendToWindow(hWnd, Msg, wParam, lParam, -1);
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == HWND_BROADCAST) {
        PostLocally(Msg, wParam, lParam);
        BroadcastToOtherPrograms(Msg, wParam, lParam, false);
        return TRUE;
    }
    // No window: a message for the calling thread itself.
    const std::shared_ptr<ThreadQueue> queue = hWnd ? QueueOf(hWnd) : CurrentQueue();
    if (!queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        platform::MutexLock lock(queue->mutex);
        queue->posted.push_back(MSG{hWnd, Msg, wParam, lParam, TickCount(), {0, 0}});
    }
    // A wake sent before the owner starts to wait is not lost: the call stays in its event loop
    // and makes the next processEvents return at once.
    queue->Wake();
    return TRUE;
}

BOOL GetMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    for (;;) {
        // Sent messages run on every pass, before the posted ones, since their senders are blocked
        // until a result is set.
        RunSentMessages(*queue);
        bool taken = false, quitting = false;
        int code = 0;
        {
            platform::MutexLock lock(queue->mutex);
            const auto it = std::find_if(queue->posted.begin(), queue->posted.end(), [&](const MSG& m) {
                return Matches(m, hWnd, wMsgFilterMin, wMsgFilterMax);
            });
            if (it != queue->posted.end()) {
                *lpMsg = *it;
                queue->posted.erase(it);
                taken = true;
            } else if (queue->quit) {
                // Reached only when no posted message matches the filter, so earlier posts are
                // taken before the quit. Clearing the flag reports it once; a later GetMessageW
                // waits again.
                quitting = true;
                code = queue->quitCode;
                queue->quit = false;
            }
        }
        if (taken) {
            // Lets the timer's next tick queue a new message.
            if (lpMsg->message == WM_TIMER)
                static_cast<Waker*>(queue->waker)->Taken(lpMsg->hwnd, lpMsg->wParam);
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        }
        if (quitting) {
            *lpMsg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0, TickCount(), {0, 0}};
            return FALSE;
        }
        // Nothing yet: Qt's loop runs (timers, the bus, other threads' wake
        // calls, the screen) until something arrives.
        queue->loop->processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BOOL TranslateMessage(const MSG* /*lpMsg*/) { return FALSE; }

LRESULT DispatchMessageW(const MSG* lpMsg)
{
    if (!lpMsg)
        return 0;
    // Comes before the window check because a timer without a window can have a callback too.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, TickCount());
        return 0;
    }
    if (!lpMsg->hwnd || !IsWindow(lpMsg->hwnd))
        return 0;
    return CallProcedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void PostQuitMessage(int nExitCode)
{
    const std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    platform::MutexLock lock(queue->mutex);
    // A flag rather than a queued message, so it cannot overtake posted ones. No wake is needed:
    // the calling thread owns the queue and sees the flag at its next GetMessageW.
    queue->quit = true;
    queue->quitCode = nExitCode;
}

UINT RegisterWindowMessageW(LPCWSTR lpString)
{
    if (!lpString || !*lpString || std::wcslen(lpString) > kLongestMessageName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RegisteredMessages& registered = Registered();
    const std::wstring key = platform::FoldCase(lpString);
    platform::MutexLock lock(registered.mutex);
    if (auto it = registered.ids.find(key); it != registered.ids.end())
        return it->second;
    // Checked after the lookup, so names already registered keep working when the ids have run
    // out.
    if (registered.next > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const UINT id = registered.next++;
    registered.ids[key] = id;
    registered.names[id] = lpString;
    return id;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    // A dead window has no queue and is refused here as well.
    if (hWnd && QueueOf(hWnd) != CurrentQueue()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // a window's timers are its own thread's
        return 0;
    }
    return static_cast<Waker*>(CurrentQueue()->waker)->Start(hWnd, nIDEvent, uElapse, lpTimerFunc);
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    // Looks only at the calling thread's timers, so another thread's timer gives FALSE.
    return static_cast<Waker*>(CurrentQueue()->waker)->Stop(hWnd, uIDEvent) ? TRUE : FALSE;
}

namespace platform {

void EnsureEventLoop()
{
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    new QCoreApplication(argc, argv);  // lives as long as the process
}

// Looks a name up without registering it. The 0 for an unknown name lies outside the id range, so
// it cannot be mistaken for an id.
UINT RegisteredMessageId(std::wstring_view name)
{
    if (name.empty() || name.size() > kLongestMessageName)
        return 0;
    RegisteredMessages& registered = windows::Registered();
    const std::wstring key = platform::FoldCase(name);
    platform::MutexLock lock(registered.mutex);
    const auto it = registered.ids.find(key);
    return it == registered.ids.end() ? 0 : it->second;
}

std::wstring RegisteredMessageName(UINT id)
{
    RegisteredMessages& registered = windows::Registered();
    platform::MutexLock lock(registered.mutex);
    const auto it = registered.names.find(id);
    // An unknown id gives an empty text, on which BroadcastToOtherPrograms sends nothing.
    return it == registered.names.end() ? std::wstring() : it->second;
}

}  // namespace platform
