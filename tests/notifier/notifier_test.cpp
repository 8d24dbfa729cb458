// pxnotif as the shell starts it at an alarm's time, on an X server of its
// own and a session bus of its own on which nothing is started on demand.
// With dunst as the desktop's notification service, each choice is made
// through dunst's context menu, whose menu command is a script that picks
// the line the test names; with no service, through the notifier's own
// bubble, by xdotool.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "alarms/AlarmStore.h"
#include "platform/base/text.h"
#include "platform/shell/shell.h"
#include "shared/registry/ProductKeys.h"
#include "shared/registry/RegistryKey.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using parlex_test::BuiltProgram;
using parlex_test::Child;

constexpr std::int32_t kId = 105;

std::string Shell(const std::string& command, int* code = nullptr) { return parlex_test::RunShell(command, code); }

// 2006-08-15 09:00 local time.
std::int64_t August15()
{
    return alarms::FromLocalSystemTime(SYSTEMTIME{2006, 8, 2, 15, 9, 0, 0, 0});
}

void StoreAlarm(const std::wstring& text)
{
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\105").c_str()), ERROR_SUCCESS);
    ASSERT_TRUE(alarms::WriteAlarmValues(key, L"\\My Documents\\Parlex\\Call Bob.wav", August15(), text));
}

struct Stored {
    bool found = false;
    std::wstring path;
    std::wstring text;
    std::int64_t time = 0;
};
Stored Alarm()
{
    Stored stored;
    stored.found = alarms::ReadAlarm(kId, stored.path, stored.time, stored.text);
    return stored;
}

// The notifier's starts the shell holds, as "time program argument".
std::string Triggers()
{
    std::string all;
    for (const platform::TimeTrigger& trigger : platform::PendingTimeTriggers()) {
        const std::tm at = platform::CalendarTime(trigger.time);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &at);
        all += std::string(when) + " " + platform::ToUtf8(trigger.application) + " " + platform::ToUtf8(trigger.arguments) + "\n";
    }
    return all;
}

class NotifierTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<parlex_test::XServer>();
        ASSERT_TRUE(m_server->Use()) << "Xvfb did not start";
        m_root = parlex_test::TestRoot();
        // The device as a program's first start installs it, its install
        // folder then set elsewhere.
        parlex_test::Child install({parlex_test::BuiltProgram("deviceshell"), "install"});
        ASSERT_EQ(install.Wait(), 0);
        RegistryKey settings;
        ASSERT_EQ(settings.Create(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS);
        ASSERT_EQ(settings.SetString(L"InstallDir", L"\\Elsewhere"), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        if (m_notifier)
            m_notifier->Kill(SIGKILL), m_notifier->Wait();
        m_dunst.reset();
        m_server.reset();
    }

    void StartDunst()
    {
        m_dunst = std::make_unique<parlex_test::NotificationServer>(m_root);
        ASSERT_TRUE(m_dunst->Running()) << "dunst did not start";
    }
    // withoutDisplay: as a shell started before the desktop starts it.
    void StartNotifier(const std::string& commandLine = std::to_string(kId), bool withoutDisplay = false)
    {
        std::vector<std::string> argv{BuiltProgram("pxnotif"), commandLine};
        if (withoutDisplay)
            argv.insert(argv.begin(), {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
        m_notifier = std::make_unique<Child>(argv);
    }
    // The next notification shown.
    std::string Shown()
    {
        const std::string shown = m_dunst->WaitShown(++m_shown);
        EXPECT_FALSE(shown.empty()) << "no notification was shown";
        return shown;
    }
    void ChooseInDunst(const std::string& choice) { m_dunst->Choose(choice); }
    // The notifier's exit code once it ended by itself.
    int Ended()
    {
        const bool ended = parlex_test::WaitUntil([&] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(m_notifier->Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid != 0;
        }, 20s);
        EXPECT_TRUE(ended) << "the notifier did not end";
        const int code = ended ? m_notifier->Wait() : -1;
        m_notifier.reset();
        return code;
    }

    std::unique_ptr<parlex_test::XServer> m_server;
    std::unique_ptr<parlex_test::NotificationServer> m_dunst;
    int m_shown = 0;
    std::unique_ptr<Child> m_notifier;
    std::string m_root;
};

TEST_F(NotifierTest, TheAlarmIsShownWithItsTextOrTheTitle)
{
    ASSERT_NO_FATAL_FAILURE(StartDunst());
    const struct {
        int line;
        std::wstring stored;
        std::string body;
    } cases[] = {
        {__LINE__, L"Ring Bob\nabout the <boat> & car\n", "Ring Bob\nabout the <boat> & car"},
        {__LINE__, std::wstring(260, L'x'), "Parlex Alarm"},  // longer than an alarm's text can be
        {__LINE__, std::wstring(259, L'x'), std::string(259, 'x')},
        {__LINE__, L"", "Parlex Alarm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_NO_FATAL_FAILURE(StoreAlarm(c.stored));
        StartNotifier();
        const std::string shown = Shown();
        EXPECT_EQ(shown.substr(0, 14), "Parlex Alarm  ");  // and the time
        EXPECT_EQ(shown.substr(shown.find('|') + 1), c.body);
        ChooseInDunst("Snooze 5 minutes");
        EXPECT_EQ(Ended(), 0);
    }
}

TEST_F(NotifierTest, AnAlarmRemovedBeforeItsTimeShowsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartDunst());
    for (const std::string commandLine : {"105", "", "none"}) {
        SCOPED_TRACE(commandLine);
        StartNotifier(commandLine);
        EXPECT_EQ(Ended(), 0);
    }
    EXPECT_EQ(Shell("dunstctl count history"), "0\n");
}

// Each choice of dunst's menu, on the alarm stored for 2006-08-15 09:00.
TEST_F(NotifierTest, EachChoiceThroughTheServiceActsOnTheAlarm)
{
    ASSERT_NO_FATAL_FAILURE(StartDunst());
    // The recorder in the install folder set: a stand-in that writes down
    // its arguments; the broadcast heard by a watcher.
    const std::string elsewhere = m_root + "/home/device/Elsewhere";
    Shell("mkdir -p '" + elsewhere + "'");
    parlex_test::WriteFile(elsewhere + "/parlex.exe", "#!/bin/sh\necho \"$@\" > '" + m_root + "/started'\n");
    chmod((elsewhere + "/parlex.exe").c_str(), 0755);
    Child watch({BuiltProgram("deviceshell"), "watch", "ParlexPlay"});

    const struct {
        int line;
        std::string choice;
        bool kept;
        std::string time;  // the stored time after it
    } cases[] = {
        {__LINE__, "Snooze 5 minutes", true, "2006-08-15 09:05"},
        {__LINE__, "Snooze 15 minutes", true, "2006-08-15 09:15"},
        {__LINE__, "Snooze 1 hour", true, "2006-08-15 10:00"},
        {__LINE__, "Snooze 1 day", true, "2006-08-16 09:00"},
        {__LINE__, "Dismiss", false, ""},
        {__LINE__, "View Item...", true, "2006-08-15 09:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        for (const platform::TimeTrigger& trigger : platform::PendingTimeTriggers())
            platform::RemoveTimeTrigger(trigger.handle);
        ASSERT_NO_FATAL_FAILURE(StoreAlarm(L"Call Bob"));
        StartNotifier();
        Shown();
        ChooseInDunst(c.choice);
        EXPECT_EQ(Ended(), 0);
        const Stored after = Alarm();
        EXPECT_EQ(after.found, c.kept);
        if (!c.kept)
            continue;
        const std::tm at = platform::CalendarTime(alarms::ToLocalSystemTime(after.time));
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &at);
        EXPECT_EQ(when, c.time);
        EXPECT_EQ(after.path, L"\\My Documents\\Parlex\\Call Bob.wav");
        EXPECT_EQ(after.text, L"Call Bob");
        if (c.choice.starts_with("Snooze")) {  // rings again at the new time
            EXPECT_EQ(Triggers(), c.time + " \\Elsewhere\\pxnotif.exe 105\n");
        }
    }
    // View Item started the recorder in the install folder with the id, and
    // asked a running one to play.
    EXPECT_TRUE(parlex_test::WaitUntil([&] { return parlex_test::ReadFile(m_root + "/started") == "105\n"; }));
    std::string heard;
    ASSERT_TRUE(watch.ReadLineFor(heard, 10s));
    EXPECT_EQ(heard, "ParlexPlay\t0\t105");
    watch.Kill(SIGTERM);
}

// Closed by the user, or taken down with the service when it ends.
TEST_F(NotifierTest, ANotificationGoneWithoutAChoiceKeepsTheAlarm)
{
    for (const bool serviceEnds : {false, true}) {
        SCOPED_TRACE(serviceEnds ? "the service ends" : "closed");
        ASSERT_NO_FATAL_FAILURE(StartDunst());
        ASSERT_NO_FATAL_FAILURE(StoreAlarm(L"Call Bob"));
        StartNotifier();
        Shown();
        if (serviceEnds)
            m_dunst.reset();
        else
            Shell("dunstctl close");
        EXPECT_EQ(Ended(), 0);
        const Stored after = Alarm();
        EXPECT_TRUE(after.found);
        EXPECT_EQ(after.time, August15());
        m_dunst.reset();
    }
}

// No display (a shell started before the desktop, a headless session): the
// desktop's notification service shows the alarm all the same; with no
// service either, the alarm keeps its time and rings again a minute later.
TEST_F(NotifierTest, WithoutADisplayTheServiceShowsTheAlarmOrItRingsAgainLater)
{
    ASSERT_NO_FATAL_FAILURE(StoreAlarm(L"Call Bob"));
    const std::int64_t before = std::time(nullptr);
    int code = 0;
    // XDG_RUNTIME_DIR is set, as in a login, so Qt has nothing of its own
    // to say.
    const std::string runtime = parlex_test::MakeTempFolder("runtime");
    chmod(runtime.c_str(), 0700);
    const std::string said = Shell("env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + runtime + " " + BuiltProgram("pxnotif") + " 105 2>&1",
                                   &code);
    const std::int64_t after = std::time(nullptr);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(said, "pxnotif: the alarm cannot be shown: there is no display and no notification service answers "
                    "on the session bus; it is tried again in a minute\n");
    EXPECT_EQ(Alarm().time, August15());
    const std::vector<platform::TimeTrigger> triggers = platform::PendingTimeTriggers();
    ASSERT_EQ(triggers.size(), 1u) << Triggers();
    EXPECT_EQ(triggers[0].arguments, L"105");
    const std::int64_t again = alarms::FromLocalSystemTime(triggers[0].time);
    EXPECT_GE(again, before + 60);
    EXPECT_LE(again, after + 60);
    platform::RemoveTimeTrigger(triggers[0].handle);

    ASSERT_NO_FATAL_FAILURE(StartDunst());
    StartNotifier(std::to_string(kId), true);
    const std::string shown = Shown();
    EXPECT_EQ(shown.substr(shown.find('|') + 1), "Call Bob");
    ChooseInDunst("Snooze 5 minutes");
    EXPECT_EQ(Ended(), 0);
    EXPECT_EQ(Alarm().time, August15() + 300);
}

// No notification service on the bus: the notifier's own bubble, its keys
// tapped and its menu keyed.
TEST_F(NotifierTest, WithoutAServiceTheBubbleTakesTheChoice)
{
    const struct {
        int line;
        std::string keys;  // after a tap on "Menu"; empty: a tap on "Dismiss"
        bool kept;
        std::int64_t moved;
    } cases[] = {
        {__LINE__, "", false, 0},
        {__LINE__, "Down Down Return", true, 900},   // Snooze 15 minutes
        {__LINE__, "Escape", true, 0},                // the bubble closed
        {__LINE__, "F1", false, 0},                   // the left soft key: Dismiss
        {__LINE__, "F2 Down Down Return", true, 900}, // the right one opens the menu
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_NO_FATAL_FAILURE(StoreAlarm(L"Call Bob"));
        StartNotifier();
        std::string window;
        ASSERT_TRUE(parlex_test::WaitUntil([&] {
            window = Shell("xdotool search --onlyvisible --name '^Parlex Alarm$' 2>/dev/null | head -n 1");
            return !window.empty();
        }, 20s)) << "no bubble";
        window = window.substr(0, window.find('\n'));
        const std::string geometry = Shell("xdotool getwindowgeometry --shell " + window);
        const auto field = [&](const std::string& name) {
            return std::stoi(geometry.substr(geometry.find(name + "=") + name.size() + 1));
        };
        const int x = field("X"), y = field("Y"), width = field("WIDTH"), height = field("HEIGHT");
        const std::string bar = std::to_string(y + height - 10);
        Shell("xdotool windowfocus --sync " + window);
        if (c.keys.empty()) {
            Shell("xdotool mousemove --sync " + std::to_string(x + 30) + " " + bar + " click 1");
        } else if (c.keys.starts_with("Escape") || c.keys.starts_with("F")) {
            Shell("xdotool key --delay 50 " + c.keys);
        } else {
            Shell("xdotool mousemove --sync " + std::to_string(x + width - 30) + " " + bar + " click 1");
            Shell("xdotool key --delay 50 " + c.keys);
        }
        EXPECT_EQ(Ended(), 0);
        const Stored after = Alarm();
        EXPECT_EQ(after.found, c.kept);
        if (c.kept) {
            EXPECT_EQ(after.time, August15() + c.moved);
        }
    }
}

}  // namespace
