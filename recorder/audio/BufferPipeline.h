// The pieces both engines move audio with: device buffers circulating
// through three locked queues between the device and one worker thread,
// the events the worker waits for, and the run's states.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/waveaudio.h"
#include "platform/base/mutex.h"

// Engine states shared by the recorder and the player.
enum EngineState { kEngineRunning = 0, kEnginePaused = 1, kEngineStopped = 2 };

// A device buffer: the header the device sees and the data block it points to.
struct DeviceBuffer {
    WAVEHDR header{};
    std::unique_ptr<char[]> data;
};

// A queue of device buffers. It has no lock of its own: its owner guards
// it with one (EngineDevice's, in their order).
class BufferQueue {
public:
    void PushBack(WAVEHDR* buffer) { m_items.push_back(buffer); }
    void PushFront(WAVEHDR* buffer) { m_items.push_front(buffer); }
    WAVEHDR* Front() const { return m_items.front(); }
    void PopFront() { m_items.pop_front(); }
    void PopBack() { m_items.pop_back(); }
    bool IsEmpty() const { return m_items.empty(); }
    void Clear() { m_items.clear(); }

private:
    std::deque<WAVEHDR*> m_items;
};

// What an engine's worker waits for: the buffers the device hands back (its
// callback counts them, wakes the worker and does nothing else), and a
// change of state, a seek or the stop. The worker notes its count of
// events, does all there is to do, then sleeps until the count moves on:
// nothing that happened meanwhile is missed, and nothing wakes it in vain.
// The stop is read under the same lock as the count, so the worker never
// sleeps through it. The worker is woken once the lock is let go, so it
// does not wake only to wait for the lock.
class EngineEvents {
public:
    // The device's callback: one more buffer handed back.
    void BufferDone()
    {
        {
            platform::MutexLock lock(m_mutex);
            m_done.fetch_add(1, std::memory_order_relaxed);
            ++m_events;
        }
        m_changed.notify_one();
    }
    // The worker took a handed-back buffer.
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

    // Something changed that the worker acts on.
    void Signal()
    {
        {
            platform::MutexLock lock(m_mutex);
            ++m_events;
        }
        m_changed.notify_one();
    }
    std::uint64_t Seen()
    {
        platform::MutexLock lock(m_mutex);
        return m_events;
    }
    // The worker is to end: it wakes and finds it.
    void StopWorker()
    {
        {
            platform::MutexLock lock(m_mutex);
            m_stopping.store(true, std::memory_order_relaxed);
            ++m_events;
        }
        m_changed.notify_one();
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

    // Until the next event after the count seen, which then holds the new
    // count; false once the worker is to end.
    bool WaitPast(std::uint64_t& seen)
    {
        platform::MutexLock lock(m_mutex);
        while (!m_stopping.load(std::memory_order_relaxed) && m_events == seen)
            m_changed.wait(lock);
        seen = m_events;
        return !m_stopping.load(std::memory_order_relaxed);
    }

private:
    platform::Mutex m_mutex;
    platform::ConditionVariable m_changed;
    std::uint64_t m_events PX_GUARDED_BY(m_mutex) = 0;
    platform::ConditionVariable m_overChanged;
    bool m_over PX_GUARDED_BY(m_mutex) = false;
    std::atomic<long> m_done{0};           // written under m_mutex
    std::atomic<bool> m_stopping{false};  // written under m_mutex
};

// The worker of a run: it does rounds (each readies, gives and takes what
// it can, and says whether it did anything) until a round finds nothing to
// do, then sleeps until the next event; it ends at the stop. An engine's
// one worker loop.
template <typename Round>
void RunWorker(EngineEvents& events, Round round)
{
    std::uint64_t seen = events.Seen();
    do {
        while (!events.Stopping() && round()) {
        }
    } while (events.WaitPast(seen));
}

// One run of an engine, from start to stop, as the recorder and the player
// both go through it: Start from stopped, Pause from running, Resume from
// paused, Stop from running or paused. Each move does the engine's own part
// (given as act; its exception leaves the state as it was), then takes its
// new state and wakes the worker. Any other move is ignored (false). The
// moves come from one thread, the engine's caller; the worker reads the
// state.
class EngineRun {
public:
    int State() const { return m_state.load(); }
    EngineEvents& Events() { return m_events; }

