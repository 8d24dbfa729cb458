#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "alarms/AlarmScheduling.h"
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

// The .trashinfo's two lines: where the file came from and when it went.
static std::string InfoLine(const std::string& info, const std::string& key)
{
    const std::size_t at = info.find("\n" + key + "=");
    if (at == std::string::npos)
        return "<none>";
    const std::size_t from = at + key.size() + 2;
    return info.substr(from, info.find('\n', from) - from);
}

// A memo goes to the Trash of its own volume, as the desktop's file manager
// expects (the home trash for the documents, the card's own .Trash-UID),
// its alarms with it; it comes back with them,
// under its name or, where a new memo has taken that, beside it.
TEST(RecordingFilesTest, AMemoGoesToItsVolumesTrashAndComesBackWithItsAlarms)
{
    const std::string card = parlex_test::MakeTempFolder("card");
    const bool mounted = mount("tmpfs", card.c_str(), "tmpfs", 0, "size=4m") == 0;
    const std::shared_ptr<void> unmount(nullptr, [&](void*) {
        if (mounted)
            umount2(card.c_str(), MNT_DETACH);
    });
    std::filesystem::create_directories(card + "/Parlex");
    parlex_test::ScopedEnvironment environment;
    environment.Set("PARLEX_STORAGE_CARDS", card);
    const struct {
        int line;
        std::string folder;     // the memo's host folder
        std::wstring device;    // and device folder
        std::string trash;      // where it goes
        std::string infoPath;   // what its .trashinfo says of where it was (absolute: allowed everywhere)
        bool needsMount;
    } cases[] = {
        {__LINE__, parlex_test::TestRoot() + "/documents/Parlex", kFolder, parlex_test::TestRoot() + "/xdg-data/Trash",
         parlex_test::TestRoot() + "/documents/Parlex/Plumber.wav", false},
        {__LINE__, card + "/Parlex", L"\\Storage Card\\Parlex", card + "/.Trash-" + std::to_string(getuid()),
         card + "/Parlex/Plumber.wav", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.needsMount && !mounted) {
            ADD_FAILURE() << "cannot mount a test volume here";
            continue;
        }
        std::filesystem::create_directories(c.folder);
        parlex_test::WriteFile(c.folder + "/Plumber.wav", "RIFF the plumber");
        const std::wstring memo = c.device + L"\\Plumber.wav";
        ASSERT_TRUE(alarms::AddAlarm(memo, 1893456000, L"Call the plumber"));
        const std::time_t before = std::time(nullptr);

        recordings::TrashedRecording trashed;
        EXPECT_TRUE(recordings::CanTrash(memo));
        ASSERT_EQ(recordings::TrashRecording(memo, &trashed), ERROR_SUCCESS);
        EXPECT_FALSE(Exists(memo));
        EXPECT_EQ(alarms::AlarmsForFile(memo).size(), 0u);
        EXPECT_EQ(trashed.file.hostPath, c.trash + "/files/Plumber.wav");
        EXPECT_EQ(parlex_test::ReadFile(c.trash + "/files/Plumber.wav"), "RIFF the plumber");
        const std::string info = parlex_test::ReadFile(c.trash + "/info/Plumber.wav.trashinfo");
        EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
        EXPECT_EQ(InfoLine(info, "Path"), c.infoPath);
        std::tm when{};
        ASSERT_NE(strptime(InfoLine(info, "DeletionDate").c_str(), "%Y-%m-%dT%H:%M:%S", &when), nullptr) << info;
        when.tm_isdst = -1;
        EXPECT_LE(std::abs(std::difftime(std::mktime(&when), before)), 60.0);

        std::wstring restored;
        ASSERT_EQ(recordings::RestoreRecording(trashed, &restored), ERROR_SUCCESS);
        EXPECT_EQ(restored, memo);
        EXPECT_EQ(parlex_test::ReadFile(c.folder + "/Plumber.wav"), "RIFF the plumber");
        EXPECT_FALSE(std::filesystem::exists(c.trash + "/info/Plumber.wav.trashinfo"));
        ASSERT_EQ(alarms::AlarmsForFile(memo).size(), 1u);

        // Gone again, and a new memo takes its name meanwhile: both stay.
        ASSERT_EQ(recordings::TrashRecording(memo, &trashed), ERROR_SUCCESS);
        parlex_test::WriteFile(c.folder + "/Plumber.wav", "RIFF a new one");
        ASSERT_EQ(recordings::RestoreRecording(trashed, &restored), ERROR_SUCCESS);
        EXPECT_EQ(restored, c.device + L"\\Plumber (2).wav");
        EXPECT_EQ(parlex_test::ReadFile(c.folder + "/Plumber.wav"), "RIFF a new one");
        EXPECT_EQ(parlex_test::ReadFile(c.folder + "/Plumber (2).wav"), "RIFF the plumber");
        EXPECT_EQ(alarms::AlarmsForFile(c.device + L"\\Plumber (2).wav").size(), 1u);
        EXPECT_EQ(alarms::AlarmsForFile(memo).size(), 0u);
        alarms::RemoveAlarmsForFile(c.device + L"\\Plumber (2).wav");
    }

    // A memo in the Trash keeps no folder from being deleted.
    std::filesystem::create_directories(parlex_test::TestRoot() + "/documents/Parlex/Sub");
    parlex_test::WriteFile(parlex_test::TestRoot() + "/documents/Parlex/Sub/x.wav", "RIFF");
    recordings::TrashedRecording gone;
    ASSERT_EQ(recordings::TrashRecording(kFolder + L"\\Sub\\x.wav", &gone), ERROR_SUCCESS);
    EXPECT_TRUE(RemoveDirectoryW((kFolder + L"\\Sub").c_str()));

    // A name too long for its .trashinfo to be named after it (80 letters of
    // three bytes each): refused at once, where the Trash would look for a
    // name without end.
    std::string longName;
    for (int i = 0; i < 80; ++i)
        longName += "\u8A9E";
    parlex_test::WriteFile(parlex_test::TestRoot() + "/documents/Parlex/" + longName + ".wav", "RIFF");
    EXPECT_FALSE(recordings::CanTrash(kFolder + L"\\" + platform::FromUtf8(longName) + L".wav"));
    EXPECT_EQ(recordings::TrashRecording(kFolder + L"\\" + platform::FromUtf8(longName) + L".wav", &gone),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(parlex_test::ReadFile(parlex_test::TestRoot() + "/documents/Parlex/" + longName + ".wav"), "RIFF");

    // A volume whose trash cannot be made (a file where the trash would
    // be): refused, the memo and its alarm where they were.
    if (mounted) {
        parlex_test::WriteFile(card + "/.Trash-" + std::to_string(getuid()) + ".tmp", "");
        std::filesystem::remove_all(card + "/.Trash-" + std::to_string(getuid()));
        std::filesystem::rename(card + "/.Trash-" + std::to_string(getuid()) + ".tmp",
                                card + "/.Trash-" + std::to_string(getuid()));
        const std::wstring memo = L"\\Storage Card\\Parlex\\Plumber.wav";
        ASSERT_TRUE(alarms::AddAlarm(memo, 1893456000, L"Call the plumber"));
        recordings::TrashedRecording trashed;
        EXPECT_EQ(recordings::TrashRecording(memo, &trashed), ERROR_ACCESS_DENIED);
        EXPECT_EQ(parlex_test::ReadFile(card + "/Parlex/Plumber.wav"), "RIFF a new one");
        EXPECT_EQ(alarms::AlarmsForFile(memo).size(), 1u);

        // A card made read-only, its trash there from before: refused at once.
        std::filesystem::remove(card + "/.Trash-" + std::to_string(getuid()));
        std::filesystem::create_directories(card + "/.Trash-" + std::to_string(getuid()) + "/files");
        std::filesystem::create_directories(card + "/.Trash-" + std::to_string(getuid()) + "/info");
        ASSERT_EQ(mount(nullptr, card.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        EXPECT_FALSE(recordings::CanTrash(memo));  // (the delete asks only whether to delete it for good)
        EXPECT_EQ(recordings::TrashRecording(memo, &trashed), ERROR_ACCESS_DENIED);
        EXPECT_EQ(parlex_test::ReadFile(card + "/Parlex/Plumber.wav"), "RIFF a new one");
    }
}

// Run by the test below in a process of its own: moves the file its parent
// names into the trash of the data folder it names.
TEST(RecordingFilesTest, DISABLED_TrashesTheFileItsParentNames)
{
    const char* file = std::getenv("PX_TEST_TRASH_FILE");
    const char* data = std::getenv("PX_TEST_TRASH_DATA");
    ASSERT_TRUE(file && data);
    setenv("XDG_DATA_HOME", data, 1);
    platform::TrashedFile trashed;
    EXPECT_EQ(platform::MoveToTrash(platform::FromUtf8(file), &trashed), ERROR_SUCCESS);
}

// A process killed as it moves a memo to the Trash (at the rename, after
// its .trashinfo is written) leaves the memo whole where it was; let run,
// the memo is in the Trash alone. Either way it is in exactly one place.
TEST(RecordingFilesTest, AMoveToTheTrashCutOffLeavesTheMemoWholeInOnePlace)
{
    const std::string folder = parlex_test::TestRoot() + "/documents/Parlex";
    std::filesystem::create_directories(folder);
    const std::string memo = folder + "/Kill.wav", data = parlex_test::MakeTempFolder("data");
    std::string content(300000, 'x');
    parlex_test::WriteFile(memo, content);
    const std::string environment = "PX_TEST_TRASH_FILE='" + memo + "' PX_TEST_TRASH_DATA='" + data + "' ";
    const std::string child = std::filesystem::read_symlink("/proc/self/exe").string() +
                              " --gtest_also_run_disabled_tests --gtest_filter=*DISABLED_TrashesTheFileItsParentNames";
    int code = 0;
    parlex_test::RunShell(environment + "strace -f -qq -o /dev/null -P '" + memo +
                              "' -e inject=rename,renameat,renameat2,link,linkat:signal=KILL " + child + " >/dev/null 2>&1",
                          &code);
    EXPECT_NE(code, 0);  // killed
    // Cut off between its two steps: the .trashinfo written, the file not
    // moved (a .trashinfo without its file is one file managers ignore).
    EXPECT_TRUE(std::filesystem::exists(data + "/Trash/info/Kill.wav.trashinfo"));
    EXPECT_TRUE(parlex_test::ReadFile(memo) == content);
    EXPECT_FALSE(std::filesystem::exists(data + "/Trash/files/Kill.wav"));

    parlex_test::RunShell(environment + child + " >/dev/null 2>&1", &code);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(std::filesystem::exists(memo));
    // Beside the name the stray .trashinfo holds.
    EXPECT_EQ(parlex_test::RunShell("ls '" + data + "/Trash/files'"), "Kill.wav-0001\n");
    EXPECT_TRUE(parlex_test::ReadFile(data + "/Trash/files/Kill.wav-0001") == content);
}
