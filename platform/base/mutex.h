// A mutex the thread-safety analysis knows, and its scoped lock. MutexLock
// can be unlocked and locked again, so a condition variable (the "_any"
// kind) waits on it as on std::unique_lock.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/base/threadannotations.h"

namespace platform {

class PX_CAPABILITY("mutex") Mutex {
public:
    void lock() PX_ACQUIRE() { m_mutex.lock(); }
    void unlock() PX_RELEASE() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

class PX_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) PX_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() PX_RELEASE()
    {
        if (m_held)
            m_mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() PX_ACQUIRE()
    {
        m_mutex.lock();
        m_held = true;
    }
    void unlock() PX_RELEASE()
    {
        m_held = false;
        m_mutex.unlock();
    }

private:
    Mutex& m_mutex;
    bool m_held = true;
};

// Waits on a MutexLock.
using ConditionVariable = std::condition_variable_any;

}  // namespace platform
