// The record screen on the simulated device, offscreen: what it shows and
// when it stops, with free space made to measure on a small volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/audio/simaudio.h"
#include "platform/base/text.h"
#include "platform/classlib/classlib.h"
#include "recorder/resources/Resources.h"
#include "recorder/screens/RecordDialog.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/recorder/screens/ScreenScript.h"
#include "tests/support/ScreenSupport.h"
#include "tests/support/TestSupport.h"

using namespace resources;

namespace {

using namespace audio_test;

// What a screen ends with when a script gave up on it.
constexpr int kRescued = 3;

TEST(RecordDialogTest, TheMaximumTimeKeepsAReserveAndNeverOverflows)
{
    struct Case {
        int line;
        std::uint64_t freeKilobytes;
        DWORD bytesPerSecond;
        DWORD seconds;
    };
    const Case cases[] = {
        {__LINE__, 0, 32000, 0},
        {__LINE__, 100, 32000, 0},                    // the reserve and nothing more
        {__LINE__, 131, 32000, 0},                    // 31 KB: less than a second
        {__LINE__, 10240, 32000, 324},                // 10 MB at 16 kHz: 05:24
        {__LINE__, 7500 * 32000 / 1024 + 100, 32000, 7500},  // 125:00
        {__LINE__, 3ull * 1024 * 1024, 32000, 100660},      // 3 GiB: no 32-bit overflow
        {__LINE__, 10240, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaxRecordingSeconds(c.freeKilobytes, c.bytesPerSecond), c.seconds) << "line " << c.line;
}

class RecordScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        parlex_test::StartScreen();
        resources::RegisterRecorderResources();
        setenv("PARLEX_AUDIO", "sim", 1);
        setenv("PARLEX_SIM_CLOCK", "16", 1);
        m_source = Noise(60 * 32000, 11);  // long enough that a pause never wraps it
        const std::string input = parlex_test::TestRoot() + "/speech.wav";
        parlex_test::WriteFile(input, Wav(16000, 1, 16, m_source));
        setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
        m_documents = parlex_test::TestRoot() + "/documents";
        mkdir(m_documents.c_str(), 0755);
    }
    void TearDown() override
    {
        if (!m_volume.empty())
            umount2(m_volume.c_str(), MNT_DETACH);
    }

