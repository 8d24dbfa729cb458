// The pieces both engines move audio with: four device buffers circulating
// through three locked queues between the device and two worker threads,
// the events the workers wait for, and the run's states.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/audio/waveaudio.h"
#include "platform/base/mutex.h"

// Engine states shared by the recorder and the player.
enum EngineState { kEngineRunning = 0, kEnginePaused = 1, kEngineStopped = 2 };

inline constexpr int kDeviceBufferCount = 4;

// A device buffer: the header the device sees and the data block it points to.
struct DeviceBuffer {
    WAVEHDR header{};
    std::unique_ptr<char[]> data;
};

// A queue of device buffers with its own lock. Every use but construction
// holds Mutex().
class BufferQueue {
public:
    platform::Mutex& Mutex() PX_RETURN_CAPABILITY(m_mutex) { return m_mutex; }
    void PushBack(WAVEHDR* buffer) PX_REQUIRES(m_mutex) { m_items.push_back(buffer); }
    void PushFront(WAVEHDR* buffer) PX_REQUIRES(m_mutex) { m_items.push_front(buffer); }
    WAVEHDR* Front() const PX_REQUIRES(m_mutex) { return m_items.front(); }
    void PopFront() PX_REQUIRES(m_mutex) { m_items.pop_front(); }
    void PopBack() PX_REQUIRES(m_mutex) { m_items.pop_back(); }
    bool IsEmpty() const PX_REQUIRES(m_mutex) { return m_items.empty(); }
    void Clear() PX_REQUIRES(m_mutex) { m_items.clear(); }

private:
    mutable platform::Mutex m_mutex;
    std::deque<WAVEHDR*> m_items PX_GUARDED_BY(m_mutex);
};

// The two workers of an engine: the one that gives buffers to the device,
// and the one that takes them back (to write them, or to fill them again).
enum class Worker { feeder = 0, taker = 1 };

// What an engine's two workers wait for: the buffers the device hands back
// (its callback counts them, wakes the taker and does nothing else), a
// buffer made ready for the device (wakes the feeder), and a change of
// state or the stop (wakes both). A worker notes its count of events, does
// all there is to do, then sleeps until its count moves on: nothing that
// happened meanwhile is missed, and nothing wakes it in vain. The stop is
// read under the same lock as the count, so a worker never sleeps through
// it. A worker is woken once the lock is let go, so it does not wake only
// to wait for the lock.
class EngineEvents {
public:
    // The device's callback: one more buffer handed back.
    void BufferDone()
    {
        {
            platform::MutexLock lock(m_mutex);
            m_done.fetch_add(1, std::memory_order_relaxed);
            Count(Worker::taker);
        }
        Wake(Worker::taker);
    }
    // The taker took a handed-back buffer.
    void BufferTaken()
    {
        platform::MutexLock lock(m_mutex);
        m_done.fetch_sub(1, std::memory_order_relaxed);
    }
    // A new run: buffers handed back by an earlier one are nobody's to
    // take, and its stop is over.
    void Reset()
    {
        platform::MutexLock lock(m_mutex);
        m_done.store(0, std::memory_order_relaxed);
        m_stopping.store(false, std::memory_order_relaxed);
        m_over = false;
    }
    // Read without the lock, as a hint that a buffer may be waiting.
    long Done() const { return m_done.load(std::memory_order_relaxed); }

    // A buffer is ready for the device.
    void BufferReady()
    {
        {
            platform::MutexLock lock(m_mutex);
            Count(Worker::feeder);
        }
        Wake(Worker::feeder);
    }
    // Something changed that both workers act on.
    void Signal()
    {
        {
            platform::MutexLock lock(m_mutex);
            Count(Worker::feeder);
            Count(Worker::taker);
        }
        Wake(Worker::feeder);
        Wake(Worker::taker);
    }
    std::uint64_t Seen(Worker worker)
    {
        platform::MutexLock lock(m_mutex);
        return m_events[Index(worker)];
    }
    // The workers are to end: both wake and find it.
    void StopWorkers()
    {
        {
            platform::MutexLock lock(m_mutex);
            m_stopping.store(true, std::memory_order_relaxed);
            Count(Worker::feeder);
            Count(Worker::taker);
        }
        Wake(Worker::feeder);
        Wake(Worker::taker);
    }
    // Read without the lock, to cut a worker's round short.
    bool Stopping() const { return m_stopping.load(std::memory_order_relaxed); }

    // The run came to its end by itself (the file's end, the largest size,
    // a failure): a caller waiting for that wakes.
    void RunOver()
    {
        {
            platform::MutexLock lock(m_mutex);
            m_over = true;
        }
        m_overChanged.notify_all();
    }
    // Until the run ends by itself or the time is up; true when it ended.
    bool WaitUntilOver(std::chrono::milliseconds limit)
    {
        platform::MutexLock lock(m_mutex);
        return m_overChanged.wait_for(lock, limit, [this]() PX_REQUIRES(m_mutex) { return m_over; });
    }

