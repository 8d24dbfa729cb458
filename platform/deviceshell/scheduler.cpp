/*
 * Starts programs at stored local times and stores such times from the command line.
 * TriggerScheduler::Open joins a clock timer and a watch on the device folder in one epoll
 * descriptor; Service then reads all pending triggers, starts or reschedules the due ones and arms
 * the timer for the nearest time left. Run waits on that descriptor itself, while another event
 * loop can poll Fd and call Service. ScheduleCommand shares no memory with a running scheduler: it
 * stores a trigger, and the write to the registry wakes the watch.
 */
#include "platform/deviceshell/scheduler.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <iostream>

#include "platform/base/device.h"
#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"

namespace platform {

namespace {

// A program that could not be started is tried again after 5 s, then
// twice as long each time up to 5 minutes, for a day.
constexpr std::int64_t kFirstRetrySeconds = 5;
constexpr std::int64_t kLongestRetrySeconds = 300;
constexpr std::int64_t kRetryForSeconds = 24 * 3600;

// Prints the fields as they are, with no time zone conversion; ParseTime accepts the same form.
std::string FormatTime(const SYSTEMTIME& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

// A local time "YYYY-MM-DD HH:MM:SS"; on failure, why in words.
bool ParseTime(const std::string& text, SYSTEMTIME& t, std::string& why)
{
    unsigned year, month, day, hour, minute, second;
    char end;
    // sscanf alone would take shorter numbers and leading spaces, so length and separators are
    // fixed first. The trailing %c catches what the length cannot: "2024-05-01 09:30:0x" has 19
    // characters, but the x makes a seventh item and the text is refused.
    const bool shaped = text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ' &&
                        text[13] == ':' && text[16] == ':';
    if (!shaped ||
        std::sscanf(text.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &year, &month, &day, &hour, &minute, &second, &end) != 6) {
        why = "is no local time of the form YYYY-MM-DD HH:MM:SS";
        return false;
    }
    // The third field is the day of the week, left at 0; the day of the month comes fourth.
    t = SYSTEMTIME{static_cast<WORD>(year), static_cast<WORD>(month), 0, static_cast<WORD>(day),
                   static_cast<WORD>(hour), static_cast<WORD>(minute), static_cast<WORD>(second), 0};
    // A negative result means the fields give no usable time. The clock fields are blamed first,
    // so hour 24 is "no time of the day" and what remains is put down to the date.
    if (LocalTimeToEpoch(t) < 0) {
        why = hour > 23 || minute > 59 || second > 59 ? "is no time of the day" : "is no day of the calendar";
        return false;
    }
    return true;
}

// What the shell will meet when the trigger falls due, said now.
void WarnAboutProgram(const std::string& program, const std::wstring& application)
{
    DWORD error = ERROR_SUCCESS;
    const std::string host = HostPath(application, PathUse::Existing, &error);
    struct stat st{};
    if (host.empty() || stat(host.c_str(), &st) != 0) {
        std::cerr << "deviceshell: note: " << program
                  << " does not exist now; if it still does not at that time, it is tried again for a day\n";
        return;
    }
    // A .lnk file needs no execute permission of its own. Folders are tested apart because they
    // usually pass X_OK, which for them means permission to enter.
    const bool shortcut = host.size() > 4 && EqualsNoCase(FromUtf8(host.substr(host.size() - 4)), L".lnk");
    if (S_ISDIR(st.st_mode) || (!shortcut && access(host.c_str(), X_OK) != 0))
        std::cerr << "deviceshell: note: " << program << " is not a program that can be started\n";
}

const char* const kScheduleUsage =
    "usage: deviceshell schedule 'YYYY-MM-DD HH:MM:SS' PROGRAM [ARGUMENT]   (local time; PROGRAM a device or host path)\n"
    "       deviceshell schedule --list\n";

}  // namespace

bool TriggerScheduler::Open(std::ostream& errors)
{
    const std::string home = DeviceHomePath();
    if (home.empty() || !EnsureDeviceHome(home)) {
        errors << "deviceshell: no device folder\n";
        return false;
    }
    m_epoll.reset(epoll_create1(EPOLL_CLOEXEC));
    // Triggers are wall-clock times, hence CLOCK_REALTIME. Non-blocking mode on this and the watch
    // is what lets the loops in Drain end.
    m_timer.reset(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
    m_watch.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_epoll || !m_timer || !m_watch ||
        inotify_add_watch(m_watch.get(), home.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        errors << "deviceshell: cannot watch the clock and the registry: " << std::strerror(errno) << '\n';
        return false;
    }
    // Run tells its stop signal from these two by the descriptor stored in the event.
    for (int fd : {m_timer.get(), m_watch.get()}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event);
    }
    return true;
}

// Empties both descriptors, because epoll reports them as ready for as long as something is unread
// and the caller would spin. The contents are dropped: Service reads the triggers afresh anyway.
void TriggerScheduler::Drain()
{
    char buffer[4096];
    while (read(m_watch.get(), buffer, sizeof buffer) > 0) {
    }
    std::uint64_t expirations;
    // ECANCELED here means the clock was set: the next look sees the new time.
    while (read(m_timer.get(), &expirations, sizeof expirations) > 0) {
    }
}

int TriggerScheduler::Service(std::ostream& log)
{
    // Comes before the triggers are read, so a write that arrives during the pass leaves the watch
    // readable and causes another look.
    Drain();
    int started = 0;
    // The nearest time to wake at; -1 while there is none.
    std::int64_t next = -1;
    const auto soonest = [&next](std::int64_t at) {
        if (next < 0 || at < next)
            next = at;
    };
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const TimeTrigger& trigger : PendingTimeTriggers()) {
        // A time that cannot be converted is negative, so it passes as due, is removed below and
        // is then logged as invalid instead of staying forever.
        const std::int64_t due = LocalTimeToEpoch(trigger.time);
        if (due > now) {
            soonest(due);
            continue;
        }
        // Program, arguments and due time identify a retry, not the handle, because a failed
        // trigger is stored anew. Triggers alike in all three share one entry.
        const std::wstring what = trigger.application + L'\n' + trigger.arguments + L'\n' + std::to_wstring(due);
        const auto retry = m_retries.find(what);
        if (retry != m_retries.end() && retry->second.at > now) {
            soonest(retry->second.at);
            continue;
        }
        // Whoever removes the trigger starts it, so it starts once.
        if (!RemoveTimeTrigger(trigger.handle))
            continue;
        if (due < 0) {
            log << "deviceshell: trigger " << trigger.handle << " has no valid time; removed\n";
            continue;
        }
        DWORD error = 0;
        const long pid = StartProgram(trigger.application, trigger.arguments, &error);
        if (pid > 0) {
            ++started;
            if (retry != m_retries.end())
                m_retries.erase(retry);
            log << "deviceshell: " << FormatTime(trigger.time) << " started " << ToUtf8(trigger.application) << ' '
                << ToUtf8(trigger.arguments) << " (pid " << pid << ")\n";
            continue;
        }
        log << "deviceshell: " << FormatTime(trigger.time) << " could not start " << ToUtf8(trigger.application)
            << " (" << ErrorReason(error) << ")";
        // Counts the attempt that just failed.
        const int attempts = retry == m_retries.end() ? 1 : retry->second.attempts + 1;
        // The waits run 5, 10, 20, 40, 80 and 160 s; the seventh would be 320 and is cut to 300.
        // The shift stops at 10 so that a long series of attempts cannot overflow it.
        const std::int64_t at = now + std::min<std::int64_t>(kFirstRetrySeconds << std::min(attempts - 1, 10),
                                                             kLongestRetrySeconds);
        // Keeps the original time, so the retry key stays the same and the day is counted from
        // when the trigger was due, not from the last attempt.
        CE_NOTIFICATION_TRIGGER again{sizeof(CE_NOTIFICATION_TRIGGER), CNT_TIME, 0,
                                      const_cast<LPWSTR>(trigger.application.c_str()),
                                      const_cast<LPWSTR>(trigger.arguments.c_str()), trigger.time, {}};
        HANDLE kept = nullptr;
        // A trigger found 90000 s late gets its one attempt and no more: the next would be at
        // 90005 s, past the 86400 allowed.
        if (at - due <= kRetryForSeconds)
            kept = CeSetUserNotificationEx(nullptr, &again, nullptr);
        if (kept) {
            // Releases the handle only; the stored trigger stays for the next pass.
            CloseHandle(kept);
            m_retries[what] = {at, attempts};
            soonest(at);
            log << "; trying again at " << FormatTime(EpochToLocalTime(at)) << '\n';
        } else {
            m_retries.erase(what);
            log << "; given up\n";
        }
    }
    log.flush();
    // Left at zero when nothing is pending, which disarms the timer. Otherwise the time is
    // absolute, so one that passes before the call fires at once.
    itimerspec when{};
    if (next >= 0)
        when.it_value.tv_sec = static_cast<time_t>(next);
    timerfd_settime(m_timer.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
    return started;
}

void TriggerScheduler::Run(std::ostream& log)
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // The signals must be blocked before they are read through signalfd, or their default action
    // would end the process.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const UniqueFd stopSignals(signalfd(-1, &stops, SFD_CLOEXEC));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = stopSignals.get();
    epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, stopSignals.get(), &event);
    // Without this first pass the timer would be unarmed and overdue triggers would wait for a
    // registry write.
    Service(log);
    for (;;) {
        epoll_event ready[4];
        const int n = epoll_wait(m_epoll.get(), ready, 4, -1);
        // An interrupted wait gives n = -1, skips the loop over events and merely causes one extra
        // pass.
        if (n < 0 && errno != EINTR)
            break;
        bool stop = false;
        for (int i = 0; i < n; ++i)
            stop = stop || ready[i].data.fd == stopSignals.get();
        if (stop)
            break;
        Service(log);
    }
}