    // A storage card with that many kilobytes free, and 4 MB more room
    // behind a file that takes them up; false where no volume can be mounted.
    bool MountCard(std::size_t freeKilobytes)
    {
        m_volume = parlex_test::MakeTempFolder("card");
        const std::string size = "size=" + std::to_string(freeKilobytes + 4096) + "k";
        if (mount("tmpfs", m_volume.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            m_volume.clear();
            return false;
        }
        mkdir((m_volume + "/Parlex").c_str(), 0755);
        parlex_test::WriteFile(m_volume + "/filler", std::string(4096 * 1024, 'f'));
        setenv("PARLEX_STORAGE_CARDS", m_volume.c_str(), 1);
        return true;
    }

    std::string Text(CDialog& screen, int id) { return platform::ToUtf8(screen.GetDlgItem(id)->GetWindowText()); }
    bool Shown(CDialog& screen, int id) { return screen.GetDlgItem(id)->IsWindowVisible(); }

    std::string m_source;
    std::string m_documents;
    std::string m_volume;
    AnsweredMessageBoxes m_boxes;
    std::vector<std::string>& m_messages = m_boxes.texts;
};

TEST_F(RecordScreenTest, WithTooLittleSpaceItSaysSoAndRecordsNothing)
{
    if (!MountCard(64))
        GTEST_SKIP() << "cannot mount a test volume here";
    CRecordDialog screen(L"\\Storage Card\\Parlex\\memo.wav", 16000, 1, nullptr);
    EXPECT_EQ(screen.DoModal(), IDCANCEL);
    EXPECT_EQ(m_messages, std::vector<std::string>{"There is no available space."});
    EXPECT_NE(access((m_volume + "/Parlex/memo.wav").c_str(), F_OK), 0);
}

// 10 MB free at 16 kHz: 05:24 shown, and the screen closes by itself once
// 324 seconds are written, with all of them in the file.
TEST_F(RecordScreenTest, ItStopsByItselfAtTheMaximumTime)
{
    if (!MountCard(10240))
        GTEST_SKIP() << "cannot mount a test volume here";
    // A tick of the screen (a tenth of a second) is 1.6 s of audio at this
    // clock: what it records past the time before it stops (and what the
    // device still holds) fits the 100 KB kept free.
    setenv("PARLEX_SIM_CLOCK", "16", 1);
    CRecordDialog screen(L"\\Storage Card\\Parlex\\memo.wav", 16000, 1, nullptr);
    ScreenScript script;
    std::string maxTime;
    script.WaitFor([&] { return screen.m_hWnd && screen.GetMaxRecordingTime() != 0; }, "the screen open")
        .Do([&] { maxTime = Text(screen, IDC_MAX_TIME); });
    script.Start([&] { screen.EndDialog(kRescued); });
    EXPECT_EQ(screen.DoModal(), IDCANCEL);
    EXPECT_EQ(maxTime, "05:24");
    EXPECT_EQ(screen.GetMaxRecordingTime(), 324u);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    const std::string file = parlex_test::ReadFile(m_volume + "/Parlex/memo.wav");
    ASSERT_GE(file.size(), 44u);
    const std::uint32_t dataSize = static_cast<std::uint8_t>(file[40]) | static_cast<std::uint8_t>(file[41]) << 8 |
                                   static_cast<std::uint8_t>(file[42]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[43])) << 24;
    EXPECT_EQ(dataSize, file.size() - 44);
    // At the first tick at or past 324 s, and Stop keeps what the device
    // still held (0.8 s).
    EXPECT_GE(dataSize, 324u * 32000);
    EXPECT_LE(dataSize, 324u * 32000 + 1.6 * 32000 + 4 * 6400);
}

