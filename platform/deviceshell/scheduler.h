// The device's scheduler: it starts each time trigger's program with its
// arguments when the trigger's local time comes, once, and removes the
// trigger. A trigger whose time passed while nothing ran fires at the first
// look. A program that cannot be started (not there yet, a device being
// repaired) is tried again, after 5 s, then twice as long each time up to
// 5 minutes, for a day after the trigger's time; each attempt is a line of
// the log. It sleeps in the kernel until the next trigger or attempt is
// due, the registry is written (a trigger may have come), or the clock is
// set.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/uniquefd.h"

namespace platform {

class TriggerScheduler {
public:
    // False with a message when the kernel's timer or watch cannot be had.
    bool Open(std::ostream& errors);
    // Readable when the scheduler should look again; for a caller's own
    // event loop.
    int Fd() const { return m_epoll.get(); }
    // Starts what is due, one line on log for each, and sets the timer for
    // the next; the number started.
    int Service(std::ostream& log);
    // Serves until a SIGINT or SIGTERM.
    void Run(std::ostream& log);

private:
    void Drain();
    // The triggers whose program could not be started, by what they start
    // and when: the next attempt and how many were made.
    struct Retry {
        std::int64_t at;
        int attempts;
    };
    std::map<std::wstring, Retry> m_retries;
    UniqueFd m_epoll;
    UniqueFd m_timer;
    UniqueFd m_watch;
};

// deviceshell schedule 'YYYY-MM-DD HH:MM:SS' PROGRAM [ARGUMENT] |
// deviceshell schedule --list
int ScheduleCommand(const std::vector<std::string>& args);

}  // namespace platform
