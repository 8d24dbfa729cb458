// The alarms of the registry: the key "Alarms" below the settings key of
// HKEY_CURRENT_USER, one subkey per alarm named by its id in decimal, with "FileName"
// (the recording's full path), "Text" and "Time" (a 16-byte SYSTEMTIME in
// local time). Every call opens and closes its keys itself: the recorder and
// the notifier may work on the same alarms at once.
//
// Out arguments that are not found keep what the caller put in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "shared/registry/ProductKeys.h"

class RegistryKey;

namespace alarms {

// Seconds since the Unix epoch (UTC) <-> the local calendar time stored as
// "Time", by the C library's time-zone and daylight-saving rules. A stored
// year below 1900 reads as 0.
SYSTEMTIME ToLocalSystemTime(std::int64_t time);
std::int64_t FromLocalSystemTime(const SYSTEMTIME& local);

// The subkey of an alarm id ("%ld").
std::wstring AlarmKeyName(std::int32_t id);

// The alarm a number from outside names (a command line, a message's
// parameter): alarm ids are positive 32-bit numbers; any other number names
// none, never one whose number it shares the low bits with.
std::optional<std::int32_t> AlarmIdOf(long long number);

// The recording of the alarm a number from outside names (AlarmIdOf), the
// alarm then deleted: an alarm played is done. None where no alarm is.
std::optional<std::wstring> TakeAlarmRecording(long long number);

// True when the alarm's subkey exists; each value read fills its argument.
bool ReadAlarm(std::int32_t id, std::wstring& path, std::int64_t& time, std::wstring& text);
// Rewrites an existing alarm (never creates one); false when it is gone.
bool UpdateAlarm(std::int32_t id, const std::wstring& path, std::int64_t time, const std::wstring& text);
// True when the alarm's subkey was removed.
bool DeleteAlarm(std::int32_t id);
// The first alarm (in the registry's order) whose recording is path,
// compared without case.
bool FindAlarmForFile(const std::wstring& path, std::int64_t& time, std::wstring& text, std::int32_t& id);
// The ids of every alarm of the recording, compared without case.
std::vector<std::int32_t> AlarmsForFile(const std::wstring& path);
// Removes every alarm of the recording; false only when there are no alarms
// at all to look through.
bool RemoveAlarmsForFile(const std::wstring& path);

// Writes "FileName", "Text" and "Time" into an open alarm key; false, with
// the registry's error in GetLastError, when any of the three could not be
// written.
bool WriteAlarmValues(RegistryKey& key, const std::wstring& path, std::int64_t time, const std::wstring& text);

}  // namespace alarms
