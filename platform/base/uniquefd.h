// An owned file descriptor, closed when its owner goes, and a guard that runs
// a clean-up on every way out of a scope unless it is dismissed.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and says how that went: 0, or the errno of a failed close
    // (a delayed write error shows here).
    int Close()
    {
        if (m_fd < 0)
            return 0;
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int m_fd = -1;
};

template <typename F>
class ScopeGuard {
public:
    explicit ScopeGuard(F cleanUp) : m_cleanUp(std::move(cleanUp)) {}
    ~ScopeGuard()
    {
        if (m_armed)
            m_cleanUp();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    void Dismiss() { m_armed = false; }

private:
    F m_cleanUp;
    bool m_armed = true;
};

}  // namespace platform
