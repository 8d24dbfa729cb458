// The pieces both engines move audio with: four device buffers circulating
// through three locked queues between the device and two worker threads,
// and the count of buffers the device has handed back.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "platform/audio/waveaudio.h"
#include "platform/base/mutex.h"

// Engine states shared by the recorder and the player.
enum EngineState { kEngineRunning = 0, kEnginePaused = 1, kEngineStopped = 2 };

inline constexpr int kDeviceBufferCount = 4;
inline constexpr std::chrono::milliseconds kWorkerPollInterval{10};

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
    bool IsEmpty() const PX_REQUIRES(m_mutex) { return m_items.empty(); }
    void Clear() PX_REQUIRES(m_mutex) { m_items.clear(); }

private:
    mutable platform::Mutex m_mutex;
    std::deque<WAVEHDR*> m_items PX_GUARDED_BY(m_mutex);
};

// Buffers the device has handed back and no worker has taken yet. The
// device's callback counts up; a worker counts down as it takes one.
class DoneCounter {
public:
    void Increment()
    {
        platform::MutexLock lock(m_mutex);
        m_count.fetch_add(1, std::memory_order_relaxed);
    }
    void Decrement()
    {
        platform::MutexLock lock(m_mutex);
        m_count.fetch_sub(1, std::memory_order_relaxed);
    }
    void Reset()
    {
        platform::MutexLock lock(m_mutex);
        m_count.store(0, std::memory_order_relaxed);
    }
    // Read without the lock, as a hint that a buffer may be waiting.
    long Peek() const { return m_count.load(std::memory_order_relaxed); }

private:
    platform::Mutex m_mutex;
    std::atomic<long> m_count{0};  // written under m_mutex
};

// The device callback of both engines, with their DoneCounter as instance
// data: it counts each handed-back buffer and does nothing else.
void WaveDeviceCallback(HANDLE device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

// The calls that give buffers to the device of one direction.
template <typename Handle>
struct DeviceBufferCalls {
    MMRESULT (*prepare)(Handle, WAVEHDR*, UINT);
    MMRESULT (*give)(Handle, WAVEHDR*, UINT);
    MMRESULT (*unprepare)(Handle, WAVEHDR*, UINT);
};

// The feeder's step: gives a buffer taken from the front of ready (whose
// lock the caller holds) to the device and queues it. A device that
// refuses it would never hand it back, so it goes back to the front of
// ready and the answer is false: the engine ends its run.
template <typename Handle>
bool GiveToDevice(Handle device, const DeviceBufferCalls<Handle>& calls, WAVEHDR* buffer, BufferQueue& ready,
                  BufferQueue& queued) PX_REQUIRES(ready.Mutex())
{
    if (calls.prepare(device, buffer, sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
        calls.give(device, buffer, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        if (buffer->dwFlags & WHDR_PREPARED)
            calls.unprepare(device, buffer, sizeof(WAVEHDR));
        ready.PushFront(buffer);
        return false;
    }
    platform::MutexLock queuedLock(queued.Mutex());
    queued.PushBack(buffer);
    return true;
}

// The four buffers of one run, each of size bytes, pushed onto queue.
std::vector<std::unique_ptr<DeviceBuffer>> AllocateDeviceBuffers(DWORD size, BufferQueue& queue);

// Empties the three queues and frees the buffers, once the device has
// handed every one back and the workers have ended.
void ReleaseDeviceBuffers(std::vector<std::unique_ptr<DeviceBuffer>>& buffers, BufferQueue& free, BufferQueue& queued,
                          BufferQueue& ready);

// The format to open a device with, from a file's header fields.
WAVEFORMATEX DeviceFormat(WORD formatTag, WORD channels, DWORD sampleRate, WORD blockAlign, WORD bitsPerSample);
