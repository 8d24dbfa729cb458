// A mutex the thread-safety analysis knows, its scoped lock, and the
// condition variable that waits on that lock. MutexLock can be unlocked
// and locked again, as std::unique_lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/threadannotations.h"

namespace platform {

class PX_CAPABILITY("mutex") Mutex {
public:
    void lock() PX_ACQUIRE() { m_mutex.lock(); }
    void unlock() PX_RELEASE() { m_mutex.unlock(); }

private:
    friend class MutexLock;
    std::mutex m_mutex;
};

class PX_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) PX_ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~MutexLock() PX_RELEASE() = default;
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() PX_ACQUIRE() { m_lock.lock(); }
    void unlock() PX_RELEASE() { m_lock.unlock(); }

private:
    friend class ConditionVariable;
    std::unique_lock<std::mutex> m_lock;
};

// Waits on a MutexLock: std::condition_variable itself, which wakes a
// waiter without a lock of its own for the waiter to wait on again.
class ConditionVariable {
public:
    void notify_one() noexcept { m_changed.notify_one(); }
    void notify_all() noexcept { m_changed.notify_all(); }

    void wait(MutexLock& lock) { m_changed.wait(lock.m_lock); }
    template <typename Clock, typename Duration>
    std::cv_status wait_until(MutexLock& lock, const std::chrono::time_point<Clock, Duration>& due)
    {
        return m_changed.wait_until(lock.m_lock, due);
    }
    template <typename Rep, typename Period>
    std::cv_status wait_for(MutexLock& lock, const std::chrono::duration<Rep, Period>& limit)
    {
        return m_changed.wait_for(lock.m_lock, limit);
    }
    template <typename Rep, typename Period, typename Predicate>
    bool wait_for(MutexLock& lock, const std::chrono::duration<Rep, Period>& limit, Predicate done)
    {
        return m_changed.wait_for(lock.m_lock, limit, std::move(done));
    }

private:
    std::condition_variable m_changed;
};

}  // namespace platform
