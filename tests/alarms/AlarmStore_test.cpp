#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "alarms/AlarmStore.h"
#include "shared/registry/RegistryKey.h"

namespace {

// Writes one alarm subkey as another program would.
void WriteAlarm(const wchar_t* id, const wchar_t* file, const wchar_t* text, const SYSTEMTIME* time)
{
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, (std::wstring(alarms::kAlarmsKey) + L"\\" + id).c_str()), ERROR_SUCCESS);
    key.SetString(L"FileName", file);
    key.SetString(L"Text", text);
    if (time)
        key.SetBinary(L"Time", time, sizeof *time);
}

class AlarmStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

TEST_F(AlarmStoreTest, LocalTimesRoundTripAcrossDaylightSavingAndOldYearsReadAsZero)
{
    // 2026-07-01 12:00:00 UTC is 14:00 summer time in Berlin; 2026-01-15
    // 08:30 UTC is 09:30 winter time.
    struct Case {
        std::int64_t utc;
        SYSTEMTIME local;
    };
    const Case cases[] = {
        {1782907200, {2026, 7, 3, 1, 14, 0, 0, 0}},
        {1768465800, {2026, 1, 4, 15, 9, 30, 0, 0}},
    };
    for (const Case& c : cases) {
        const SYSTEMTIME local = alarms::ToLocalSystemTime(c.utc);
        EXPECT_EQ(local.wYear, c.local.wYear);
        EXPECT_EQ(local.wMonth, c.local.wMonth);
        EXPECT_EQ(local.wDayOfWeek, c.local.wDayOfWeek);
        EXPECT_EQ(local.wDay, c.local.wDay);
        EXPECT_EQ(local.wHour, c.local.wHour);
        EXPECT_EQ(local.wMinute, c.local.wMinute);
        EXPECT_EQ(alarms::FromLocalSystemTime(c.local), c.utc);
    }
    EXPECT_EQ(alarms::FromLocalSystemTime(SYSTEMTIME{1899, 12, 0, 31, 23, 0, 0, 0}), 0);
}

TEST_F(AlarmStoreTest, FindAlarmForFileWalksEveryAlarmAndComparesWithoutCase)
{
    const SYSTEMTIME at{2026, 12, 2, 15, 9, 30, 0, 0};
    WriteAlarm(L"100", L"\\My Documents\\Parlex\\other.wav", L"", &at);
    WriteAlarm(L"101", L"\\My Documents\\Parlex\\Memo.wav", L"Call back\n", &at);

    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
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
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, (std::wstring(alarms::kAlarmsKey) + L"\\x7").c_str()), ERROR_SUCCESS);
    key.SetString(L"Time", L"tomorrow");

    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = -1;
    ASSERT_TRUE(alarms::FindAlarmForFile(L"\\My Documents\\Parlex\\memo.wav", time, text, id));
    EXPECT_EQ(time, 0);  // not REG_BINARY: left as it was
    EXPECT_EQ(id, 0);    // not a number
    EXPECT_EQ(text, L"t");
}

TEST_F(AlarmStoreTest, NoAlarmsKeyMeansNoAlarm)
{
    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
    EXPECT_FALSE(alarms::FindAlarmForFile(L"\\My Documents\\Parlex\\memo.wav", time, text, id));
}

}  // namespace
