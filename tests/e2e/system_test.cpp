// The three programs as a user meets them: the device installed, the
// resident device shell running with its Today item, the side button
// pressed from another program, alarms falling due and answered through the
// desktop's notification service (dunst of the test's own).
#include <ctime>
#include <regex>

#include "alarms/AlarmScheduling.h"
#include "alarms/AlarmStore.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "recorder/storage/SystemIntegration.h"
#include "tests/e2e/ParlexSession.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/Orphans.h"

namespace {

using namespace parlex_e2e;
using namespace std::chrono_literals;
using parlex_test::BuiltProgram;

class SystemTest : public ParlexTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ParlexTest::SetUp());
        // The recorders the shell starts are this test's to end.
        ASSERT_TRUE(parlex_test::AdoptOrphans());
        int code = 0;
        Shell(BuiltProgram("deviceshell") + " install >/dev/null 2>&1", &code);
        ASSERT_EQ(code, 0);
        RegisterTodayItem();
        SetSideButtonRecording(TRUE);
        Shell("mkdir -p '" + m_parlex + "'");
        m_recorder = parlex_test::TestRoot() + "/home/device/Program Files/Parlex/parlex.exe";
        m_shell = std::make_unique<parlex_test::Child>(std::vector<std::string>{BuiltProgram("deviceshell"), "run"});
        std::string line;
        while (m_shell->ReadLineFor(line, 20s) && line.find("Today item Parlex loaded") == std::string::npos) {
        }
        ASSERT_NE(line.find("Today item Parlex loaded"), std::string::npos) << "the Today item was not loaded";
    }
    void TearDown() override
    {
        for (const pid_t recorder : parlex_test::RunningChildren(m_recorder)) {
            kill(recorder, SIGKILL);
            waitpid(recorder, nullptr, 0);
        }
        if (m_shell)
            m_shell->Kill(SIGTERM), m_shell->Wait();
        ParlexTest::TearDown();
    }

    // The side button, pressed as deviceshell press-button does, or as
    // m_press does where a test gives another way.
    void Press()
    {
        if (m_press) {
            m_press();
            return;
        }
        int code = -1;
        Shell(BuiltProgram("deviceshell") + " press-button", &code);
        EXPECT_EQ(code, 0) << "nothing holds the side button";
    }
    // The recorder processes the shell started.
    int Recorders()
    {
        // "[.]exe" keeps pgrep's own shell out of the count.
        const std::string pattern = m_recorder.substr(0, m_recorder.size() - 4) + "[.]exe";
        return std::stoi("0" + Shell("pgrep -c -f '" + pattern + "'"));
    }
    // What the shell said since it loaded the Today item (for a failure).
    std::string ShellSaid()
    {
        std::string said, line;
        while (m_shell->ReadLineFor(line, 100ms))
            said += line + "\n";
        return said;
    }

    // A recording being made grows past a second; the next press finishes
    // it, and its row opens for a name: the name given is its file's.
    std::string RecordByTheButton(const std::string& name)
    {
        std::string recording;
        EXPECT_TRUE(WaitFor([&] {
            recording = NewestRecording();
            return !recording.empty() && !Finished(recording) && FileSize(recording) > 44 + 2 * 16000;
        })) << "the button did not start a recording";
        Press();
        EXPECT_TRUE(WaitFor([&] { return Finished(recording); })) << "the button did not stop the recording";
        Keys("ctrl+a");
        Type(name);
        Keys("Return");
        const std::string memo = m_parlex + "/" + name + ".wav";
        EXPECT_TRUE(WaitFor([&] { return FileSize(memo) > 0; })) << "the new memo was not listed for its name";
        return memo;
    }
    void ExpectComplete(const std::string& memo)
    {
        SCOPED_TRACE(memo);
        EXPECT_TRUE(Finished(memo));
        const long frames = parlex_test::SoxFrames(memo);
        EXPECT_GE(frames, 16000);
        EXPECT_EQ(parlex_test::PythonWaveFrames(memo), frames);
        ExpectSpeech(memo);
    }

    // The alarm's stored time and the notifier's start moved a few seconds
    // ahead: it falls due while the test looks.
    std::int64_t DueSoon(std::int32_t id)
    {
        std::wstring path, text;
        std::int64_t time = 0;
        EXPECT_TRUE(alarms::ReadAlarm(id, path, time, text));
        for (const platform::TimeTrigger& trigger : platform::PendingTimeTriggers())
            if (trigger.arguments == std::to_wstring(id))
                platform::RemoveTimeTrigger(trigger.handle);
        const std::int64_t due = std::time(nullptr) + 3;
        EXPECT_TRUE(alarms::UpdateAlarm(id, path, due, text));
        EXPECT_TRUE(alarms::ScheduleAlarm(id, due));
        return due;
    }
    std::string Triggers() { return Shell(BuiltProgram("deviceshell") + " schedule --list"); }
    // Add Alarm on the selected memo, Plumber.wav, by taps and keys, with
    // the text "Call the plumber"; the alarm's id once it is stored.
    void AddAlarmToThePlumber(std::int32_t& id)
    {
        Tap(196, 306);
        Keys("Down Down Return");  // "Add Alarm"
        Type("Call the plumber");
        Tap(196, 306);  // "OK"
        std::int64_t time = 0;
        std::wstring text;
        ASSERT_TRUE(WaitFor([&] { return alarms::FindAlarmForFile(L"\\My Documents\\Parlex\\Plumber.wav", time, text, id); }));
    }

    std::string m_recorder;
    std::unique_ptr<parlex_test::Child> m_shell;
    std::function<void()> m_press;
};

