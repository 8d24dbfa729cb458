// parlex as a person uses it: on an X server of its own (Xvfb) and a
// private session bus, the simulated sound device hearing a real speech
// recording, driven with the mouse and the keyboard through xdotool. The
// files are checked with tools the project did not write (soxi, Python's
// wave).
#include "tests/e2e/ParlexSession.h"

namespace {

using namespace parlex_e2e;
using namespace std::chrono_literals;
using parlex_test::BuiltProgram;
using parlex_test::Child;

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