    // Until the worker's next event after the count seen, which then holds
    // the new count; false once the workers are to end.
    bool WaitPast(Worker worker, std::uint64_t& seen)
    {
        platform::MutexLock lock(m_mutex);
        while (!m_stopping.load(std::memory_order_relaxed) && m_events[Index(worker)] == seen)
            m_changed[Index(worker)].wait(lock);
        seen = m_events[Index(worker)];
        return !m_stopping.load(std::memory_order_relaxed);
    }

private:
    static std::size_t Index(Worker worker) { return static_cast<std::size_t>(worker); }
    // One more event for the worker; Wake, once the lock is let go, wakes it.
    void Count(Worker worker) PX_REQUIRES(m_mutex) { ++m_events[Index(worker)]; }
    void Wake(Worker worker) { m_changed[Index(worker)].notify_one(); }

    platform::Mutex m_mutex;
    platform::ConditionVariable m_changed[2];
    std::uint64_t m_events[2] PX_GUARDED_BY(m_mutex) = {0, 0};
    platform::ConditionVariable m_overChanged;
    bool m_over PX_GUARDED_BY(m_mutex) = false;
    std::atomic<long> m_done{0};           // written under m_mutex
    std::atomic<bool> m_stopping{false};  // written under m_mutex
};

// One run of an engine, from start to stop, as the recorder and the player
// both go through it: Start from stopped, Pause from running, Resume from
// paused, Stop from running or paused. Each move does the engine's own part
// (given as act; its exception leaves the state as it was), then takes its
// new state and wakes the workers. Any other move is ignored (false). The
// moves come from one thread, the engine's caller; the workers read the
// state.
class EngineRun {
public:
    int State() const { return m_state.load(); }
    EngineEvents& Events() { return m_events; }

    template <typename Act>
    bool Start(Act act)
    {
        return Move(kEngineStopped, kEngineStopped, kEngineRunning, act);
    }
    template <typename Act>
    bool Pause(Act act)
    {
        return Move(kEngineRunning, kEngineRunning, kEnginePaused, act);
    }
    template <typename Act>
    bool Resume(Act act)
    {
        return Move(kEnginePaused, kEnginePaused, kEngineRunning, act);
    }
    template <typename Act>
    bool Stop(Act act)
    {
        return Move(kEngineRunning, kEnginePaused, kEngineStopped, act);
    }

private:
    template <typename Act>
    bool Move(int from, int orFrom, int to, Act& act)
    {
        const int now = m_state.load();
        if (now != from && now != orFrom)
            return false;
        act();
        m_state.store(to);
        m_events.Signal();
        return true;
    }

    std::atomic<int> m_state{kEngineStopped};
    EngineEvents m_events;
};

// The device callback of both engines, with their EngineEvents as instance
// data: it counts each handed-back buffer and does nothing else.
void WaveDeviceCallback(HANDLE device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

// The calls that give buffers to the device of one direction.
template <typename Handle>
struct DeviceBufferCalls {
    MMRESULT (*prepare)(Handle, WAVEHDR*, UINT);
    MMRESULT (*give)(Handle, WAVEHDR*, UINT);
    MMRESULT (*unprepare)(Handle, WAVEHDR*, UINT);
};

// The feeder's step: queues a buffer taken from the front of ready (whose
// lock the caller holds) and gives it to the device. It is queued first:
// the device may hand it back before the give returns, and the taker, woken
// by that, must find it. The taker takes no more buffers than were handed
// back, and the device hands them back in the order given, so it never
// takes one still out. A device that refuses the buffer would never hand it
// back, so it leaves the back of queued for the front of ready and the
// answer is false: the engine ends its run.
template <typename Handle>
bool GiveToDevice(Handle device, const DeviceBufferCalls<Handle>& calls, WAVEHDR* buffer, BufferQueue& ready,
                  BufferQueue& queued) PX_REQUIRES(ready.Mutex())
{
    {
        platform::MutexLock queuedLock(queued.Mutex());
        queued.PushBack(buffer);
    }
    if (calls.prepare(device, buffer, sizeof(WAVEHDR)) == MMSYSERR_NOERROR &&
        calls.give(device, buffer, sizeof(WAVEHDR)) == MMSYSERR_NOERROR)
        return true;
    {
        platform::MutexLock queuedLock(queued.Mutex());
        queued.PopBack();
    }
    if (buffer->dwFlags & WHDR_PREPARED)
        calls.unprepare(device, buffer, sizeof(WAVEHDR));
    ready.PushFront(buffer);
    return false;
}

// The taker's step: the oldest buffer the device was given, taken out of
// queued and counted as taken; nullptr when there is none. The queue's lock
// is let go before the caller works on the buffer.
inline WAVEHDR* TakeOldest(BufferQueue& queued, EngineEvents& events)
{
    platform::MutexLock queuedLock(queued.Mutex());
    if (queued.IsEmpty())
        return nullptr;
    WAVEHDR* buffer = queued.Front();
    queued.PopFront();
    events.BufferTaken();
    return buffer;
}

// The four buffers of one run, each of size bytes, pushed onto queue.
std::vector<std::unique_ptr<DeviceBuffer>> AllocateDeviceBuffers(DWORD size, BufferQueue& queue);

// Empties the three queues and frees the buffers, once the device has
// handed every one back and the workers have ended.
void ReleaseDeviceBuffers(std::vector<std::unique_ptr<DeviceBuffer>>& buffers, BufferQueue& free, BufferQueue& queued,
                          BufferQueue& ready);

// The format to open a device with, from a file's header fields.
WAVEFORMATEX DeviceFormat(WORD formatTag, WORD channels, DWORD sampleRate, WORD blockAlign, WORD bitsPerSample);