// The card unmounted (lazily: writes still succeed) while recording onto
// it: the screen stops at the next header rewrite with the disk error's
// message instead of recording on into a file system nobody can reach.
TEST_F(RecordScreenTest, ACardUnmountedWhileRecordingStopsTheRecording)
{
    if (!MountCard(10240))
        GTEST_SKIP() << "cannot mount a test volume here";
    CRecordDialog screen(L"\\Storage Card\\Parlex\\memo.wav", 16000, 1, nullptr);
    ScreenScript script;
    script.WaitFor([&] { return screen.m_hWnd && screen.GetRecorder() && screen.GetRecorder()->GetElapsedSeconds() >= 1; },
                   "a second recorded")
        .Do([&] {
            ASSERT_EQ(umount2(m_volume.c_str(), MNT_DETACH), 0);
            m_volume.clear();
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    EXPECT_EQ(screen.DoModal(), IDCANCEL);
    EXPECT_EQ(m_messages, std::vector<std::string>{"A hardware error occurred while accessing "
                                                   "\\Storage Card\\Parlex\\memo.wav.\n"
                                                   "The recording stopped; everything before is kept."});
}

// Pause, a while, Record: the pause is not counted, and Stop while paused
// finishes the file.
TEST_F(RecordScreenTest, PauseIsNotCountedAndTheButtonsAndMenuFollow)
{
    // A slow clock: at fast ones a loaded machine makes the device overrun,
    // which would cut the source in more places than the pause.
    setenv("PARLEX_SIM_CLOCK", "4", 1);
    const std::string path = m_documents + "/memo.wav";
    CRecordDialog screen(platform::FromUtf8(path), 16000, 1, nullptr);
    ScreenScript script;
    DWORD atPause = 0;
    std::chrono::steady_clock::time_point pausedAt;
    std::vector<std::string> seen;
    auto elapsed = [&] { return screen.GetRecorder()->GetElapsedSeconds(); };
    script.WaitFor([&] { return screen.m_hWnd && elapsed() >= 1; }, "a second recorded")
        .Do([&] {
            seen.push_back(Text(screen, IDC_STATUS) + (Shown(screen, IDC_RECORD_PAUSE) ? " pause-button" : " rec-button"));
            screen.SendMessage(WM_COMMAND, ID_PAUSE);  // "Pause"
        })
        .WaitFor([&] { return screen.GetRecorder()->GetState() == kEnginePaused; }, "paused")
        .Do([&] {
            atPause = elapsed();
            pausedAt = std::chrono::steady_clock::now();
            seen.push_back(Text(screen, IDC_STATUS) + (Shown(screen, IDC_RECORD_PAUSE) ? " pause-button" : " rec-button"));
        })
        // The device's clock runs on while paused (500 ms here are 2 s of it).
        .WaitFor([&] { return std::chrono::steady_clock::now() - pausedAt > std::chrono::milliseconds(500); },
                 "a paused while")
        .Do([&] {
            EXPECT_EQ(elapsed(), atPause);
            screen.SendMessage(WM_COMMAND, ID_RECORD);  // "Record"
        })
        .WaitFor([&] { return elapsed() >= atPause + 1; }, "recording again")
        .Do([&] { screen.SendMessage(WM_COMMAND, ID_PAUSE); })
        .Do([&] { screen.SendMessage(WM_COMMAND, 1007); });  // Stop while paused
    script.Start([&] { screen.EndDialog(kRescued); });
    EXPECT_EQ(screen.DoModal(), IDCANCEL);
    EXPECT_EQ(seen, (std::vector<std::string>{"Recording pause-button", "Paused rec-button"}));
    EXPECT_EQ(platform::GetAudioCounters().xruns, 0u);
    const std::string file = parlex_test::ReadFile(path);
    ASSERT_GT(file.size(), 44u);
    const std::string samples = file.substr(44);
    EXPECT_EQ(file.substr(40, 4), U32(static_cast<std::uint32_t>(samples.size())));
    // The source before the pause and after it, with the paused stretch of
    // the source left out: two runs, the second starting later.
    std::size_t first = 0, second = 0;
    const std::size_t before = ContiguousPrefix(m_source, samples, first);
    ASSERT_LT(before, samples.size());
    EXPECT_EQ(ContiguousPrefix(m_source, samples.substr(before), second), samples.size() - before);
    EXPECT_GT((second + m_source.size() - (first + before) % m_source.size()) % m_source.size(), 32000u);
}

// The microphone hears nothing for six seconds, then sound: after three
// seconds of silence the status says so and what to check, and the sound
// clears it. The level follows; the silence stays in the memo. (When
// within the silence and the sound the screen shows each is its timer's
// and the machine's: the input's own count of silence is the level's.)
TEST_F(RecordScreenTest, SilenceIsCalledOutAfterThreeSecondsAndClearsWithSound)
{
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    m_source = std::string(6 * 32000, '\0') + Noise(6 * 32000, 21);
    const std::string input = parlex_test::TestRoot() + "/silence-then-sound.wav";
    parlex_test::WriteFile(input, Wav(16000, 1, 16, m_source));
    setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
    const std::string path = m_documents + "/memo.wav";
    CRecordDialog screen(platform::FromUtf8(path), 16000, 1, nullptr);
    ScreenScript script;
    const auto told = [&] { return Text(screen, IDC_STATUS) == "No sound from the microphone"; };
    const auto elapsed = [&] { return screen.GetRecorder()->GetElapsedSeconds(); };
    DWORD toldAt = 0, clearedAt = 0;
    bool hintWhileTold = false, hintAfter = true;
    std::string hint;
    double levelWhileTold = 0, levelAfter = -100;
    script.WaitFor([&] { return screen.m_hWnd && elapsed() >= 1; }, "a second recorded")
        .Do([&] {
            EXPECT_EQ(Text(screen, IDC_STATUS), "Recording");
            EXPECT_FALSE(Shown(screen, IDC_RECORD_HINT));
        })
        .WaitFor(told, "the silence called out")
        .Do([&] {
            toldAt = elapsed();
            hintWhileTold = Shown(screen, IDC_RECORD_HINT);
            hint = Text(screen, IDC_RECORD_HINT);
            levelWhileTold = screen.GetLevelMeter().GetLevelDbfs();
        })
        .WaitFor([&] { return !told(); }, "the sound clearing it")
        .Do([&] {
            clearedAt = elapsed();
            hintAfter = Shown(screen, IDC_RECORD_HINT);
            levelAfter = screen.GetLevelMeter().GetLevelDbfs();
            screen.OnStop();
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    EXPECT_EQ(screen.DoModal(), IDCANCEL);
    EXPECT_GE(toldAt, 3u);  // three seconds of silence, and within it
    EXPECT_LT(toldAt, 6u);
    EXPECT_TRUE(hintWhileTold);
    EXPECT_EQ(hint, "Check the input chosen in the desktop's sound settings, and its volume.");
    EXPECT_EQ(levelWhileTold, CLevelMeter::kFloorDbfs);
    EXPECT_GE(clearedAt, 6u);  // by the sound, while it lasts
    EXPECT_LT(clearedAt, 12u);
    EXPECT_FALSE(hintAfter);
    EXPECT_GT(levelAfter, -3);  // the noise is near full scale
    const std::string samples = parlex_test::ReadFile(path).substr(44);
    std::size_t offset = 0;
    EXPECT_EQ(ContiguousPrefix(m_source, samples, offset), samples.size());
    EXPECT_EQ(offset, 0u);
}

TEST_F(RecordScreenTest, AppendingCountsOnlyTheNewAudio)
{
    const std::string path = m_documents + "/old.wav";
    parlex_test::WriteFile(path, Wav(16000, 1, 16, Noise(5 * 32000, 3)));
    CRecordDialog screen(platform::FromUtf8(path));
    ScreenScript script;
    std::string shown;
    script.WaitFor([&] { return screen.m_hWnd && screen.GetRecorder()->GetElapsedSeconds() >= 1; }, "a second")
        .Do([&] { screen.OnStop(); });
    script.Start([&] { screen.EndDialog(kRescued); });
    EXPECT_EQ(screen.DoModal(), IDCANCEL);
    EXPECT_LE(screen.GetRecorder()->GetElapsedSeconds(), 2u);
    EXPECT_GE(parlex_test::ReadFile(path).size(), 44u + 6 * 32000);
    EXPECT_EQ(Wav(16000, 1, 16, Noise(5 * 32000, 3)).substr(44), parlex_test::ReadFile(path).substr(44, 5 * 32000));
}

// A microphone that cannot be opened (none, or one that refuses the rate)
// is said, and the screen closes by itself: it never stands there saying
// "Recording" at a frozen 00:00. A new file is not left; an appended one is
// as it was.
TEST_F(RecordScreenTest, WithoutAnInputDeviceItSaysSoAndClosesLeavingNoFile)
{
    setenv("PARLEX_AUDIO", "none", 1);
    const std::string path = m_documents + "/none.wav";
    const std::string appended = m_documents + "/kept.wav", kept = audio_test::Wav(16000, 1, 16, std::string(3200, '\1'));
    parlex_test::WriteFile(appended, kept);
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append);
        m_messages.clear();
        auto screen = append ? std::make_unique<CRecordDialog>(platform::FromUtf8(appended))
                             : std::make_unique<CRecordDialog>(platform::FromUtf8(path), 16000, 1, nullptr);
        ScreenScript script;
        script.Start([&] { screen->EndDialog(kRescued); });
        EXPECT_EQ(screen->DoModal(), IDCANCEL);
        EXPECT_EQ(m_messages, std::vector<std::string>{"Cannot open sound device."});
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(parlex_test::ReadFile(appended), kept);
}

}  // namespace