// The recorder not running: a press starts it recording, the next stops
// the recording, which is listed and complete; again and again, and no
// process stays behind (twenty rounds; three under a sanitizer).
TEST_F(SystemTest, EachColdStartByTheButtonRecordsOneCompleteMemo)
{
    const int rounds = parlex_test::kSanitizerBuild ? 3 : 20;
    std::vector<std::string> memos;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        Press();
        ASSERT_NO_FATAL_FAILURE(Attach());
        memos.push_back(RecordByTheButton("Round " + std::to_string(round)));
        // The second press's start only brought the first forward, and ends.
        EXPECT_TRUE(WaitFor([&] { return Recorders() == 1; })) << Recorders() << " recorders";
        // (A loaded machine can show the window a moment after the memo.)
        std::string window;
        ASSERT_TRUE(WaitFor([&] { return !(window = Window()).empty(); })) << "no Parlex window to close";
        Shell(BuiltProgram("close_window") + " " + window);
        ASSERT_TRUE(WaitFor([&] { return Recorders() == 0; })) << "the recorder did not end";
        m_pointer.clear();
    }
    EXPECT_EQ(Shell("ls '" + m_parlex + "' | wc -l"), std::to_string(rounds) + "\n");
    for (const std::string& memo : memos)
        ExpectComplete(memo);
}

// The recorder running: idle, playing a memo, and showing Settings, a press
// starts a recording (ending what was on the screen) and the next stops it.
TEST_F(SystemTest, ThePressRecordsWhateverTheRunningRecorderShows)
{
    Press();
    ASSERT_NO_FATAL_FAILURE(Attach());
    const std::string first = RecordByTheButton("First");
    const struct {
        int line;
        std::function<void()> show;
        std::string name;
    } cases[] = {
        {__LINE__, [] {}, "Idle"},
        {__LINE__,
         [&] {
             unlink(m_speaker.c_str());
             Keys("Return");  // plays the selected memo
             EXPECT_TRUE(WaitFor([&] { return FileSize(m_speaker) > 3200; })) << "nothing played";
         },
         "Playing"},
        {__LINE__,
         [&] {
             Tap(196, 306);
             Keys("Down Return");  // "Settings"
         },
         "Settings"},
    };
    std::vector<std::string> memos{first};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        c.show();
        Press();
        memos.push_back(RecordByTheButton(c.name));
    }
    EXPECT_TRUE(WaitFor([&] { return Recorders() == 1; })) << Recorders() << " recorders";
    EXPECT_EQ(Shell("ls '" + m_parlex + "' | wc -l"), "4\n");
    for (const std::string& memo : memos)
        ExpectComplete(memo);
}