    template <typename Act>
    bool Start(Act act)
    {
        return Move({kEngineStopped}, kEngineRunning, act);
    }
    template <typename Act>
    bool Pause(Act act)
    {
        return Move({kEngineRunning}, kEnginePaused, act);
    }
    template <typename Act>
    bool Resume(Act act)
    {
        return Move({kEnginePaused}, kEngineRunning, act);
    }
    template <typename Act>
    bool Stop(Act act)
    {
        return Move({kEngineRunning, kEnginePaused}, kEngineStopped, act);
    }

private:
    // To the state to, from any of the states allowed.
    template <typename Act>
    bool Move(std::initializer_list<int> allowed, int to, Act& act)
    {
        const int now = m_state.load();
        if (std::find(allowed.begin(), allowed.end(), now) == allowed.end())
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

// The calls of one direction's device.
template <typename Handle>
struct DeviceCalls {
    UINT (*count)();
    MMRESULT (*open)(Handle*, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD);
    MMRESULT (*prepare)(Handle, WAVEHDR*, UINT);
    MMRESULT (*give)(Handle, WAVEHDR*, UINT);
    MMRESULT (*unprepare)(Handle, WAVEHDR*, UINT);
    MMRESULT (*close)(Handle);
};

// The buffers of one run, each of size bytes, pushed onto queue.
std::vector<std::unique_ptr<DeviceBuffer>> AllocateDeviceBuffers(DWORD size, int count, BufferQueue& queue);

// A run's device, its buffers and its worker, as both engines begin and
// end them: free buffers are readied (read into, or cleared) by the
// worker, given to the device from ready, queued while the device holds
// them, and taken back by the worker to free again. Each queue has its
// lock, taken in the order free, ready, queued (which the thread-safety
// build checks); the device's own lock and the events' come after all
// three.
template <typename Handle>
class EngineDevice {
public:
    explicit EngineDevice(const DeviceCalls<Handle>& calls) : m_calls(calls) {}
    EngineDevice(const EngineDevice&) = delete;
    EngineDevice& operator=(const EngineDevice&) = delete;

    // A new run: opens the direction's first device for format, with the
    // run's events taking its callback, and makes count buffers of size
    // bytes, all free. False when there is no device or it refuses the
    // format.
    bool Open(const WAVEFORMATEX& format, EngineEvents& events, DWORD size, int count)
    {
        events.Reset();
        if (m_calls.count() == 0 || m_calls.open(&m_device, 0, &format, reinterpret_cast<DWORD_PTR>(&WaveDeviceCallback),
                                                 reinterpret_cast<DWORD_PTR>(&events), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
            m_device = nullptr;
            return false;
        }
        platform::MutexLock freeLock(freeMutex);
        m_buffers = AllocateDeviceBuffers(size, count, free);
        return true;
    }
    Handle Get() const { return m_device; }

    template <typename Round>
    void StartWorker(EngineEvents& events, Round round)
    {
        m_worker = std::thread([&events, round] { RunWorker(events, round); });
    }
    // The worker ends once its round is done.
    void EndWorker(EngineEvents& events)
    {
        events.StopWorker();
        m_worker.join();
    }

    // Gives the device the buffer taken from the front of ready. It is
    // queued first: the device may hand it back before the give returns,
    // and the worker, woken by that, must find it. The worker takes no more
    // buffers than were handed back, and the device hands them back in the
    // order given, so it never takes one still out. A device that refuses
    // the buffer would never hand it back: it is taken off the end of queued
    // and put back at the front of ready, and the answer is false (the
    // engine ends its run).
    bool Give(WAVEHDR* buffer) PX_REQUIRES(readyMutex)
    {
        {
            platform::MutexLock queuedLock(queuedMutex);
            queued.PushBack(buffer);
        }
        if (m_calls.prepare(m_device, buffer, sizeof(WAVEHDR)) == MMSYSERR_NOERROR &&
            m_calls.give(m_device, buffer, sizeof(WAVEHDR)) == MMSYSERR_NOERROR)
            return true;
        {
            platform::MutexLock queuedLock(queuedMutex);
            queued.PopBack();
        }
        Unprepare(buffer);
        ready.PushFront(buffer);
        return false;
    }

    // The oldest buffer the device was given, taken out of queued and
    // counted as taken, and unprepared; nullptr when there is none. The
    // queue's lock is let go before the caller works on the buffer.
    WAVEHDR* TakeOldest(EngineEvents& events)
    {
        WAVEHDR* buffer;
        {
            platform::MutexLock queuedLock(queuedMutex);
            if (queued.IsEmpty())
                return nullptr;
            buffer = queued.Front();
            queued.PopFront();
            events.BufferTaken();
        }
        Unprepare(buffer);
        return buffer;
    }

    // Once the device has handed every buffer back and the worker has
    // ended: closes the device and frees the buffers.
    void Close()
    {
        m_calls.close(m_device);
        m_device = nullptr;
        {
            platform::MutexLock freeLock(freeMutex);
            free.Clear();
        }
        {
            platform::MutexLock readyLock(readyMutex);
            ready.Clear();
        }
        {
            platform::MutexLock queuedLock(queuedMutex);
            queued.Clear();
        }
        m_buffers.clear();
    }

    platform::Mutex freeMutex PX_ACQUIRED_BEFORE(readyMutex);
    platform::Mutex readyMutex PX_ACQUIRED_BEFORE(queuedMutex);
    platform::Mutex queuedMutex;
    BufferQueue free PX_GUARDED_BY(freeMutex);
    BufferQueue ready PX_GUARDED_BY(readyMutex);
    BufferQueue queued PX_GUARDED_BY(queuedMutex);

private:
    void Unprepare(WAVEHDR* buffer)
    {
        if (buffer->dwFlags & WHDR_PREPARED)
            m_calls.unprepare(m_device, buffer, sizeof(WAVEHDR));
    }

    const DeviceCalls<Handle>& m_calls;
    Handle m_device = nullptr;
    std::vector<std::unique_ptr<DeviceBuffer>> m_buffers;
    std::thread m_worker;
};

// The format to open a device with, from a file's header fields.
WAVEFORMATEX DeviceFormat(WORD formatTag, WORD channels, DWORD sampleRate, WORD blockAlign, WORD bitsPerSample);
