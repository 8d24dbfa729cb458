/*
 * Checks renaming, moving and deleting a memo together with the alarms that point at it. Memo
 * writes a small file through the host's file system and returns its device path, which is what
 * the functions under test take. AddAlarm and AlarmPath write and read the alarm's registry values
 * directly, so a test can see whether the stored path followed the file. Each operation must keep
 * file and alarms in step, whether it succeeds or is refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "alarms/AlarmStore.h"
#include "platform/base/text.h"
#include "platform/files/files.h"
#include "recorder/storage/RecordingFiles.h"
#include "shared/registry/ProductKeys.h"
#include "shared/registry/RegistryKey.h"
#include "tests/support/TestSupport.h"

namespace {

const std::wstring kFolder = L"\\My Documents\\Parlex";

// A memo in the documents' Parlex folder; its device path.
std::wstring Memo(const std::string& name)
{
    // The host's documents/Parlex folder is the one the device path in kFolder names.
    const std::string folder = parlex_test::TestRoot() + "/documents/Parlex";
    std::filesystem::create_directories(folder);
    parlex_test::WriteFile(folder + "/" + name, "RIFF");
    return kFolder + L"\\" + platform::FromUtf8(name);
}

// With PathUse::Existing, an empty host path means that nothing is there.
bool Exists(const std::wstring& path) { return !platform::HostPath(path, platform::PathUse::Existing, nullptr).empty(); }

void AddAlarm(std::int32_t id, const std::wstring& path)
{
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\" + alarms::AlarmKeyName(id)).c_str()),
              ERROR_SUCCESS);
    ASSERT_TRUE(alarms::WriteAlarmValues(key, path, 1700000000, L"Call Bob"));
}

// The marker for a missing alarm differs from every path the tests use, so a deleted alarm cannot
// pass for one that was kept.
std::wstring AlarmPath(std::int32_t id)
{
    std::wstring path, text;
    std::int64_t time = 0;
    return alarms::ReadAlarm(id, path, time, text) ? path : L"<gone>";
}

TEST(RecordingFilesTest, RenameKeepsToTheFolderAndRefusesNamesThatWouldLoseTheMemo)
{
    // Stays in place through all the cases, as the name already in use.
    Memo("taken.wav");
    struct Case {
        int line;
        const wchar_t* typed;
        DWORD error;
        const wchar_t* name;
        bool alarm = false;  // the memo has an alarm, which follows it
    };
    const Case cases[] = {
        {__LINE__, L"Plumber", ERROR_SUCCESS, L"Plumber.wav"},     // ".wav" added
        {__LINE__, L"MEMO", ERROR_SUCCESS, L"MEMO.wav", true},     // other capitals only
        {__LINE__, L"Dentist.WAV", ERROR_SUCCESS, L"Dentist.WAV"}, // kept in any case
        {__LINE__, L"memo", ERROR_SUCCESS, L"memo.wav"},           // unchanged: done at once
        {__LINE__, L"taken", ERROR_ALREADY_EXISTS, L"taken.wav"},
        {__LINE__, L"sub\\memo", ERROR_INVALID_NAME, L"sub\\memo.wav"},
        {__LINE__, L"../memo", ERROR_INVALID_NAME, L"../memo.wav"},
        {__LINE__, L".wav", ERROR_INVALID_NAME, L".wav"},
        {__LINE__, L".hidden", ERROR_INVALID_NAME, L".hidden.wav"},
        {__LINE__, L"   ", ERROR_INVALID_NAME, L"   .wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Written anew for each case, since the end of the loop deletes whatever the case left.
        const std::wstring memo = Memo("memo.wav");
        if (c.alarm)
            AddAlarm(301, memo);
        const recordings::Rename renamed = recordings::RenameRecording(memo, c.typed);
        EXPECT_EQ(renamed.error, c.error);
        EXPECT_EQ(renamed.name, c.name);
        // A refused rename still reports the name it tried, with its extension, but its path
        // remains the memo's old one. For "taken" that is name "taken.wav" and path "memo.wav".
        const std::wstring expected = c.error == ERROR_SUCCESS ? kFolder + L"\\" + c.name : memo;
        EXPECT_EQ(renamed.path, expected);
        EXPECT_TRUE(Exists(expected));
        // When only capitals change, old and new are the same path without regard to case, so the
        // old one cannot be expected to be missing.
        if (!platform::EqualsNoCase(renamed.path, memo)) {
            EXPECT_FALSE(Exists(memo));
        }
        if (c.alarm) {
            EXPECT_EQ(AlarmPath(301), expected);
            alarms::DeleteAlarm(301);
        }
        // The returned path is right after success and refusal alike, so no memo is left for the
        // next case.
        DeleteFileW(renamed.path.c_str());
    }
    // The refused rename must not have replaced or removed the file that held the name.
    EXPECT_TRUE(Exists(kFolder + L"\\taken.wav"));
}

// A memo's alarms go with it when it is renamed or moved, and with it when
// it is deleted; a move that fails changes nothing.
TEST(RecordingFilesTest, AlarmsFollowTheMemo)
{
    const std::wstring memo = Memo("alarmed.wav");
    AddAlarm(201, memo);
    // Two alarms on one memo show that every matching alarm is updated, not just the first found.
    AddAlarm(202, memo);
    EXPECT_TRUE(recordings::HasAlarm(memo));

    const recordings::Rename renamed = recordings::RenameRecording(memo, L"Bob");
    ASSERT_EQ(renamed.error, ERROR_SUCCESS);
    EXPECT_EQ(AlarmPath(201), renamed.path);
    EXPECT_EQ(AlarmPath(202), renamed.path);
    EXPECT_FALSE(recordings::HasAlarm(memo));

    ASSERT_TRUE(CreateDirectoryW((kFolder + L"\\Calls").c_str(), nullptr));
    const std::wstring moved = kFolder + L"\\Calls\\Bob.wav";
    // MoveRecording is handed the function that moves the file and passes on its error, so the
    // failing move below is a real one.
    const auto move = [](const std::wstring& from, const std::wstring& to) { return MoveFileW(from.c_str(), to.c_str()); };
    ASSERT_EQ(recordings::MoveRecording(renamed.path, moved, move), ERROR_SUCCESS);
    EXPECT_EQ(AlarmPath(201), moved);
    EXPECT_TRUE(recordings::HasAlarm(moved));

    // Into a folder that is not there: nothing moves, the alarms stay.
    EXPECT_EQ(recordings::MoveRecording(moved, kFolder + L"\\Nowhere\\Bob.wav", move), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(Exists(moved));
    EXPECT_EQ(AlarmPath(202), moved);

    ASSERT_EQ(recordings::DeleteRecording(moved), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(moved));
    EXPECT_EQ(AlarmPath(201), L"<gone>");
    EXPECT_EQ(AlarmPath(202), L"<gone>");
    // A second delete reports the missing file instead of success.
    EXPECT_EQ(recordings::DeleteRecording(moved), ERROR_FILE_NOT_FOUND);
}

}  // namespace