// In a Wayland session the side button is the desktop's global shortcut
// (a stand-in portal here): its activation starts Parlex recording, the
// next one stops the recording, which is complete.
TEST_F(SystemTest, InAWaylandSessionTheDesktopsShortcutRecordsAMemo)
{
    m_shell->Kill(SIGTERM), m_shell->Wait();
    const parlex_test::StandInPortal portal;
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    m_shell = std::make_unique<parlex_test::Child>(std::vector<std::string>{BuiltProgram("deviceshell"), "run"});
    unsetenv("XDG_SESSION_TYPE");
    std::string line;
    while (m_shell->ReadLineFor(line, 20s) && line.find("side button") == std::string::npos) {
    }
    ASSERT_NE(line.find("global shortcut"), std::string::npos) << line;
    const std::string session = portal.BoundSession();
    ASSERT_FALSE(session.empty()) << portal.Calls();
    m_press = [&] { EXPECT_TRUE(portal.Activate(session, "side-button")); };

    Press();
    ASSERT_NO_FATAL_FAILURE(Attach());
    const std::string memo = RecordByTheButton("By the shortcut");
    EXPECT_TRUE(WaitFor([&] { return Recorders() == 1; })) << Recorders() << " recorders";
    ExpectComplete(memo);
}

// An alarm added with "Add Alarm" falls due: its notification's choice acts
// on it. "View Item..." plays that memo and the alarm is gone; "Snooze 5
// minutes" moves it by 300 s and the notifier will start again then.
TEST_F(SystemTest, AnAlarmFallsDueAndItsNotificationActsOnIt)
{
    parlex_test::NotificationServer dunst(parlex_test::TestRoot());
    ASSERT_TRUE(dunst.Running());
    const std::string memo = m_parlex + "/Plumber.wav";
    Shell("cp '" + m_speech + "' '" + memo + "'");
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string samples = parlex_test::ReadFile(memo).substr(44);
    const struct {
        int line;
        std::string choice;
    } cases[] = {{__LINE__, "Snooze 5 minutes"}, {__LINE__, "View Item..."}};
    int shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::int32_t id = 0;
        ASSERT_NO_FATAL_FAILURE(AddAlarmToThePlumber(id));
        std::int64_t time = 0;
        std::wstring text;
        const std::int64_t due = DueSoon(id);
        const std::string notification = dunst.WaitShown(++shown);
        ASSERT_NE(notification.find("|Call the plumber"), std::string::npos) << notification << ShellSaid() << Triggers();
        unlink(m_speaker.c_str());
        dunst.Choose(c.choice);
        std::wstring path;
        if (c.choice == "View Item...") {
            ASSERT_TRUE(WaitFor([&] { return FileSize(m_speaker) >= static_cast<long>(samples.size()); }, 30s))
                << "the memo did not play";
            EXPECT_TRUE(parlex_test::ReadFile(m_speaker) == samples) << "the speaker did not get the memo's samples";
            EXPECT_FALSE(alarms::ReadAlarm(id, path, time, text));
        } else {
            ASSERT_TRUE(WaitFor([&] { return alarms::ReadAlarm(id, path, time, text) && time == due + 300; }))
                << "the alarm was not snoozed";
            const std::tm at = platform::CalendarTime(alarms::ToLocalSystemTime(due + 300));
            char when[32];
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &at);
            EXPECT_NE(Triggers().find(std::string(when) + "\t\\Program Files\\Parlex\\pxnotif.exe\t" + std::to_string(id)),
                      std::string::npos)
                << Triggers();
            // Done with it: the next case adds an alarm of its own.
            EXPECT_TRUE(alarms::DeleteAlarm(id));
        }
    }
}

