// Shared by the window system's sources: windows, the per-thread queues and
// the bus.
#pragma once

#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/mutex.h"
#include "platform/windows/windows.h"

class QObject;
class QEventLoop;

namespace platform::windows {

// One thread's messages: those posted to it, those sent to it from other
// threads (each with a promise for its result), and its quit request.
struct ThreadQueue {
    ThreadQueue();
    ~ThreadQueue();

    struct Sent {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::promise<LRESULT> result;
    };

    // Wakes the owner thread's wait in GetMessageW.
    void Wake();

    platform::Mutex mutex;
    std::deque<MSG> posted PX_GUARDED_BY(mutex);
    std::deque<std::shared_ptr<Sent>> sent PX_GUARDED_BY(mutex);
    bool quit PX_GUARDED_BY(mutex) = false;
    int quitCode PX_GUARDED_BY(mutex) = 0;

    // Owner thread only.
    QObject* waker = nullptr;
    QEventLoop* loop = nullptr;
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();

// Runs the messages other threads sent to the calling thread.
void RunSentMessages(ThreadQueue& queue);

// The queue of the thread a window belongs to; null for a dead handle.
std::shared_ptr<ThreadQueue> QueueOf(HWND hwnd);

// Calls a window's procedure on the calling thread (which owns it).
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Sends to a window of any thread; a window of another thread gets at most
// waitMs (negative: no limit).
LRESULT SendToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int waitMs);

// The top-level windows of this process.
std::vector<HWND> TopLevelWindows();

// A broadcast's part for this process: sent (DeliverLocally) or posted
// (PostLocally) to every top-level window, unless broadcasts are held.
void DeliverLocally(UINT message, WPARAM wParam, LPARAM lParam);
void PostLocally(UINT message, WPARAM wParam, LPARAM lParam);

// The window a second start activates.
HWND MainWindow();

// Removes a dead window's timers, posted messages and hot keys.
void ForgetTimers(HWND hwnd);
void ForgetPosted(HWND hwnd);
void ForgetHotKeys(HWND hwnd);

// Makes this program a receiver of the session's broadcasts (once).
void JoinSession();

// The bus side of a broadcast: to every other program of the session.
void BroadcastToOtherPrograms(UINT message, WPARAM wParam, LPARAM lParam, bool wait);

}  // namespace platform::windows
