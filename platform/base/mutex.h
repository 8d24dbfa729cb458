// A mutex the thread-safety analysis knows, its scoped lock, and the
// condition variable that waits on that lock. MutexLock can be unlocked
// and locked again, as std::unique_lock. And a thread's role, for fields
// that no lock guards because one thread at a time has them by hand-over.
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

// Fields that belong to one thread at a time, handed over by starting and
// joining it (a worker while it runs, its owner before and after), are
// guarded by a role: each function that uses them holds it, so the
// thread-safety build finds a use outside them. Holding it costs nothing
// and excludes nobody: the hand-over itself keeps the threads apart.
class PX_CAPABILITY("role") ThreadRole {
public:
    void Take() PX_ACQUIRE() {}
    void Give() PX_RELEASE() {}
};

// Holds a role for a scope: the thread's entry point, or the owner's part
// before the thread starts or after it was joined.
class PX_SCOPED_CAPABILITY InRole {
public:
    explicit InRole(ThreadRole& role) PX_ACQUIRE(role) : m_role(role) { m_role.Take(); }
    ~InRole() PX_RELEASE() { m_role.Give(); }
    InRole(const InRole&) = delete;
    InRole& operator=(const InRole&) = delete;

private:
    ThreadRole& m_role;
};

}  // namespace platform
