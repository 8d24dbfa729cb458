// The main screen's menu commands and the other programs' requests, as a
// person and the device shell use them, checked with the device's own tools
// (devreg, deviceshell) and with soxi.
#include <ctime>
#include <regex>

#include "tests/e2e/ParlexSession.h"

namespace {

using namespace parlex_e2e;
using namespace std::chrono_literals;
using parlex_test::BuiltProgram;

constexpr const char* kAlarms = "'HKCU\\Software\\Halvane\\Parlex\\1.0\\Alarms'";

class MenuCommandsTest : public ParlexTest {
protected:
    void SetUp() override
    {
        ParlexTest::SetUp();
        Shell("mkdir -p '" + m_parlex + "'");
    }
    // A memo of the speech, in the folder the list opens on.
    std::string Memo(const std::string& name)
    {
        const std::string path = m_parlex + "/" + name;
        Shell("cp '" + m_speech + "' \"" + path + "\"");
        return path;
    }
    std::string DeviceShell(const std::string& arguments) { return Shell(BuiltProgram("deviceshell") + " " + arguments + " 2>&1"); }
    std::string Devreg(const std::string& arguments, int* code = nullptr)
    {
        return Shell(BuiltProgram("devreg") + " " + arguments + " 2>/dev/null", code);
    }
    // The first row's picture: a microphone, or a clock for a memo with an
    // alarm; empty until the row is painted.
    std::string FirstRowPicture()
    {
        const std::string rgb = Pixels(11, 37, 16, 16);
        return rgb.size() == 16 * 16 * 3 && rgb.find_first_not_of(rgb[0]) != std::string::npos ? rgb : std::string();
    }
};

// Tap and hold a memo, "Add Alarm", a date a year on at 09:30 and a text:
// the alarm is stored, the device shell will start the notifier then, and
// the row shows the clock. "ParlexPlay" with the alarm's id plays the memo
// and consumes the alarm.
TEST_F(MenuCommandsTest, AnAlarmAddedByTapAndHoldIsScheduledAndItsRequestPlaysTheMemo)
{
    const std::string memo = Memo("Plumber.wav");
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string microphone;
    ASSERT_TRUE(WaitFor([&] { return !(microphone = FirstRowPicture()).empty(); })) << "the list was not painted";

    ASSERT_NO_FATAL_FAILURE(Hold(80, 45));
    Keys("Down Return");  // "Add Alarm", the popup's first command
    Tap(30, 50);          // the date picker
    Keys("End Up");       // its year, one on
    Tap(131, 50);         // the time picker's hours
    Keys("Up");           // chooses the section to type over
    Type("0930");
    Tap(110, 100);  // the text
    Type("Call the plumber");
    Tap(196, 306);  // "OK"

    std::string trigger;
    ASSERT_TRUE(WaitFor([&] {
        trigger = DeviceShell("schedule --list");
        return trigger.find("pxnotif.exe") != std::string::npos;
    })) << trigger;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(trigger, found, std::regex(R"((\d{4})-\d\d-\d\d 09:30:\d\d\t\\Program Files\\Parlex\\pxnotif\.exe\t(\d+))")))
        << trigger;
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    EXPECT_GT(std::stoi(found[1]), today.tm_year + 1900);
    const std::string id = found[2];
    const std::string alarm = Devreg("query " + std::string(kAlarms) + "\\\\" + id);
    EXPECT_NE(alarm.find("\\My Documents\\Parlex\\Plumber.wav"), std::string::npos) << alarm;
    EXPECT_NE(alarm.find("Call the plumber"), std::string::npos) << alarm;
    // The tap on "OK" left the pointer off the list, and the row is
    // selected as before: only its picture changes.
    EXPECT_TRUE(WaitFor([&] {
        const std::string now = FirstRowPicture();
        return !now.empty() && now != microphone;
    })) << "the row shows no clock";

    unlink(m_speaker.c_str());
    DeviceShell("send ParlexPlay 0 " + id);
    const std::string samples = parlex_test::ReadFile(memo).substr(44);
    ASSERT_TRUE(WaitFor([&] { return FileSize(m_speaker) >= static_cast<long>(samples.size()); }, 30s)) << "the memo did not play";
    EXPECT_TRUE(parlex_test::ReadFile(m_speaker) == samples) << "the speaker did not get the memo's samples";
    int code = 0;
    Devreg("query " + std::string(kAlarms) + "\\\\" + id, &code);
    EXPECT_NE(code, 0) << "the alarm is still stored";
}

