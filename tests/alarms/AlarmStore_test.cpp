#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <ctime>
#include <string>

#include "alarms/AlarmScheduling.h"
#include "alarms/AlarmStore.h"
#include "platform/base/lasterror.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "shared/registry/RegistryKey.h"
#include "shared/install/ProductInstall.h"
#include "shared/registry/ProductKeys.h"
#include "tests/support/RegistryFaults.h"

namespace {

// Writes one alarm subkey as another program would.
void WriteAlarm(const wchar_t* id, const wchar_t* file, const wchar_t* text, const SYSTEMTIME* time)
{
    RegistryKey key;
    // A failed assertion leaves only this helper, not the test that called it. Creating the subkey
    // also creates the alarms key above it, which some tests then open directly.
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\" + id).c_str()), ERROR_SUCCESS);
    key.SetString(L"FileName", file);
    key.SetString(L"Text", text);
    // A null time leaves the alarm without a "Time" value, which is a case of its own for the
    // readers.
    if (time)
        key.SetBinary(L"Time", time, sizeof *time);
}

class AlarmStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The zone is replaced even if the environment already has one, and tzset makes the C
        // library take it up. Without this the expected hours would depend on the machine running
        // the tests.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

TEST_F(AlarmStoreTest, LocalTimesRoundTripAcrossDaylightSavingAndOldYearsReadAsZero)
{
    // 2026-07-01 12:00:00 UTC is 14:00 summer time in Berlin; 2026-01-15
    // 08:30 UTC is 09:30 winter time.
    struct Case {
        // The case's source line goes into the trace below, so a failure names the row it came
        // from.
        int line;
        std::int64_t utc;
        SYSTEMTIME local;
    };
    // The third field is the weekday, counted from Sunday as 0: 1 July 2026 is a Wednesday, so 3.
    // One row lies two hours ahead of UTC and the other one hour, so a fixed offset could not pass
    // both.
    const Case cases[] = {
        {__LINE__, 1782907200, {2026, 7, 3, 1, 14, 0, 0, 0}},
        {__LINE__, 1768465800, {2026, 1, 4, 15, 9, 30, 0, 0}},
    };
    // Date, weekday and time as one text, so a failure shows them all.
    const auto text = [](const SYSTEMTIME& t) {
        char out[40];
        std::snprintf(out, sizeof out, "%04u-%02u-%02u (%u) %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wDayOfWeek,
                      t.wHour, t.wMinute);
        return std::string(out);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(text(alarms::ToLocalSystemTime(c.utc)), text(c.local));
        // The way back must give the same seconds, so the daylight saving offset has to be worked
        // out from the date itself.
        EXPECT_EQ(alarms::FromLocalSystemTime(c.local), c.utc);
    }
    // Counting seconds from 1970 would give a negative number for 1899; the conversion must answer
    // 0 instead.
    EXPECT_EQ(alarms::FromLocalSystemTime(SYSTEMTIME{1899, 12, 0, 31, 23, 0, 0, 0}), 0);
}

TEST_F(AlarmStoreTest, FindAlarmForFileWalksEveryAlarmAndComparesWithoutCase)
{
    const SYSTEMTIME at{2026, 12, 2, 15, 9, 30, 0, 0};
    // The alarm that does not match comes first, so the search has to go past it to find 101.
    WriteAlarm(L"100", L"\\My Documents\\Parlex\\other.wav", L"", &at);
    WriteAlarm(L"101", L"\\My Documents\\Parlex\\Memo.wav", L"Call back\n", &at);

    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
    // The path differs from the stored one only in letter case, in the folders as well as in the
    // file name.
    ASSERT_TRUE(alarms::FindAlarmForFile(L"\\my documents\\parlex\\MEMO.WAV", time, text, id));
    EXPECT_EQ(id, 101);
    EXPECT_EQ(text, L"Call back\n");
    EXPECT_EQ(time, alarms::FromLocalSystemTime(at));

    // Nothing found: the caller's values stay.
    std::int64_t untouched = 5;
    std::wstring kept = L"kept";
    std::int32_t keptId = 9;
    EXPECT_FALSE(alarms::FindAlarmForFile(L"\\My Documents\\Parlex\\none.wav", untouched, kept, keptId));
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(kept, L"kept");
    EXPECT_EQ(keptId, 9);
}

TEST_F(AlarmStoreTest, AnAlarmWithoutABinaryTimeOrWithAStrangeNameStillMatches)
{
    WriteAlarm(L"x7", L"\\My Documents\\Parlex\\memo.wav", L"t", nullptr);
    RegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\x7").c_str()), ERROR_SUCCESS);
    // The alarm was written without a time; this adds one of type REG_SZ, which a binary read
    // turns down.
    key.SetString(L"Time", L"tomorrow");

    std::int64_t time = 0;
    std::wstring text;
    // Starting at -1 shows that the 0 expected below was really written by the search.
    std::int32_t id = -1;
    ASSERT_TRUE(alarms::FindAlarmForFile(L"\\My Documents\\Parlex\\memo.wav", time, text, id));
    EXPECT_EQ(time, 0);  // not REG_BINARY: left as it was
    EXPECT_EQ(id, 0);    // not a number
    EXPECT_EQ(text, L"t");
}

// A number from outside names an alarm only as a positive 32-bit id: never
// the alarm whose id it shares the low bits with.
TEST(AlarmIdTest, OnlyPositive32BitNumbersNameAnAlarm)
{
    const struct {
        long long number;
        std::optional<std::int32_t> id;
    } cases[] = {
        {100, 100},
        {1, 1},
        {2147483647LL, 2147483647},
        {0, std::nullopt},
        {-105, std::nullopt},
        {2147483648LL, std::nullopt},
        {(1LL << 32) + 105, std::nullopt},  // 105 in its low bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(alarms::AlarmIdOf(c.number), c.id) << c.number;
}

TEST_F(AlarmStoreTest, NoAlarmsKeyMeansNoAlarm)
{
    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
    EXPECT_FALSE(alarms::FindAlarmForFile(L"\\My Documents\\Parlex\\memo.wav", time, text, id));
}

}  // namespace

namespace {

// With a null dir the key is created but InstallDir stays unset, which differs from having no
// settings key at all.
void SetInstallDir(const wchar_t* dir)
{
    RegistryKey settings;
    ASSERT_EQ(settings.Create(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS);
    if (dir)
        settings.SetString(L"InstallDir", dir);
}

std::wstring AlarmFile(const wchar_t* id)
{
    RegistryKey key;
    wchar_t file[260] = {};
    // The marker tells a missing alarm from one that exists without a file name, which gives an
    // empty text.
    if (key.Open(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\" + id).c_str()) != ERROR_SUCCESS)
        return L"<none>";
    key.QueryString(L"FileName", file, 260);
    return file;
}

DWORD NextId()
{
    RegistryKey key;
    DWORD next = 0;
    // The result can be ignored: if the key does not open, the query on the closed wrapper fails
    // and 0 comes back.
    key.Open(HKEY_CURRENT_USER, kAlarmsKey);
    return key.QueryDword(L"NextID", next) == ERROR_SUCCESS ? next : 0;
}

// 2026-08-15 09:00 in the test's time zone (set by the fixture).
std::int64_t August15() { return alarms::FromLocalSystemTime(SYSTEMTIME{2026, 8, 6, 15, 9, 0, 0, 0}); }

}  // namespace

TEST_F(AlarmStoreTest, NewAlarmsTakeIdsFrom100AndHaveTheNotifierStartedWithTheirId)
{
    SetInstallDir(kDefaultInstallDir);
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\a.wav", August15(), L"Call back\n"));
    EXPECT_EQ(AlarmFile(L"100"), L"\\My Documents\\Parlex\\a.wav");
    // The stored number is the id the next alarm will get, so it stands one above the last one
    // used.
    EXPECT_EQ(NextId(), 101u);
    // Two alarms for one recording.
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\a.wav", August15() + 60, L""));
    EXPECT_EQ(AlarmFile(L"101"), L"\\My Documents\\Parlex\\a.wav");
    EXPECT_EQ(NextId(), 102u);

    const auto triggers = platform::PendingTimeTriggers();
    // The count is asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(triggers.size(), 2u);
    EXPECT_EQ(triggers[0].application, std::wstring(kDefaultInstallDir) + L"\\" + kNotifierProgram);
    EXPECT_EQ(triggers[0].arguments, L"100");
    EXPECT_EQ(triggers[1].arguments, L"101");
    EXPECT_EQ(triggers[0].time.wMonth, 8);
    EXPECT_EQ(triggers[0].time.wDay, 15);
    EXPECT_EQ(triggers[0].time.wHour, 9);
    // The second alarm was set 60 seconds after 09:00, so it starts at 09:01.
    EXPECT_EQ(triggers[1].time.wMinute, 1);

    std::wstring path, text;
    std::int64_t time = 0;
    // Reading the first alarm back shows that adding a second one for the same file left it alone.
    ASSERT_TRUE(alarms::ReadAlarm(100, path, time, text));
    EXPECT_EQ(path, L"\\My Documents\\Parlex\\a.wav");
    EXPECT_EQ(time, August15());
    EXPECT_EQ(text, L"Call back\n");
}

TEST_F(AlarmStoreTest, NextIdOfAnotherTypeStartsAgainAt100AndOverwrites)
{
    SetInstallDir(kDefaultInstallDir);
    WriteAlarm(L"100", L"\\My Documents\\Parlex\\old.wav", L"old", nullptr);
    RegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kAlarmsKey), ERROR_SUCCESS);
    // The text "105" is not a REG_DWORD, so it is not taken as a number: counting restarts at 100,
    // not at 105, and the alarm already stored under 100 is replaced.
    key.SetString(L"NextID", L"105");
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\new.wav", August15(), L""));
    EXPECT_EQ(AlarmFile(L"100"), L"\\My Documents\\Parlex\\new.wav");
    EXPECT_EQ(NextId(), 101u);
}

TEST_F(AlarmStoreTest, TheNotifierPathNeedsTheSettingsKeyAndIsBareWithoutInstallDir)
{
    // No settings key exists yet, so there is no path at all, not even the bare program name.
    EXPECT_EQ(alarms::GetNotifierPath(), L"");
    // Adding the first alarm creates the settings key as the parent of
    // "Alarms", so the notifier is then looked for at the device's root.
    EXPECT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\a.wav", August15(), L""));
    // An unset InstallDir adds nothing in front of the backslash, which gives "\pxnotif.exe".
    EXPECT_EQ(alarms::GetNotifierPath(), std::wstring(L"\\") + kNotifierProgram);
    ASSERT_EQ(platform::PendingTimeTriggers().size(), 1u);
    EXPECT_EQ(platform::PendingTimeTriggers()[0].application, std::wstring(L"\\") + kNotifierProgram);
    EXPECT_EQ(platform::PendingTimeTriggers()[0].arguments, L"100");
}

TEST_F(AlarmStoreTest, UpdateDeleteAndRemoveWorkOnWhatIsThereAndCreateNothing)
{
    std::wstring path = L"kept";
    std::wstring text = L"kept";
    std::int64_t time = 7;
    // With nothing stored, each call must fail, and the values passed in must keep what they held.
    EXPECT_FALSE(alarms::ReadAlarm(100, path, time, text));
    EXPECT_FALSE(alarms::UpdateAlarm(100, L"x", 1, L"y"));
    EXPECT_FALSE(alarms::DeleteAlarm(100));
    EXPECT_FALSE(alarms::RemoveAlarmsForFile(L"x"));  // no "Alarms" key at all
    // The refused update must not have created the subkey it was asked to change.
    EXPECT_EQ(AlarmFile(L"100"), L"<none>");
    EXPECT_EQ(path, L"kept");
    EXPECT_EQ(time, 7);

    const SYSTEMTIME at{2026, 8, 6, 15, 9, 0, 0, 0};
    WriteAlarm(L"100", L"\\My Documents\\Parlex\\A.wav", L"", &at);
    WriteAlarm(L"101", L"\\my documents\\parlex\\a.wav", L"", &at);  // next in the walk, same recording
    WriteAlarm(L"102", L"\\My Documents\\Parlex\\b.wav", L"", &at);
    WriteAlarm(L"103", L"\\My Documents\\Parlex\\a.wav", L"", &at);
    // Alarms 100, 101 and 103 match, and 100 and 101 stand side by side on purpose: removing one
    // moves the next into its place, so a walk that simply went on to the next index would skip
    // 101.
    ASSERT_TRUE(alarms::RemoveAlarmsForFile(L"\\My Documents\\Parlex\\a.wav"));
    EXPECT_EQ(AlarmFile(L"100"), L"<none>");
    EXPECT_EQ(AlarmFile(L"101"), L"<none>");
    EXPECT_EQ(AlarmFile(L"103"), L"<none>");
    EXPECT_EQ(AlarmFile(L"102"), L"\\My Documents\\Parlex\\b.wav");
    // Once the alarms key exists, finding no match counts as success, unlike the call above made
    // without the key.
    EXPECT_TRUE(alarms::RemoveAlarmsForFile(L"\\My Documents\\Parlex\\none.wav"));

    // A snooze: a day later under the same id, the file written again.
    ASSERT_TRUE(alarms::UpdateAlarm(102, L"\\My Documents\\Parlex\\b.wav", August15() + 86400, L"Parlex Alarm"));
    ASSERT_TRUE(alarms::ReadAlarm(102, path, time, text));
    // 86400 seconds is one day, and no clock change falls between the two dates, so the hour stays
    // 9 while the day becomes 16.
    EXPECT_EQ(alarms::ToLocalSystemTime(time).wDay, 16);
    EXPECT_EQ(alarms::ToLocalSystemTime(time).wHour, 9);
    EXPECT_EQ(text, L"Parlex Alarm");
    EXPECT_TRUE(alarms::DeleteAlarm(102));
    EXPECT_FALSE(alarms::ReadAlarm(102, path, time, text));
}

// A snoozed alarm is raised again: the notifier is scheduled for the same id
// at the new time.
TEST_F(AlarmStoreTest, ASnoozedAlarmIsScheduledAgainForItsIdAtTheNewTime)
{
    SetInstallDir(kDefaultInstallDir);
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\a.wav", August15(), L""));
    // Scheduling adds a start and leaves the first one waiting, hence two for the same id; 300
    // seconds after 09:00 gives minute 5.
    ASSERT_TRUE(alarms::ScheduleAlarm(100, August15() + 300));
    const auto triggers = platform::PendingTimeTriggers();
    ASSERT_EQ(triggers.size(), 2u);
    EXPECT_EQ(triggers[1].arguments, L"100");
    EXPECT_EQ(triggers[1].time.wMinute, 5);
}

// A removed alarm never rings: its waiting starts of the notifier (the first
// and a snoozed one) go with it, whether the alarm alone is removed or all
// of its memo's; another alarm's start stays.
TEST_F(AlarmStoreTest, ARemovedAlarmTakesItsWaitingStartsWithIt)
{
    SetInstallDir(kDefaultInstallDir);
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\a.wav", August15(), L""));  // 100
    ASSERT_TRUE(alarms::ScheduleAlarm(100, August15() + 300));                            // snoozed
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\b.wav", August15(), L""));  // 101
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\b.wav", August15(), L""));  // 102
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\c.wav", August15(), L""));  // 103
    // Joins the ids of all waiting starts into one text, so a single comparison checks both which
    // are left and their order.
    const auto waiting = [] {
        std::wstring arguments;
        for (const platform::TimeTrigger& trigger : platform::PendingTimeTriggers())
            arguments += trigger.arguments + L" ";
        return arguments;
    };
    // The list is not sorted by time: the snoozed start of 100 at 09:05 stands before 101 at
    // 09:00.
    ASSERT_EQ(waiting(), L"100 100 101 102 103 ");
    // Both starts of 100 must go, so removal cannot stop at the first one with that id.
    ASSERT_TRUE(alarms::DeleteAlarm(100));
    EXPECT_EQ(waiting(), L"101 102 103 ");
    // The capital B shows that the file is matched without case here too; both of its alarms go,
    // and 103 stays.
    ASSERT_TRUE(alarms::RemoveAlarmsForFile(L"\\My Documents\\Parlex\\B.wav"));
    EXPECT_EQ(waiting(), L"103 ");
}

// A write the registry refuses (a full disk, a damaged file) is reported,
// never taken for success.
TEST_F(AlarmStoreTest, AWriteTheRegistryRefusesIsAFailure)
{
    const std::int64_t time = 1798000000;
    // This alarm must be stored before writes are refused, since the update below needs one to
    // fail on.
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\a.wav", time, L"first"));
    // From now on the database itself refuses every "Time" value.
    ASSERT_NO_FATAL_FAILURE(parlex_test::RefuseRegistryWrites("time"));

    // Cleared first, so an error found afterwards must come from the failing call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(alarms::AddAlarm(L"\\My Documents\\Parlex\\b.wav", time, L"second"));
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // the screen says why
    std::wstring path, text;
    std::int64_t read = 0;
    // 101 is the id the refused alarm would have had, as 100 was the last one given out.
    EXPECT_FALSE(alarms::ReadAlarm(101, path, read, text));  // nothing half-written stays
    EXPECT_FALSE(alarms::UpdateAlarm(100, L"\\My Documents\\Parlex\\a.wav", time + 600, L"snoozed"));
    ASSERT_TRUE(alarms::ReadAlarm(100, path, read, text));
    // The refused update must leave the old time in place, not the one 600 seconds later.
    EXPECT_EQ(read, time);
}
