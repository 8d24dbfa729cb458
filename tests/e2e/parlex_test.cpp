// parlex as a person uses it: on an X server of its own (Xvfb) and a
// private session bus, the simulated sound device hearing a real speech
// recording, driven with the mouse and the keyboard through xdotool. The
// files are checked with tools the project did not write (soxi, Python's
// wave).
#include "tests/e2e/ParlexSession.h"

#include "platform/base/text.h"
#include "platform/deviceshell/install.h"
#include "platform/files/files.h"

namespace {

using namespace parlex_e2e;
using namespace std::chrono_literals;
using parlex_test::BuiltProgram;
using parlex_test::Child;

// Without a desktop session to show a window in, parlex says so in one
// line, with how to run it, and ends with 1 (Qt's platform aborted it with
// a core dump and advice to reinstall). The notifier runs on without one
// (see its own tests).
TEST(NoDesktopTest, ParlexSaysThereIsNoDesktopSessionAndEnds)
{
    const struct {
        int line;
        const char* environment;  // for env(1), after DISPLAY and WAYLAND_DISPLAY are unset
        const char* found;
    } cases[] = {
        {__LINE__, "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {__LINE__, "DISPLAY=:987", "nothing answers at DISPLAY=:987"},
        {__LINE__, "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=nobody-here", "Qt's platform wayland cannot start there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int code = 0;
        // XDG_RUNTIME_DIR is set, as in a login, so libwayland has nothing
        // of its own to say.
        const std::string said = parlex_test::RunShell(
            "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PARLEX_NO_AUTOSTART=1 XDG_RUNTIME_DIR=" +
                parlex_test::MakeTempFolder("runtime") + " " + std::string(c.environment) + " " +
                BuiltProgram("parlex") + " 2>&1",
            &code);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(said, "parlex: no desktop session can be reached (" + std::string(c.found) +
                            "); start it in a desktop session, or on a virtual screen: xvfb-run parlex\n");
    }
}

// Record New with the big red button, Stop, a name typed into the editor;
// then the memo played back to the speaker, sample for sample.
TEST_F(ParlexTest, RecordNameAndPlayAMemo)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Tap(120, 189);  // the Record button
    ASSERT_TRUE(WaitFor([&] {
        const std::string file = NewestRecording();
        return !file.empty() && FileSize(file) > 44 + 2 * 32000;
    })) << "no recording grew";
    const std::string recorded = NewestRecording();
    // M marks the moment; Stop writes the mark into the memo.
    Keys("m");
    ASSERT_TRUE(WaitFor([&] { return FileSize(m_parlex + "/." + recorded.substr(recorded.rfind('/') + 1) + ".marks") > 0; }))
        << "the mark was not kept";
    Tap(85, 187);  // the record screen's Stop button
    ASSERT_TRUE(WaitFor([&] { return Finished(recorded); })) << "the recording was not finished";
    // The name editor is open on the new row.
    Keys("ctrl+a");
    Type("Plumber");
    Keys("Return");
    const std::string memo = m_parlex + "/Plumber.wav";
    ASSERT_TRUE(WaitFor([&] { return FileSize(memo) > 0; })) << "the memo was not renamed";
    EXPECT_EQ(FileSize(recorded), -1);
    const long frames = parlex_test::SoxFrames(memo);
    EXPECT_GE(frames, 2 * 16000);
    EXPECT_EQ(parlex_test::PythonWaveFrames(memo), frames);
    ExpectSpeech(memo);
    const std::string bytes = parlex_test::ReadFile(memo);
    EXPECT_NE(bytes.find("labl"), std::string::npos);
    EXPECT_NE(bytes.find("Mark 1"), std::string::npos);

    // Enter on the selected row plays it; a pause on the way loses nothing.
    unlink(m_speaker.c_str());
    Keys("Return");
    const std::string samples = SamplesOf(memo);
    ASSERT_TRUE(WaitFor([&] { return FileSize(m_speaker) > 16000; })) << "nothing played";
    Tap(155, 187);  // Pause
    Tap(155, 187);  // Play again, where it stood
    ASSERT_TRUE(WaitFor([&] { return FileSize(m_speaker) >= static_cast<long>(samples.size()); }, 30s));
    EXPECT_TRUE(parlex_test::ReadFile(m_speaker) == samples) << "the speaker did not get the memo's samples";
}

// "parlex r" records at once; closing the window or ending the program
// finishes the recording as Stop does.
TEST_F(ParlexTest, ARecordingSurvivesTheWindowClosingAndTheProgramEnding)
{
    for (const bool closeWindow : {true, false}) {
        SCOPED_TRACE(closeWindow ? "window closed" : "SIGTERM");
        ASSERT_NO_FATAL_FAILURE(Start({"r"}));
        ASSERT_TRUE(WaitFor([&] {
            const std::string file = NewestRecording();
            return !file.empty() && !Finished(file) && FileSize(file) > 44 + 2 * 32000;
        })) << "parlex r did not record at once";
        const std::string recording = NewestRecording();
        if (closeWindow)
            Shell(BuiltProgram("close_window") + " " + Window());
        else
            m_program->Kill(SIGTERM);
        EXPECT_EQ(m_program->Wait(), 0);
        m_program.reset();
        EXPECT_TRUE(Finished(recording));
        const long frames = parlex_test::SoxFrames(recording);
        EXPECT_GE(frames, 2 * 16000);
        EXPECT_EQ(parlex_test::PythonWaveFrames(recording), frames);
        ExpectSpeech(recording);
        unlink(recording.c_str());
    }
}

TEST_F(ParlexTest, ASecondStartLeavesTheFirstAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string first = Window();
    Child second({BuiltProgram("parlex"), "r"});
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(Shell("xdotool search --onlyvisible --name '^Parlex$' | wc -l"), "1\n");
    EXPECT_EQ(Window(), first);
    EXPECT_EQ(NewestRecording(), "");  // the second start's "r" was not read
}

// The microphone in the screen's corner opens the device's Start menu
// where it was tapped, a popup of the Parlex window itself (no device shell
// runs here); the shortcut chosen starts.
TEST_F(ParlexTest, TheCornerOpensTheStartMenuWhereItWasTapped)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string out = parlex_test::TestRoot() + "/started";
    const std::string program = parlex_test::TestRoot() + "/alpha";
    parlex_test::WriteFile(program, "#!/bin/sh\necho alpha \"$@\" > '" + out + "'\n");
    chmod(program.c_str(), 0755);
    parlex_test::WriteFile(platform::DeviceRootHostPath() + "/Windows/Start Menu/Programs/Alpha.lnk",
                           platform::ShortcutText(platform::FromUtf8(program) + L" one"));
    Tap(12, 10);
    std::string popup;
    ASSERT_TRUE(WaitFor([&] {
        const std::string windows = Shell("xdotool search --onlyvisible --class parlex");
        for (std::size_t at = 0, end; (end = windows.find('\n', at)) != std::string::npos; at = end + 1)
            if (windows.substr(at, end - at) != Window())
                popup = windows.substr(at, end - at);
        return !popup.empty();
    })) << "no Start menu";
    const std::string geometry = Shell("xdotool getwindowgeometry --shell " + popup);
    EXPECT_NE(geometry.find("X=" + std::to_string(m_x + 12) + "\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Y=" + std::to_string(m_y + 10) + "\n"), std::string::npos) << geometry;
    Keys("Down Return");  // "Alpha", before "Parlex"
    EXPECT_TRUE(WaitFor([&] { return parlex_test::ReadFile(out) == "alpha one\n"; }));
}

// "..." opens the folders; "Menu" > "New Folder" makes one, named by
// typing; "OK" chooses it, and the next memo is recorded there.
TEST_F(ParlexTest, ANewFolderIsMadeChosenAndRecordedInto)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The program takes the taps and keys in the order they come, each on
    // whatever its previous one opened.
    Tap(223, 139);  // the folder button
    Tap(200, 306);  // the soft key "Menu"
    Keys("Down Return");  // its first item, "New Folder"
    Keys("ctrl+a");
    Type("Trips");
    Keys("Return");
    ASSERT_TRUE(WaitFor([&] {
        struct stat st{};
        return stat((m_parlex + "/Trips").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    })) << "the folder was not made";
    Tap(30, 306);  // the soft key "OK"
    Tap(120, 189);  // the Record button
    std::string recording;
    ASSERT_TRUE(WaitFor([&] {
        const std::string name = Shell("ls '" + m_parlex + "/Trips' 2>/dev/null | head -n 1");
        recording = name.empty() ? std::string() : m_parlex + "/Trips/" + name.substr(0, name.find('\n'));
        return !recording.empty() && FileSize(recording) > 44 + 32000;
    })) << "nothing was recorded in the new folder";
    Tap(85, 187);  // Stop
    ASSERT_TRUE(WaitFor([&] { return Finished(recording); }));
    Keys("Escape");  // keeps the date-and-time name
    EXPECT_GE(parlex_test::SoxFrames(recording), 16000);
    ExpectSpeech(recording);
}

// The resident device shells running for a device: "deviceshell run"
// processes whose PARLEX_HOME is that folder.
std::vector<pid_t> ResidentShells(const std::string& home)
{
    std::vector<pid_t> found;
    const std::string pids = Shell("ls /proc | grep -E '^[0-9]+$'");
    for (std::size_t at = 0, end; (end = pids.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string pid = pids.substr(at, end - at);
        const std::string command = parlex_test::ReadFile("/proc/" + pid + "/cmdline");
        const std::string environment = parlex_test::ReadFile("/proc/" + pid + "/environ");
        if (command.find(std::string("deviceshell\0run\0", 16)) != std::string::npos &&
            environment.find(std::string("\0PARLEX_HOME=", 13) + home + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return found;
}

// Whether the process holds a flock on the file (/proc/locks: "1: FLOCK
// ADVISORY WRITE pid major:minor:inode start end").
bool HoldsLock(pid_t pid, const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return false;
    const std::string locks = parlex_test::ReadFile("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::size_t at = 0, end; (end = locks.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = locks.substr(at, end - at);
        if (line.find("FLOCK") != std::string::npos && line.find(" " + std::to_string(pid) + " ") != std::string::npos &&
            line.find(inode) != std::string::npos)
            return true;
    }
    return false;
}

// A new user's first start, on a device that does not exist yet: the
// recorder alone, or the recorder and the resident shell's own start at
// login together. One device is made, linked to these programs, and one
// resident shell runs for it.
TEST_F(ParlexTest, AFirstStartMakesTheDeviceAndOneResidentShell)
{
    for (const bool withLogin : {false, true}) {
        SCOPED_TRACE(withLogin ? "with the login's start" : "the recorder alone");
        const std::string home = parlex_test::TestRoot() + (withLogin ? "/new-user-2" : "/new-user-1");
        setenv("PARLEX_HOME", home.c_str(), 1);
        unsetenv("PARLEX_NO_AUTOSTART");
        std::unique_ptr<Child> atLogin;
        if (withLogin)
            atLogin = std::make_unique<Child>(std::vector<std::string>{BuiltProgram("deviceshell"), "run"});
        ASSERT_NO_FATAL_FAILURE(Start());
        std::vector<pid_t> running;
        // The one that runs holds the device's lock, as the kernel's list of
        // locks shows (a probe taking the lock from here could keep a
        // starting shell out).
        const bool one = WaitFor([&] {
            running = ResidentShells(home);
            return running.size() == 1 && HoldsLock(running.front(), home + "/deviceshell.lock");
        });
        setenv("PARLEX_HOME", (parlex_test::TestRoot() + "/home").c_str(), 1);
        setenv("PARLEX_NO_AUTOSTART", "1", 1);
        m_program->Kill(SIGTERM);
        m_program->Wait();
        m_program.reset();
        for (const pid_t pid : ResidentShells(home))
            kill(pid, SIGTERM);
        if (atLogin)
            atLogin->Wait();
        ASSERT_TRUE(one) << running.size() << " resident shells";
        char target[4096];
        const ssize_t n = readlink((home + "/device/Program Files/Parlex/parlex.exe").c_str(), target, sizeof target);
        EXPECT_EQ(std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0), BuiltProgram("parlex"));
        EXPECT_EQ(Shell("ls '" + home + "/device/Program Files/Parlex'"), "parlex.exe\npxnotif.exe\npxplug.dll\n");
    }
}

}  // namespace