// "Send via E-mail..." hands the memo's own path to the mail program as one
// argument, "Rename File" renames it in place, Backspace and "Yes" delete it.
TEST_F(MenuCommandsTest, AMemoIsSentRenamedAndDeletedFromTheMenu)
{
    const std::string sent = parlex_test::TestRoot() + "/sent-arguments";
    const std::string bin = parlex_test::MakeTempFolder("bin");
    parlex_test::WriteFile(bin + "/xdg-email", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + sent + "'\n");
    chmod((bin + "/xdg-email").c_str(), 0755);
    setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
    const std::string memo = Memo("It's -Thursday.wav");
    ASSERT_NO_FATAL_FAILURE(Start());

    // The menu offers, with no alarm: Settings, Add Alarm, Delete File,
    // Rename File, Move File, Append, Trim..., Send via E-mail... (Remove
    // Alarm is grayed and skipped).
    Tap(196, 306);
    Keys("Down Down Down Down Down Down Down Down Return");
    ASSERT_TRUE(WaitFor([&] { return FileSize(sent) > 0; })) << "the mail program was not started";
    EXPECT_EQ(parlex_test::ReadFile(sent), "2\n--attach\n" + memo + "\n");

    Tap(196, 306);
    Keys("Down Down Down Down Return");  // "Rename File"
    Keys("ctrl+a");
    Type("Dry cleaning");
    Keys("Return");
    const std::string renamed = m_parlex + "/Dry cleaning.wav";
    ASSERT_TRUE(WaitFor([&] { return FileSize(renamed) > 0; })) << "the memo was not renamed";
    EXPECT_EQ(FileSize(memo), -1);

    Keys("BackSpace");
    ASSERT_TRUE(WaitFor([&] { return Shell("xdotool search --onlyvisible --class parlex | wc -l") == "2\n"; }))
        << "no confirmation";
    Keys("Return");  // "Yes", the box's default
    EXPECT_TRUE(WaitFor([&] { return FileSize(renamed) == -1; })) << "the memo was not deleted";
}

// Settings, 44100 in the rates' list, OK: the next memo is recorded at
// 44.1 kHz.
TEST_F(MenuCommandsTest, TheRateChosenInSettingsIsTheNextMemosRate)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Tap(196, 306);
    Keys("Down Return");  // "Settings"
    Tap(177, 53);         // the rates' list, 16000 chosen
    Keys("Down Down Return");
    Tap(196, 306);  // "OK"
    ASSERT_TRUE(WaitFor([&] {
        return Devreg("query 'HKCU\\Software\\Halvane\\Parlex\\1.0' SampleRate").find("44100") != std::string::npos;
    }));
    Tap(120, 189);  // the Record button
    ASSERT_TRUE(WaitFor([&] {
        const std::string file = NewestRecording();
        return !file.empty() && FileSize(file) > 44 + 2 * 44100;
    })) << "no recording grew";
    const std::string recording = NewestRecording();
    Tap(85, 187);  // Stop
    ASSERT_TRUE(WaitFor([&] { return Finished(recording); }));
    Keys("Escape");
    EXPECT_EQ(Shell("soxi -r '" + recording + "'"), "44100\n");
    EXPECT_GE(parlex_test::SoxFrames(recording), 44100);
}

// The side button's request from another program: the first "ParlexRecord"
// starts a memo, the second stops it, and the memo is listed with its name
// open for editing.
TEST_F(MenuCommandsTest, TwoRecordRequestsRecordOneListedMemo)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    DeviceShell("send ParlexRecord");
    ASSERT_TRUE(WaitFor([&] {
        const std::string file = NewestRecording();
        return !file.empty() && FileSize(file) > 44 + 2 * 16000;
    })) << "the request recorded nothing";
    const std::string recording = NewestRecording();
    DeviceShell("send ParlexRecord");
    ASSERT_TRUE(WaitFor([&] { return Finished(recording); })) << "the second request did not stop it";
    Keys("ctrl+a");
    Type("From the button");
    Keys("Return");
    const std::string memo = m_parlex + "/From the button.wav";
    ASSERT_TRUE(WaitFor([&] { return FileSize(memo) > 0; })) << "the memo's row was not open for its name";
    EXPECT_EQ(Shell("ls '" + m_parlex + "' | wc -l"), "1\n");
    EXPECT_GE(parlex_test::SoxFrames(memo), 16000);
    ExpectSpeech(memo);
}

}  // namespace
