/*
 * Stores alarms as registry subkeys named by decimal id and finds them by id or by recording path.
 * Calls that take an id go straight to the registry, and listing or removing by path walks the
 * subkeys there. Looking up a recording's first alarm instead uses an index shared by the
 * process's threads under a mutex, rebuilt when the registry's generation number has changed.
 * Deletion removes the subkey first and then takes back the waiting starts through
 * UnscheduleAlarm. Updating an alarm changes its stored values and leaves its start as it was.
 */
#include "alarms/AlarmStore.h"

#include <limits>

#include "alarms/AlarmScheduling.h"

#include <ctime>
#include <unordered_map>
#include <cwchar>

#include "platform/base/mutex.h"
#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "shared/registry/RegistryKey.h"

namespace alarms {

namespace {

constexpr DWORD kStringCapacity = 260;
// A 32-bit id takes at most 11 characters, as in "-2147483648", plus the terminator.
constexpr DWORD kNameCapacity = 30;

// A value read into a 260-character buffer; empty when absent or too long.
bool ReadString(const RegistryKey& key, LPCWSTR name, std::wstring& out)
{
    wchar_t buffer[kStringCapacity];
    if (key.QueryString(name, buffer, kStringCapacity) != ERROR_SUCCESS)
        return false;
    // Assigned after a successful query, so on failure the caller's string stays as it was.
    out = buffer;
    return true;
}

bool ReadTime(const RegistryKey& key, std::int64_t& out)
{
    SYSTEMTIME stored{};
    if (key.QueryBinary(L"Time", &stored, sizeof stored) != ERROR_SUCCESS)
        return false;
    out = FromLocalSystemTime(stored);
    return true;
}

}  // namespace

SYSTEMTIME ToLocalSystemTime(std::int64_t time) { return platform::EpochToLocalTime(time); }

std::int64_t FromLocalSystemTime(const SYSTEMTIME& local)
{
    // std::tm counts years from 1900, so an earlier year would be negative there. The zeroed
    // SYSTEMTIME that ReadTime starts from has year 0 and gives 0 here.
    if (local.wYear < 1900)
        return 0;
    std::tm calendar = platform::CalendarTime(local);
    return static_cast<std::int64_t>(std::mktime(&calendar));
}

std::wstring AlarmKeyName(std::int32_t id) { return std::to_wstring(id); }

std::optional<std::int32_t> AlarmIdOf(long long number)
{
    // The range is checked before the cast: 4294967301 is 2^32 + 5 and would otherwise become
    // alarm 5.
    if (number <= 0 || number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(number);
}

bool WriteAlarmValues(RegistryKey& key, const std::wstring& path, std::int64_t time, const std::wstring& text)
{
    const SYSTEMTIME local = ToLocalSystemTime(time);
    // The values are written in turn and the first failure stops the rest, so those already
    // written stay changed when this returns false.
    LONG result = key.SetString(L"FileName", path.c_str());
    if (result == ERROR_SUCCESS)
        result = key.SetString(L"Text", text.c_str());
    if (result == ERROR_SUCCESS)
        result = key.SetBinary(L"Time", &local, sizeof local);
    if (result != ERROR_SUCCESS)
        SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
}

bool ReadAlarm(std::int32_t id, std::wstring& path, std::int64_t& time, std::wstring& text)
{
    RegistryKey alarm;
    if (alarm.Open(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\" + AlarmKeyName(id)).c_str()) != ERROR_SUCCESS)
        return false;
    // The three results are ignored on purpose of the contract: an existing subkey is enough for
    // true, so callers set defaults first, as TakeAlarmRecording does with time = 0.
    ReadString(alarm, L"FileName", path);
    ReadString(alarm, L"Text", text);
    ReadTime(alarm, time);
    return true;
}

std::optional<std::wstring> TakeAlarmRecording(long long number)
{
    const std::optional<std::int32_t> id = AlarmIdOf(number);
    std::wstring path, text;
    std::int64_t time = 0;
    if (!id || !ReadAlarm(*id, path, time, text))
        return std::nullopt;
    // The path has to be read before this, because deleting the subkey takes its "FileName" along.
    DeleteAlarm(*id);
    return path;
}

bool UpdateAlarm(std::int32_t id, const std::wstring& path, std::int64_t time, const std::wstring& text)
{
    RegistryKey alarm;
    if (alarm.Open(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\" + AlarmKeyName(id)).c_str()) != ERROR_SUCCESS)
        return false;
    // A new time is only stored here; the start at that time is requested separately with
    // ScheduleAlarm.
    return WriteAlarmValues(alarm, path, time, text);
}

bool DeleteAlarm(std::int32_t id)
{
    RegistryKey alarms;
    if (alarms.Open(HKEY_CURRENT_USER, kAlarmsKey) != ERROR_SUCCESS)
        return false;
    if (alarms.DeleteSubkey(AlarmKeyName(id).c_str()) != ERROR_SUCCESS)
        return false;
    // Reached only once the subkey is gone, so an alarm that could not be deleted keeps its start.
    UnscheduleAlarm(id);
    return true;
}

std::vector<std::int32_t> AlarmsForFile(const std::wstring& path)
{
    std::vector<std::int32_t> ids;
    RegistryKey alarms;
    if (alarms.Open(HKEY_CURRENT_USER, kAlarmsKey) != ERROR_SUCCESS)
        return ids;
    wchar_t name[kNameCapacity];
    for (DWORD index = 0; alarms.EnumSubkey(index, name, kNameCapacity) == ERROR_SUCCESS; ++index) {
        RegistryKey alarm;
        std::wstring file;
        if (alarm.Open(alarms.Handle(), name) == ERROR_SUCCESS && ReadString(alarm, L"FileName", file) &&
            platform::EqualsNoCase(file, path))
            ids.push_back(static_cast<std::int32_t>(std::wcstol(name, nullptr, 10)));
    }
    return ids;
}

bool RemoveAlarmsForFile(const std::wstring& path)
{
    RegistryKey alarms;
    if (alarms.Open(HKEY_CURRENT_USER, kAlarmsKey) != ERROR_SUCCESS)
        return false;
    wchar_t name[kNameCapacity];
    // The walk goes on after the last name it gave, so a removal never
    // skips the entry that follows it.
    for (DWORD index = 0; alarms.EnumSubkey(index, name, kNameCapacity) == ERROR_SUCCESS; ++index) {
        std::wstring file;
        {
            // This scope destroys the alarm's own RegistryKey before DeleteSubkey is called on the
            // same subkey.
            RegistryKey alarm;
            if (alarm.Open(alarms.Handle(), name) != ERROR_SUCCESS)
                continue;
            ReadString(alarm, L"FileName", file);
        }
        if (platform::EqualsNoCase(file, path) && alarms.DeleteSubkey(name) == ERROR_SUCCESS)
            UnscheduleAlarm(static_cast<std::int32_t>(std::wcstol(name, nullptr, 10)));
    }
    return true;
}

namespace {

// What a walk of the alarms found: for each recording (its path folded),
// the first alarm that names it. Kept while the registry stays unchanged.
struct AlarmIndex {
    struct Entry {
        std::int32_t id;
        std::wstring text;
        // These flags let FindAlarmForFile leave the caller's text or time alone when the value
        // could not be read.
        bool hasText;
        std::int64_t time;
        bool hasTime;
    };
    std::uint64_t generation = 0;
    bool exists = false;  // the "Alarms" key opened
    std::unordered_map<std::wstring, Entry> byFile;
};

platform::Mutex g_indexMutex;
AlarmIndex g_index PX_GUARDED_BY(g_indexMutex);

// The walk: each subkey by rising index, its "FileName" compared without
// case; the first alarm of a recording wins.
void Rebuild(AlarmIndex& index)
{
    index.byFile.clear();
    RegistryKey alarms;
    index.exists = alarms.Open(HKEY_CURRENT_USER, kAlarmsKey) == ERROR_SUCCESS;
    if (!index.exists)
        return;
    wchar_t name[kNameCapacity];
    for (DWORD i = 0; alarms.EnumSubkey(i, name, kNameCapacity) == ERROR_SUCCESS; ++i) {
        RegistryKey alarm;
        if (alarm.Open(alarms.Handle(), name) != ERROR_SUCCESS)
            continue;
        std::wstring file;
        ReadString(alarm, L"FileName", file);
        AlarmIndex::Entry entry{static_cast<std::int32_t>(std::wcstol(name, nullptr, 10)), {}, false, 0, false};
        entry.hasText = ReadString(alarm, L"Text", entry.text);
        entry.hasTime = ReadTime(alarm, entry.time);
        // try_emplace keeps an existing entry: if subkeys 3 and 7 name the same recording and 3 is
        // enumerated first, 3 stays. Lookups must fold the path the same way to match.
        index.byFile.try_emplace(platform::FoldCase(file), std::move(entry));
    }
}

}  // namespace

bool FindAlarmForFile(const std::wstring& path, std::int64_t& time, std::wstring& text, std::int32_t& id)
{
    platform::MutexLock lock(g_indexMutex);
    // The generation is read first: a write during the walk makes the next
    // call walk again.
    const std::uint64_t generation = platform::RegistryGeneration();
    if (g_index.generation != generation) {
        Rebuild(g_index);
        // With generation 5 read before the walk and a write raising it to 6 meanwhile, 5 is
        // stored, and the next call sees the difference.
        g_index.generation = generation;
    }
    const auto found = g_index.byFile.find(platform::FoldCase(path));
    if (found == g_index.byFile.end())
        return false;
    // The reference points into the shared index, so the values are copied out while the lock is
    // still held.
    const AlarmIndex::Entry& entry = found->second;
    id = entry.id;
    if (entry.hasText)
        text = entry.text;
    if (entry.hasTime)
        time = entry.time;
    return true;
}

}  // namespace alarms
