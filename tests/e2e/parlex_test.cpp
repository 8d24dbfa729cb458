// parlex as a person uses it: on an X server of its own (Xvfb) and a
// private session bus, the simulated sound device hearing a real speech
// recording, driven with the mouse and the keyboard through xdotool. The
// files are checked with tools the project did not write (soxi, Python's
// wave).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using parlex_test::BuiltProgram;
using parlex_test::Child;

// A command's standard output, and its exit code.
std::string Shell(const std::string& command, int* code = nullptr) { return parlex_test::RunShell(command, code); }

// The programs start and paint on Xvfb: states may take a while.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    return parlex_test::WaitUntil(done, limit);
}

std::uint32_t U32At(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

// A finished recording: its header counts exactly the samples it holds.
bool Finished(const std::string& path)
{
    const std::string bytes = parlex_test::ReadFile(path);
    return bytes.size() > 44 && U32At(bytes, 40) == bytes.size() - 44 && U32At(bytes, 4) == bytes.size() - 8;
}

long FileSize(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

class ParlexTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<parlex_test::XServer>();
        ASSERT_FALSE(m_server->Display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", m_server->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("PARLEX_AUDIO", "sim", 1);
        setenv("PARLEX_SIM_CLOCK", "1", 1);
        m_speech = parlex_test::TestRoot() + "/speech.wav";
        int code = 0;
        Shell("espeak-ng -s 150 -w '" + m_speech +
                  "' 'Pick up the dry cleaning on Thursday and ring the plumber about the leaking tap' 2>&1",
              &code);
        ASSERT_EQ(code, 0);
        // The simulated microphone and speaker take 16 kHz, the recordings' rate.
        Shell("sox '" + m_speech + "' -r 16000 '" + m_speech + ".16k.wav' && mv '" + m_speech + ".16k.wav' '" + m_speech + "'", &code);
        ASSERT_EQ(code, 0);
        setenv("PARLEX_SIM_INPUT", m_speech.c_str(), 1);
        m_speaker = parlex_test::TestRoot() + "/speaker.raw";
        setenv("PARLEX_SIM_OUTPUT", m_speaker.c_str(), 1);
        m_parlex = parlex_test::TestRoot() + "/documents/Parlex";
    }
    void TearDown() override
    {
        if (m_program)
            m_program->Kill(SIGKILL), m_program->Wait();
        m_server.reset();
    }

    void Start(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv{BuiltProgram("parlex")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_program = std::make_unique<Child>(argv);
        ASSERT_TRUE(WaitFor([&] { return !Window().empty(); })) << "no Parlex window";
        const std::string geometry = Shell("xdotool getwindowgeometry --shell " + Window());
        m_x = std::stoi(geometry.substr(geometry.find("X=") + 2));
        m_y = std::stoi(geometry.substr(geometry.find("Y=") + 2));
        Shell("xdotool windowfocus --sync " + Window());
    }

    std::string Window()
    {
        const std::string found = Shell("xdotool search --onlyvisible --name '^Parlex$' 2>/dev/null | head -n 1");
        return found.substr(0, found.find('\n'));
    }

    // A tap at the device screen's pixel x, y. xdotool's "mousemove --sync"
    // to where the pointer already is waits for a move that never comes (15
    // s), so a second tap on the same spot only clicks.
    void Tap(int x, int y)
    {
        const std::string at = std::to_string(m_x + x) + " " + std::to_string(m_y + y);
        Shell(at == m_pointer ? "xdotool click 1" : "xdotool mousemove --sync " + at + " click 1");
        m_pointer = at;
    }
    void Keys(const std::string& keys) { Shell("xdotool key --delay 30 " + keys); }
    void Type(const std::string& text) { Shell("xdotool type --delay 30 '" + text + "'"); }

    // The one recording in the folder that is being made or was just made.
    std::string NewestRecording()
    {
        const std::string name = Shell("ls -t '" + m_parlex + "' 2>/dev/null | grep -i '\\.wav$' | head -n 1");
        return name.empty() ? std::string() : m_parlex + "/" + name.substr(0, name.find('\n'));
    }


    // The recording's samples are the speech, in order, from wherever they
    // started in it (the microphone loops the speech).
    void ExpectSpeech(const std::string& path)
    {
        const std::string speech = parlex_test::ReadFile(m_speech).substr(44);
        const std::string samples = parlex_test::ReadFile(path).substr(44);
        ASSERT_FALSE(samples.empty());
        const std::string probe = samples.substr(0, std::min<std::size_t>(samples.size(), 64));
        const std::size_t start = (speech + speech).find(probe);
        ASSERT_NE(start, std::string::npos) << "the recording does not begin with a piece of the speech";
        std::string expected;
        while (expected.size() < start + samples.size())
            expected += speech;
        EXPECT_TRUE(expected.substr(start, samples.size()) == samples) << "the samples are not the speech in order";
    }

    std::unique_ptr<parlex_test::XServer> m_server;
    std::unique_ptr<Child> m_program;
    std::string m_speech;
    std::string m_speaker;
    std::string m_parlex;
    int m_x = 0;
    int m_y = 0;
    std::string m_pointer;  // where the pointer was last moved
};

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

    // Enter on the selected row plays it; a pause on the way loses nothing.
    unlink(m_speaker.c_str());
    Keys("Return");
    const std::string samples = parlex_test::ReadFile(memo).substr(44);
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

}  // namespace