int ScheduleCommand(const std::vector<std::string>& args)
{
    if (args.size() == 1 && args[0] == "--list") {
        for (const TimeTrigger& trigger : PendingTimeTriggers())
            std::cout << trigger.handle << '\t' << FormatTime(trigger.time) << '\t' << ToUtf8(trigger.application)
                      << '\t' << ToUtf8(trigger.arguments) << '\n';
        return 0;
    }
    SYSTEMTIME when{};
    std::string why;
    // The count is tested first, so args[0] and args[1] exist when they are read. why is filled
    // only if ParseTime refused the time; other mistakes print the usage alone.
    if ((args.size() != 2 && args.size() != 3) || !ParseTime(args[0], when, why) || args[1].empty()) {
        if (!why.empty())
            std::cerr << "deviceshell: \"" << args[0] << "\" " << why << '\n';
        std::cerr << kScheduleUsage;
        return 2;
    }
    std::string program = args[1];
    if (program[0] != '\\' && program[0] != '/') {
        // A host path relative to here: the shell starts it from elsewhere.
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            program = std::string(cwd) + "/" + program;
    }
    std::wstring application = FromUtf8(program);
    // The trigger keeps a parameter text: an argument with spaces goes in
    // quotes so that it arrives as one.
    std::wstring argument = args.size() == 3 ? FromUtf8(args[2]) : std::wstring();
    // Refused because the quoting below has no escape for a quote inside the argument.
    if (argument.find(L'"') != std::wstring::npos) {
        std::cerr << "deviceshell: the argument cannot hold a double quote\n";
        return 2;
    }
    // my file.txt is stored as "my file.txt". An empty argument that was given becomes "", which
    // keeps it apart from no argument at all.
    if (argument.find(L' ') != std::wstring::npos || (args.size() == 3 && argument.empty()))
        argument = L"\"" + argument + L"\"";
    CE_NOTIFICATION_TRIGGER trigger{52, CNT_TIME, 0, application.data(), argument.data(), when, {}};
    HANDLE handle = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
    if (!handle) {
        std::cerr << "deviceshell: the trigger could not be stored\n";
        return 1;
    }
    CloseHandle(handle);
    std::cout << "scheduled " << program << " at " << FormatTime(when) << '\n';
    // A past time is accepted, since the scheduler starts overdue triggers at its next look; the
    // user is only told.
    if (LocalTimeToEpoch(when) <= static_cast<std::int64_t>(std::time(nullptr)))
        std::cerr << "deviceshell: note: that time has passed; " << program
                  << " starts as soon as the device shell runs\n";
    WarnAboutProgram(program, application);
    return 0;
}

}  // namespace platform