// The registry deleted after the device was installed (a user resetting
// Parlex's settings): Parlex's start writes the install's values again, so
// an alarm added then starts the notifier from the install folder, and it
// rings.
TEST_F(SystemTest, AfterTheRegistryIsDeletedAnAlarmAddedInParlexStillRings)
{
    parlex_test::NotificationServer dunst(parlex_test::TestRoot());
    ASSERT_TRUE(dunst.Running());
    Shell("cp '" + m_speech + "' '" + m_parlex + "/Plumber.wav'");
    Shell("rm -f '" + platform::RegistryDatabasePath() + "' '" + platform::RegistryDatabasePath() + "-wal' '" +
          platform::RegistryDatabasePath() + "-shm'");
    ASSERT_NO_FATAL_FAILURE(Start());
    std::int32_t id = 0;
    ASSERT_NO_FATAL_FAILURE(AddAlarmToThePlumber(id));
    EXPECT_NE(Triggers().find("\t\\Program Files\\Parlex\\pxnotif.exe\t" + std::to_string(id)), std::string::npos)
        << Triggers();
    DueSoon(id);
    const std::string notification = dunst.WaitShown(1);
    EXPECT_NE(notification.find("|Call the plumber"), std::string::npos) << notification << ShellSaid() << Triggers();
}

// The shell started without a display (before the desktop, or in a
// headless session): an alarm added in Parlex rings on the desktop's
// notification service all the same.
TEST_F(SystemTest, AnAlarmRingsThroughTheNotificationServiceWhenTheShellHasNoDisplay)
{
    m_shell->Kill(SIGTERM);
    ASSERT_EQ(m_shell->Wait(), 0);
    m_shell = std::make_unique<parlex_test::Child>(
        std::vector<std::string>{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", BuiltProgram("deviceshell"), "run"});
    std::string line;
    while (m_shell->ReadLineFor(line, 20s) && line.find("running for") == std::string::npos) {
    }
    ASSERT_NE(line.find("running for"), std::string::npos) << "the shell did not start without a display";
    parlex_test::NotificationServer dunst(parlex_test::TestRoot());
    ASSERT_TRUE(dunst.Running());
    Shell("cp '" + m_speech + "' '" + m_parlex + "/Plumber.wav'");
    ASSERT_NO_FATAL_FAILURE(Start());
    std::int32_t id = 0;
    ASSERT_NO_FATAL_FAILURE(AddAlarmToThePlumber(id));
    DueSoon(id);
    const std::string notification = dunst.WaitShown(1);
    EXPECT_NE(notification.find("|Call the plumber"), std::string::npos) << notification << ShellSaid() << Triggers();
}

// Two alarms due together: two notifications, each acting on its own alarm.
TEST_F(SystemTest, TwoAlarmsDueTogetherAreAnsweredEachOnItsOwn)
{
    parlex_test::NotificationServer dunst(parlex_test::TestRoot());
    ASSERT_TRUE(dunst.Running());
    const std::int64_t far = std::time(nullptr) + 86400;
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\a.wav", far, L"First"));
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\b.wav", far, L"Second"));
    const std::int64_t due[] = {DueSoon(100), DueSoon(101)};
    const std::string one = dunst.WaitShown(1), two = dunst.WaitShown(2);
    EXPECT_NE((one + two).find("|First"), std::string::npos);
    EXPECT_NE((one + two).find("|Second"), std::string::npos);
    dunst.Choose("Dismiss");  // one of them
    std::wstring path, text;
    std::int64_t time = 0;
    ASSERT_TRUE(WaitFor([&] { return alarms::ReadAlarm(100, path, time, text) != alarms::ReadAlarm(101, path, time, text); }))
        << "neither alarm was dismissed";
    const std::int32_t kept = alarms::ReadAlarm(100, path, time, text) ? 100 : 101;
    dunst.Choose("Snooze 5 minutes");  // the other
    EXPECT_TRUE(WaitFor([&] { return alarms::ReadAlarm(kept, path, time, text) && time == due[kept - 100] + 300; }));
    EXPECT_EQ(text, kept == 100 ? L"First" : L"Second");
    EXPECT_FALSE(alarms::ReadAlarm(kept == 100 ? 101 : 100, path, time, text));
}

}  // namespace
