// New alarms and their start of the notifier program: AddAlarm writes the
// alarm under a new id and has the shell start the notifier with that id at
// the alarm's time; ScheduleAlarm does the second half again for an alarm
// that already exists (a snoozed one, at its new time).
#pragma once

#include <cstdint>
#include <string>

namespace alarms {

// True when the alarm was written and the shell accepted its start; false
// with the reason in GetLastError.
bool AddAlarm(const std::wstring& path, std::int64_t time, const std::wstring& text);
// Has the shell start the notifier with the id at the time; true when it
// accepted.
bool ScheduleAlarm(std::int32_t id, std::int64_t time);
// Takes back every start of the notifier still waiting for the alarm (its
// first and any snoozed one), so a removed alarm never rings.
void UnscheduleAlarm(std::int32_t id);
// InstallDir + "\pxnotif.exe"; empty when the settings key is absent.
std::wstring GetNotifierPath();

}  // namespace alarms
