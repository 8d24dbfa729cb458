// The device's scheduler: it starts each time trigger's program with its
// arguments when the trigger's local time comes, once, and removes the
// trigger. A trigger whose time passed while nothing ran fires at the first
// look. It sleeps in the kernel until the next trigger is due, the registry
// is written (a trigger may have come), or the clock is set.
#pragma once

#include <atomic>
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
    UniqueFd m_epoll;
    UniqueFd m_timer;
    UniqueFd m_watch;
};

// deviceshell schedule 'YYYY-MM-DD HH:MM:SS' PROGRAM [ARGUMENT] |
// deviceshell schedule --list
int ScheduleCommand(const std::vector<std::string>& args);

}  // namespace platform
