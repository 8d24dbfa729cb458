/*
 * Exercises the recorder's settings getters and setters against the registry values behind them.
 * Most tests store through a setter and read back through the getter, while SetRaw plants a value
 * by type and bytes where a test needs a form or a writer other than the setters. A getter given a
 * missing or malformed value answers with its default, and GetRecordingSampleRate adds a range
 * check on top of the stored rate. The tests share one registry key, and the first holds only if
 * nothing has created that key before it.
 */
#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "recorder/storage/Settings.h"
#include "shared/registry/RegistryKey.h"

namespace {

// Creates the key if it is absent, so a value can be planted before any setter has run. A failed
// ASSERT returns from this helper only; the calling test carries on.
void SetRaw(const wchar_t* name, DWORD type, const std::string& data)
{
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.Handle(), name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

TEST(SettingsTest, AFreshDeviceGivesTheDefaultsAndTheFirstSetterCreatesTheKey)
{
    EXPECT_EQ(GetBrowseSubfolders(), 0u);
    EXPECT_EQ(GetSampleRate(), 16000u);
    EXPECT_EQ(GetRecordingsPath(), L"\\My Documents\\Parlex");
    EXPECT_EQ(GetInstallDir(), L"");
    RegistryKey key;
    EXPECT_NE(key.Open(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS);  // reading created nothing

    SetSampleRate(8000);
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS);
    EXPECT_EQ(GetSampleRate(), 8000u);
}

TEST(SettingsTest, EachSetterIsSeenByTheNextReadWithoutACache)
{
    SetBrowseSubfolders(1);
    SetRecordingsPath(L"\\Storage Card\\Parlex");
    SetSampleRate(44100);
    EXPECT_EQ(GetBrowseSubfolders(), 1u);
    EXPECT_EQ(GetRecordingsPath(), L"\\Storage Card\\Parlex");
    EXPECT_EQ(GetSampleRate(), 44100u);
    // A write by any other writer is seen at once too.
    SetRaw(L"SampleRate", REG_DWORD, std::string("\x22\x56\0\0", 4));
    // The four bytes are little-endian 0x5622, which is 22050.
    EXPECT_EQ(GetSampleRate(), 22050u);
}

TEST(SettingsTest, StoredValuesOfTheWrongFormFallBackToTheDefaults)
{
    struct Case {
        int line;
        const wchar_t* name;
        DWORD type;
        std::string data;
    };
    const std::string zero(2, '\0');
    // Each row spoils one value by its type, its length or its ending. The long path has 260
    // characters, so with its terminator it needs 261.
    const Case cases[] = {
        {__LINE__, L"SampleRate", REG_SZ, platform::ToUtf16Le(L"22050") + zero},
        {__LINE__, L"BrowseSubfolders", REG_BINARY, std::string("\1\0\0\0", 4)},
        {__LINE__, L"Path", REG_DWORD, std::string("\1\0\0\0", 4)},
        {__LINE__, L"Path", REG_SZ, platform::ToUtf16Le(std::wstring(260, L'x')) + zero},  // too long
        {__LINE__, L"InstallDir", REG_SZ, platform::ToUtf16Le(L"\\Program Files")},      // no terminator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetRaw(c.name, c.type, c.data);
        // All four settings are read for each row, so one bad value must not disturb the others.
        EXPECT_EQ(GetSampleRate(), 16000u);
        EXPECT_EQ(GetBrowseSubfolders(), 0u);
        EXPECT_EQ(GetRecordingsPath(), L"\\My Documents\\Parlex");
        EXPECT_EQ(GetInstallDir(), L"");
        RegistryKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS);
        // Removes the planted value so that the next row is tested alone.
        RegDeleteValueW(key.Handle(), c.name);
    }
}

TEST(SettingsTest, StoredValuesAreReturnedAsStored)
{
    SetBrowseSubfolders(2);  // any nonzero value includes subfolders
    EXPECT_EQ(GetBrowseSubfolders(), 2u);
    SetSampleRate(12345);    // only the settings screen limits the rates
    EXPECT_EQ(GetSampleRate(), 12345u);
    // One backslash and 258 letters make 259 characters, the longest path read back. With one
    // more, the getter falls back to the default path.
    const std::wstring path259 = L"\\" + std::wstring(258, L'p');
    SetRecordingsPath(path259);
    EXPECT_EQ(GetRecordingsPath(), path259);
    SetRecordingsPath(path259 + L"p");
    EXPECT_EQ(GetRecordingsPath(), L"\\My Documents\\Parlex");
    SetRaw(L"InstallDir", REG_SZ, platform::RegStringData(L"\\Program Files\\Parlex"));
    EXPECT_EQ(GetInstallDir(), L"\\Program Files\\Parlex");
}

// A stored rate outside what the recorder offers a choice within records
// at the default, and says so with the rate it found.
TEST(SettingsTest, ARecordingRateOutOfRangeRecordsAtTheDefaultAndSaysSo)
{
    const struct {
        int line;
        DWORD stored;
        DWORD used;
        bool said;
    } cases[] = {
        {__LINE__, 8000, 8000, false},   {__LINE__, 11025, 11025, false}, {__LINE__, 44100, 44100, false},
        {__LINE__, 7999, 16000, true},   {__LINE__, 44101, 16000, true},  {__LINE__, 96000, 16000, true},
        {__LINE__, 0, 16000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The setter accepts even 0 and 96000: the range is applied when the recording rate is
        // asked for, not when it is stored.
        ASSERT_EQ(SetSampleRate(c.stored), ERROR_SUCCESS);
        // Starts with text in it, so a usable rate has to clear the message and not merely leave
        // it alone.
        std::wstring problem = L"left from before";
        EXPECT_EQ(GetRecordingSampleRate(problem), c.used);
        EXPECT_EQ(problem, c.said ? L"The recording sample rate in the settings, " + std::to_wstring(c.stored) +
                                        L" Hz, is outside 8000 to 44100 Hz: 16000 Hz is used instead. Choose a rate "
                                        L"in Settings."
                                  : L"");
    }
}

}  // namespace
