/*
 * Starts programs and documents, and keeps timed triggers in the registry. ShellExecuteExW goes
 * through StartProgram to Start, which settles what the name stands for (web address, device path,
 * shortcut or plain file) and gives Spawn an argument list to run. CeSetUserNotificationEx stores
 * a trigger as a numbered key under kNotificationsKey, which PendingTimeTriggers reads back and
 * RemoveTimeTrigger deletes. The handles given to callers are entries of g_handles, dropped again
 * by CloseHandle. The calendar functions between them convert SYSTEMTIME to epoch seconds and back
 * in the local time zone.
 */
#include "platform/base/handletable.h"
#include "platform/shell/shell.h"
#include "platform/shell/spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/base/device.h"
#include "platform/base/environment.h"
#include "platform/base/lasterror.h"
#include "platform/base/uniquefd.h"
#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"

namespace platform {

namespace {

// What a HANDLE of this layer stands for.
struct ShellHandle {
    enum class Kind { Trigger, Process } kind;
    // The number of the trigger's registry key for Trigger, the process id for Process.
    long value;
};

HandleTable<ShellHandle> g_handles;

HANDLE NewHandle(ShellHandle::Kind kind, long value)
{
    return g_handles.Add(std::make_unique<ShellHandle>(ShellHandle{kind, value}));
}

bool StartsWithNoCase(const std::wstring& text, std::wstring_view prefix)
{
    // The length test comes first, so a text shorter than the prefix is refused before anything is
    // cut from it.
    return text.size() >= prefix.size() && EqualsNoCase(std::wstring_view(text).substr(0, prefix.size()), prefix);
}

bool IsWebAddress(const std::wstring& file)
{
    return StartsWithNoCase(file, L"http://") || StartsWithNoCase(file, L"https://") ||
           StartsWithNoCase(file, L"mailto:");
}

// A shortcut's text: "<digits>#<command>", the command a target (quoted
// when it holds spaces) and its arguments.
bool ReadShortcut(const std::string& hostPath, std::wstring& target, std::wstring& arguments)
{
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::wstring text = FromUtf8(content.str());
    const std::size_t hash = text.find(L'#');
    // The first character that is no digit must be the '#' itself, so "12#\a.exe" passes while
    // "#\a.exe" and "1x#\a.exe" do not. A file that could not be opened fails here too.
    if (!in || hash == std::wstring::npos || hash == 0 || text.find_first_not_of(L"0123456789") != hash)
        return false;
    std::wstring command = text.substr(hash + 1);
    // A line end after the command would otherwise become part of the target or of the last
    // argument.
    while (!command.empty() && (command.back() == L'\n' || command.back() == L'\r'))
        command.pop_back();
    // From 20#"\My Files\a.exe" -x the target is \My Files\a.exe and the arguments are " -x";
    // SplitParameters later skips the leading space. An opening quote without its partner makes
    // the shortcut invalid.
    if (!command.empty() && command[0] == L'"') {
        const std::size_t close = command.find(L'"', 1);
        if (close == std::wstring::npos)
            return false;
        target = command.substr(1, close - 1);
        arguments = command.substr(close + 1);
    } else {
        const std::size_t space = command.find(L' ');
        target = command.substr(0, space);
        arguments = space == std::wstring::npos ? std::wstring() : command.substr(space + 1);
    }
    return !target.empty();
}

bool IsShortcut(const std::wstring& file)
{
    // Longer than four characters, so a bare ".lnk" with no name before it does not count.
    return file.size() > 4 && EqualsNoCase(std::wstring_view(file).substr(file.size() - 4), L".lnk");
}

long Start(const std::wstring& quoted, const std::wstring& parameters, DWORD* error, int depth)
{
    // A file name in double quotes (as a command stored with its spaces
    // reads) is the name within them.
    const bool inQuotes = quoted.size() >= 2 && quoted.front() == L'"' && quoted.back() == L'"';
    const std::wstring file = inQuotes ? quoted.substr(1, quoted.size() - 2) : quoted;
    // Tested before any file lookup, since an address is no path. The parameters are not passed on
    // here.
    if (IsWebAddress(file))
        return Spawn({"xdg-open", ToUtf8(file)}, error);
    std::string host = ToUtf8(file);
    // A leading backslash marks a device path, which HostPath maps to the host's; other names are
    // used as host paths as they stand.
    if (!file.empty() && file[0] == L'\\') {
        host = HostPath(file, PathUse::Existing, error);
        if (host.empty())
            return -1;
    }
    if (access(host.c_str(), F_OK) != 0) {
        *error = ERROR_FILE_NOT_FOUND;
        return -1;
    }
    if (IsShortcut(file)) {
        std::wstring target, arguments;
        // Only one shortcut is followed: a target that is itself a shortcut arrives here with
        // depth 1 and is refused, so two that name each other cannot recurse without end.
        if (depth > 0 || !ReadShortcut(host, target, arguments)) {
            *error = ERROR_BAD_FORMAT;
            return -1;
        }
        // The shortcut's own arguments first, then the caller's.
        const std::wstring all = parameters.empty() ? arguments : arguments + L" " + parameters;
        return Start(target, all, error, depth + 1);
    }
    if (access(host.c_str(), X_OK) != 0) {
        *error = ERROR_ACCESS_DENIED;
        return -1;
    }
    // The program's own path is argument zero, as programs expect; each parameter stays a separate
    // argument and no command shell reads it.
    std::vector<std::string> args{host};
    for (const std::wstring& argument : SplitParameters(parameters))
        args.push_back(ToUtf8(argument));
    return Spawn(args, error);
}

bool ValidLocalTime(const SYSTEMTIME& t)
{
    // The day is checked only against 31 here; LocalTimeToEpoch finds the days that a shorter
    // month lacks.
    return t.wYear >= 1970 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 &&
           t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

std::wstring ReadText(HKEY key, const wchar_t* name)
{
    // The first query asks only for type and size, the second fills a buffer of that size. A
    // missing value, another type or a failed read all give an empty text, so callers cannot tell
    // these from a stored empty one.
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    std::string data(size, '\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return {};
    return RegStringText(data);
}

}  // namespace

// Forks twice, so the program is no child of the caller: it leaves no zombie behind, but the
// caller cannot wait for the returned pid either. The call returns once the middle process has
// ended, which takes up to patienceMs. Needs at least one argument, the first being the program,
// looked up on PATH when it has no slash.
long Spawn(const std::vector<std::string>& args, DWORD* error, int patienceMs, int* endedWith)
{
    // The pointers borrow from args, which must stay unchanged until the exec. The list and the
    // environment are built before the fork, leaving the child little to do before it execs.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const StartedProgramsEnvironment environment;
    // What the middle process and the program tell through the pipe, each
    // record written at once: the program's pid, the error of its exec, and
    // how it ended within the patience.
    struct Record {
        int kind;
        int value;
    };
    enum : int { kPid, kExecError, kEnded };
    int fds[2];
    // Close-on-exec is what ends the reading below: a successful exec closes the program's copy of
    // the write end, and the reader then meets end of file instead of waiting for as long as the
    // program runs.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = Win32ErrorFromErrno(errno);
        return -1;
    }
    const pid_t middle = fork();
    if (middle == 0) {
        const pid_t program = fork();
        if (program == 0) {
            // A session of its own detaches the program from the caller's terminal and process
            // group.
            setsid();
            // Signals the starting program holds are not the started one's.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execvpe(argv[0], argv.data(), environment.Entries());
            // Reached only when the exec failed, since a successful one does not return.
            const Record failed{kExecError, errno};
            (void)!write(fds[1], &failed, sizeof failed);
            // Unlike exit, this runs no atexit handlers and flushes no buffers copied from the
            // parent.
            _exit(127);
        }
        const Record started{kPid, program};
        (void)!write(fds[1], &started, sizeof started);
        // A program that ends within the patience is reaped here; one that
        // runs on is left to init.
        for (int waited = 0; program > 0 && waited < patienceMs; waited += 10) {
            int status = 0;
            if (waitpid(program, &status, WNOHANG) == program) {
                // A plain exit gives its code and a signal gives 128 plus its number, so a program
                // killed by signal 9 is told as 137.
                const Record ended{kEnded, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
                (void)!write(fds[1], &ended, sizeof ended);
                break;
            }
            // Ten milliseconds, matching the step of waited: a patience of 1500 allows about 150
            // looks, and a patience of 0 none.
            const timespec tenth{0, 10'000'000};
            nanosleep(&tenth, nullptr);
        }
        _exit(program > 0 ? 0 : 1);
    }
    // The parent's own copy of the write end must go, or the loop below would never see end of
    // file.
    close(fds[1]);
    if (middle < 0) {
        close(fds[0]);
        *error = Win32ErrorFromErrno(errno);
        return -1;
    }
    // Waiting before reading cannot block the writers: at most three small records are sent, far
    // less than a pipe holds.
    waitpid(middle, nullptr, 0);
    pid_t program = -1;
    int failure = 0;
    // Stays -1 when the program outlived the patience, which tells running on from having ended
    // with 0.
    if (endedWith)
        *endedWith = -1;
    // Two processes write to the pipe, so an exec error may come before the pid; the kind of each
    // record, not its place, decides where it goes.
    for (Record record{}; read(fds[0], &record, sizeof record) == sizeof record;) {
        if (record.kind == kPid)
            program = record.value;
        else if (record.kind == kExecError)
            failure = record.value;
        else if (endedWith)
            *endedWith = record.value;
    }
    close(fds[0]);
    // Without a valid pid the second fork failed. An exec error counts as failure even though the
    // pid is known.
    if (program <= 0 || failure != 0) {
        *error = program > 0 ? Win32ErrorFromErrno(failure) : ERROR_NOT_ENOUGH_MEMORY;
        return -1;
    }
    return program;
}

// Splits at spaces outside double quotes; the quotes are dropped and may stand inside a word. From
// a "b c" "" d"e f" come four arguments: a, b c, an empty one, and de f. A quote left open runs to
// the end of the text.
std::vector<std::wstring> SplitParameters(const std::wstring& parameters)
{
    std::vector<std::wstring> arguments;
    std::wstring current;
    // any tells that an argument has begun even if it holds no characters, so "" yields an empty
    // argument while a run of spaces yields none.
    bool quoted = false, any = false;
    for (const wchar_t c : parameters) {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if (c == L' ' && !quoted) {
            if (any)
                arguments.push_back(std::move(current));
            // A moved-from string has no promised content, so it is cleared before the next
            // argument.
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        arguments.push_back(std::move(current));
    return arguments;
}

std::tm CalendarTime(const SYSTEMTIME& time)
{
    // A tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    std::tm calendar{};
    calendar.tm_year = time.wYear - 1900;
    calendar.tm_mon = time.wMonth - 1;
    calendar.tm_mday = time.wDay;
    calendar.tm_hour = time.wHour;
    calendar.tm_min = time.wMinute;
    calendar.tm_sec = time.wSecond;
    // Negative lets mktime work out whether summer time applies on that date.
    calendar.tm_isdst = -1;
    return calendar;
}

SYSTEMTIME SystemTimeOf(const std::tm& calendar, WORD milliseconds)
{
    // The weekday stands before the day of the month in SYSTEMTIME, hence the order here.
    return SYSTEMTIME{static_cast<WORD>(calendar.tm_year + 1900), static_cast<WORD>(calendar.tm_mon + 1),
                      static_cast<WORD>(calendar.tm_wday),         static_cast<WORD>(calendar.tm_mday),
                      static_cast<WORD>(calendar.tm_hour),         static_cast<WORD>(calendar.tm_min),
                      static_cast<WORD>(calendar.tm_sec),          milliseconds};
}

SYSTEMTIME EpochToLocalTime(std::int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    return SystemTimeOf(local);
}

std::int64_t LocalTimeToEpoch(const SYSTEMTIME& local)
{
    if (!ValidLocalTime(local))
        return -1;
    std::tm calendar = CalendarTime(local);
    // mktime moves an impossible date forward in calendar: 30 February 2023 becomes 2 March, and
    // the changed day of the month gives it away.
    const std::time_t t = std::mktime(&calendar);
    // A day the month does not have (30 February) is no time.
    if (t == static_cast<std::time_t>(-1) || calendar.tm_mday != local.wDay)
        return -1;
    return static_cast<std::int64_t>(t);
}

long StartProgram(const std::wstring& file, const std::wstring& parameters, DWORD* error)
{
    // Start and Spawn write the reason without testing the pointer, so a caller that wants none
    // gets a place to put it.
    DWORD ignored = 0;
    return Start(file, parameters, error ? error : &ignored, 0);
}

std::vector<TimeTrigger> PendingTimeTriggers()
{
    std::vector<TimeTrigger> triggers;
    ScopedKey root;
    if (root.Open(HKEY_LOCAL_MACHINE, kNotificationsKey) != ERROR_SUCCESS)
        return triggers;
    WCHAR name[REG_MAX_NAME + 1];
    for (DWORD i = 0;; ++i) {
        // Set anew on each pass, because the call replaces the room given with the length of the
        // name found.
        DWORD cch = REG_MAX_NAME + 1;
        if (RegEnumKeyExW(root.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        wchar_t* end = nullptr;
        const unsigned long handle = std::wcstoul(name, &end, 10);
        ScopedKey key;
        // Only names that are wholly a number other than 0 are triggers; "12a" leaves end at the
        // 'a' and is passed over.
        if (*end || handle == 0 || key.Open(root.get(), name) != ERROR_SUCCESS)
            continue;
        TimeTrigger trigger{static_cast<DWORD>(handle), {}, ReadText(key.get(), L"Application"),
                            ReadText(key.get(), L"Arguments")};
        DWORD type = 0, size = sizeof trigger.time;
        // A trigger still being written, or damaged, waits.
        if (RegQueryValueExW(key.get(), L"Time", nullptr, &type, reinterpret_cast<BYTE*>(&trigger.time), &size) !=
                ERROR_SUCCESS ||
            type != REG_BINARY || size != sizeof trigger.time || trigger.application.empty())
            continue;
        triggers.push_back(std::move(trigger));
    }
    // Keys are listed in the order of their names as text, where "10" comes before "9"; this puts
    // them in order of number.
    std::sort(triggers.begin(), triggers.end(), [](const TimeTrigger& a, const TimeTrigger& b) { return a.handle < b.handle; });
    return triggers;
}

bool RemoveTimeTrigger(DWORD handle)
{
    ScopedKey root;
    if (root.Open(HKEY_LOCAL_MACHINE, kNotificationsKey) != ERROR_SUCCESS)
        return false;
    const std::wstring name = std::to_wstring(handle);
    ScopedKey key;
    if (key.Open(root.get(), name) == ERROR_SUCCESS) {
        // Application goes first, so a trigger whose removal stops halfway is already passed over
        // by PendingTimeTriggers.
        for (const wchar_t* value : {L"Application", L"Arguments", L"Time"})
            RegDeleteValueW(key.get(), value);
    }
    return RegDeleteKeyW(root.get(), name.c_str()) == ERROR_SUCCESS;
}

}  // namespace platform

using namespace platform;

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo)
{
    if (!pExecInfo || !pExecInfo->lpFile || !*pExecInfo->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    const long pid = StartProgram(pExecInfo->lpFile, pExecInfo->lpParameters ? pExecInfo->lpParameters : L"", &error);
    // Cleared on failure as well, so the caller finds no leftover handle in the record.
    pExecInfo->hProcess = nullptr;
    if (pid < 0) {
        SetLastError(error);
        return FALSE;
    }
    if (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS)
        pExecInfo->hProcess = NewHandle(ShellHandle::Kind::Process, pid);
    return TRUE;
}

HANDLE CeSetUserNotificationEx(HANDLE hNotification, CE_NOTIFICATION_TRIGGER* pcnt, CE_USER_NOTIFICATION* /*pceun*/)
{
    // Accepts only new triggers, not changes to an existing one, and only those set for a time
    // that names an application. A start time already past is not refused.
    if (hNotification || !pcnt || pcnt->dwType != CNT_TIME || !pcnt->lpszApplication || !*pcnt->lpszApplication ||
        LocalTimeToEpoch(pcnt->stStartTime) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ScopedKey root;
    if (LONG rc = root.Create(HKEY_LOCAL_MACHINE, kNotificationsKey); rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return nullptr;
    }
    // NextHandle is only a hint where to begin looking; the creation of the key below decides.
    // Missing, of another type or 0, it counts as 1.
    DWORD next = 1, size = sizeof next, type = 0;
    if (RegQueryValueExW(root.get(), L"NextHandle", nullptr, &type, reinterpret_cast<BYTE*>(&next), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || next == 0)
        next = 1;
    // A handle is the first number whose key this call creates, so two
    // programs scheduling at once never share one.
    ScopedKey key;
    DWORD handle = 0;
    // Comparing with != keeps the 10000 tries right when the number wraps: from 4294967295 the
    // next candidate is 0, which is skipped since 0 stands for no handle, and then 1.
    for (DWORD candidate = next; candidate != next + 10000; ++candidate) {
        if (candidate == 0)
            continue;
        HKEY created = nullptr;
        DWORD disposition = 0;
        const std::wstring name = std::to_wstring(candidate);
        if (RegCreateKeyExW(root.get(), name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, &disposition) !=
            ERROR_SUCCESS)
            break;
        if (disposition == REG_CREATED_NEW_KEY) {
            handle = candidate;
            RegCloseKey(created);
            key.Open(root.get(), name);
            break;
        }
        // The number belongs to an existing trigger, whose key was merely opened, so it is let go
        // untouched.
        RegCloseKey(created);
    }
    if (!handle || !key.get()) {
        SetLastError(ERROR_CANTOPEN);
        return nullptr;
    }
    const DWORD following = handle + 1;
    // The result is not checked: should this write fail, the next call just begins at an older
    // number and tries more candidates.
    RegSetValueExW(root.get(), L"NextHandle", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&following), sizeof following);
    // The time goes last: until it is there the scheduler leaves the trigger be.
    LONG rc = key.SetString(L"Application", pcnt->lpszApplication);
    if (rc == ERROR_SUCCESS)
        rc = key.SetString(L"Arguments", pcnt->lpszArguments ? pcnt->lpszArguments : L"");
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(key.get(), L"Time", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&pcnt->stStartTime),
                            sizeof pcnt->stStartTime);
    if (rc != ERROR_SUCCESS) {
        // Takes away the half-written key, so its number is free again and no remnant stays in the
        // list.
        RemoveTimeTrigger(handle);
        SetLastError(static_cast<DWORD>(rc));
        return nullptr;
    }
    // The scheduler wakes on the registry's files, but a running program's
    // commit may reach them before it is visible: a mark written after it
    // wakes the scheduler once more.
    if (const std::string home = DeviceHomePath(); !home.empty()) {
        // Opening with O_TRUNC is the whole of the mark, and the descriptor closes at the end of
        // the block. A failure here does not fail the call, as the trigger is already stored.
        const UniqueFd mark(open((home + "/" + kTriggersChangedMark).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        (void)mark;
    }
    return NewHandle(ShellHandle::Kind::Trigger, static_cast<long>(handle));
}

BOOL CloseHandle(HANDLE hObject)
{
    // Drops only this process's record of the handle: a started program runs on, and a trigger
    // stays in the registry.
    if (!g_handles.Remove(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void GetLocalTime(SYSTEMTIME* lpSystemTime)
{
    if (!lpSystemTime)
        return;
    timespec now{};
    // One reading of the clock gives both the seconds and the milliseconds, so they belong to the
    // same moment; 987654321 nanoseconds become 987.
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    *lpSystemTime = SystemTimeOf(local, static_cast<WORD>(now.tv_nsec / 1000000));
}
