/*
 * Gives each new alarm an id, stores the alarm in the registry and asks the shell to start the
 * notifier at its time. The id comes from the NextID counter; its decimal text is both the alarm's
 * subkey name and the notifier's argument, which is how a waiting start is found again and
 * withdrawn. Adding goes counter, values, shell, so AddAlarm requests no start before the values
 * are written.
 */
#include "alarms/AlarmScheduling.h"

#include "alarms/AlarmStore.h"
#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/shell/shell.h"
#include "shared/install/ProductInstall.h"
#include "shared/registry/ProductKeys.h"
#include "shared/registry/RegistryKey.h"

namespace alarms {

namespace {

constexpr DWORD kPathCapacity = 260;
constexpr std::int32_t kFirstId = 100;

// The id for a new alarm, used up whatever happens next.
bool Failed(LONG error)
{
    SetLastError(static_cast<DWORD>(error));
    return false;
}

bool TakeNextId(std::int32_t& id)
{
    RegistryKey alarms;
    if (const LONG created = alarms.Create(HKEY_CURRENT_USER, kAlarmsKey); created != ERROR_SUCCESS)
        return Failed(created);
    DWORD next = 0;
    // With no readable NextID the alarm gets 100 and 101 is stored; the next call takes 101 and
    // stores 102.
    id = alarms.QueryDword(L"NextID", next) == ERROR_SUCCESS ? static_cast<std::int32_t>(next) : kFirstId;
    // An id that could not be used up would be handed out again.
    const LONG written = alarms.SetDword(L"NextID", static_cast<DWORD>(id) + 1);
    return written == ERROR_SUCCESS || Failed(written);
}

}  // namespace

std::wstring GetNotifierPath()
{
    RegistryKey settings;
    if (settings.Open(HKEY_CURRENT_USER, kSettingsKey) != ERROR_SUCCESS)
        return {};
    wchar_t installDir[kPathCapacity] = {};
    // Without InstallDir the result is still a backslash and the program name; only a settings key
    // that cannot be opened gives an empty path.
    if (settings.QueryString(L"InstallDir", installDir, kPathCapacity) != ERROR_SUCCESS)
        installDir[0] = L'\0';
    return std::wstring(installDir) + L"\\" + kNotifierProgram;
}

bool ScheduleAlarm(std::int32_t id, std::int64_t time)
{
    // Both texts are held to 259 characters, as the trigger record holds them.
    std::wstring application = GetNotifierPath().substr(0, kPathCapacity - 1);
    std::wstring arguments = AlarmKeyName(id);
    CE_NOTIFICATION_TRIGGER trigger{52, CNT_TIME, 0, application.data(), arguments.data(), ToLocalSystemTime(time), {}};
    HANDLE handle = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
    if (!handle)
        return false;
    // The handle need not be kept: UnscheduleAlarm finds the start again among the pending
    // triggers.
    CloseHandle(handle);
    return true;
}

void UnscheduleAlarm(std::int32_t id)
{
    const std::wstring argument = AlarmKeyName(id);
    const std::wstring program = std::wstring(L"\\") + kNotifierProgram;
    for (const platform::TimeTrigger& trigger : platform::PendingTimeTriggers()) {
        // The notifier wherever it was installed then.
        const std::wstring& application = trigger.application;
        // The size test must come first, since a shorter path would wrap the subtraction and make
        // substr throw. The leading backslash in program makes the whole file name match, not just
        // its ending.
        const bool notifier = application.size() >= program.size() &&
                              platform::EqualsNoCase(application.substr(application.size() - program.size()), program);
        if (notifier && trigger.arguments == argument)
            platform::RemoveTimeTrigger(trigger.handle);
    }
}

bool AddAlarm(const std::wstring& path, std::int64_t time, const std::wstring& text)
{
    std::int32_t id = 0;
    if (!TakeNextId(id))
        return false;
    {
        RegistryKey alarm;
        if (const LONG created =
                alarm.Create(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\" + AlarmKeyName(id)).c_str());
            created != ERROR_SUCCESS)
            return Failed(created);
        if (!WriteAlarmValues(alarm, path, time, text)) {
            // Saved before the cleanup, whose own calls may replace the last error.
            const DWORD error = GetLastError();
            alarm.Close();
            DeleteAlarm(id);  // no half-written alarm stays behind
            return Failed(static_cast<LONG>(error));
        }
    }
    return ScheduleAlarm(id, time);
}

}  // namespace alarms
