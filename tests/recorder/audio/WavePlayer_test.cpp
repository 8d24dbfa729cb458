#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/audio/simaudio.h"
#include "recorder/audio/WavePlayer.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace audio_test;

// The simulated speaker writes what it plays to a file, on a clock eight
// times faster than real time.
class PlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("PARLEX_AUDIO", "sim", 1);
        setenv("PARLEX_SIM_CLOCK", "8", 1);
        m_output = parlex_test::TestRoot() + "/speaker.raw";
        unlink(m_output.c_str());
        unlink((m_output + ".rate").c_str());
        setenv("PARLEX_SIM_OUTPUT", m_output.c_str(), 1);
        m_path = parlex_test::TestRoot() + "/memo.wav";
    }

    std::wstring WriteMemo(const std::string& wav)
    {
        parlex_test::WriteFile(m_path, wav);
        return Wide(m_path);
    }

    std::string Played() const { return parlex_test::ReadFile(m_output); }

    std::string m_output;
    std::string m_path;
};

TEST_F(PlayerTest, PlaysEverySampleThenReportsTheEnd)
{
    struct Case {
        int line;
        std::uint32_t rate;
        std::uint16_t bits;
        std::size_t bytes;
        DWORD endMs;
        std::string after = "";  // chunks after the samples: no sound
    };
    const Case cases[] = {
        {__LINE__, 16000, 16, 32000, 1000},  // five full buffers, then an empty last one
        {__LINE__, 16000, 16, 10000, 312},   // one full buffer and one of 3,600 bytes
        {__LINE__, 8000, 8, 12000, 1500},    // 8-bit: 8 bytes a millisecond
        {__LINE__, 22050, 16, 44100, 1000},  // 44.1 bytes a millisecond, counted by frames
        // Marks after the samples, and a title.
        {__LINE__, 16000, 16, 10000, 312, std::string("cue ") + U32(28) + U32(1) + std::string(24, '\x7f') + "LIST" + U32(4) + "INFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        unlink(m_output.c_str());
        const std::string samples = Noise(c.bytes, c.line);
        std::string wav = Wav(c.rate, 1, c.bits, samples) + c.after;
        wav.replace(4, 4, U32(static_cast<std::uint32_t>(wav.size() - 8)));
        CWavePlayer player(WriteMemo(wav));
        EXPECT_FALSE(player.IsAtEnd());
        player.Play();
        EXPECT_EQ(player.GetState(), kEngineRunning);
        // A caller waiting for the end is woken by it.
        ASSERT_TRUE(player.WaitForEnd(10000));
        EXPECT_TRUE(player.IsAtEnd());
        EXPECT_EQ(player.GetPositionMs(), c.endMs);
        EXPECT_EQ(player.GetState(), kEngineRunning);  // the player does not stop by itself
        player.Stop();
        EXPECT_TRUE(Played() == samples);
    }
}

TEST_F(PlayerTest, RefusesWhatItCannotPlay)
{
    struct Case {
        int line;
        const char* content;  // null: no file
        std::string wav;
        const wchar_t* message;
    };
    const Case cases[] = {
        {__LINE__, nullptr, "", L"Cannot open file."},
        {__LINE__, "RIFF but no more", "", L"Cannot read wav header."},
        {__LINE__, "", Wav(8000, 1, 4, Noise(100, 1)), L"Unsupported sound format."},     // 4-bit
        {__LINE__, "", Wav(8000, 1, 8, Noise(100, 1), 6), L"Unsupported sound format."},  // A-law
        {__LINE__, "", Wav(500, 1, 8, Noise(100, 1)), L"Unsupported sound format."},      // under 1 byte/ms
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefusalOf<CWavePlayer>(m_path, c.content, c.wav), c.message) << "line " << c.line;
}

TEST_F(PlayerTest, WithoutAnOutputDeviceItStaysStoppedAndCanTryAgain)
{
    const std::string samples = Noise(6400, 9);
    CWavePlayer player(WriteMemo(Wav(16000, 1, 16, samples)));
    EXPECT_EQ(player.GetRate(), 1);  // no device: rate 1
    setenv("PARLEX_AUDIO", "none", 1);
    std::wstring message;
    try {
        player.Play();
    } catch (CException* e) {
        const OwnedException owned(e);
        message = e->GetErrorText();
    }
    EXPECT_EQ(message, L"Cannot open sound device.");
    EXPECT_EQ(player.GetState(), kEngineStopped);
    setenv("PARLEX_AUDIO", "sim", 1);
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
    EXPECT_TRUE(Played() == samples);
}

TEST_F(PlayerTest, PauseResumeAndCallsOutOfPlace)
{
    CWavePlayer player(WriteMemo(Wav(16000, 1, 16, Noise(64000, 2))));
    player.Pause();
    player.Resume();
    EXPECT_EQ(player.GetState(), kEngineStopped);
    player.Play();
    player.Play();
    player.Resume();
    EXPECT_EQ(player.GetState(), kEngineRunning);
    player.Pause();
    player.Pause();
    EXPECT_EQ(player.GetState(), kEnginePaused);
    const std::size_t heard = Played().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Played().size(), heard);  // nothing plays while paused
    player.Resume();
    EXPECT_EQ(player.GetState(), kEngineRunning);
    ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
    player.Stop();
    player.Stop();
    EXPECT_EQ(player.GetState(), kEngineStopped);
    EXPECT_EQ(player.GetPositionMs(), 0u);
}

// 16 kHz mono samples that tell where they are: each holds its frame's
// number over 8, so a stretch of the speaker's output names its place in
// the memo to the half millisecond.
std::string Marked(int seconds)
{
    std::string samples;
    for (int frame = 0; frame < seconds * 16000; ++frame)
        samples += U16(static_cast<std::uint16_t>(frame / 8));
    return samples;
}

// What the speaker played from byte `from` on, checked against a seek to
// `ms`: how many samples of the old place came first (-1 when the new place
// never sounded), and whether the rest is the memo from that place on, in
// order, to `endMs`.
struct AfterSeek {
    long oldSamples = -1;
    bool exact = false;
};
AfterSeek Heard(const std::string& played, std::size_t from, DWORD ms, DWORD endMs)
{
    const auto sample = [&](std::size_t i) {
        return static_cast<long>(static_cast<unsigned char>(played[from + 2 * i]) |
                                 static_cast<unsigned char>(played[from + 2 * i + 1]) << 8);
    };
    const std::size_t count = (played.size() - from) / 2;
    const long first = static_cast<long>(ms) * 16;  // the new place's first frame
    AfterSeek heard;
    for (std::size_t i = 0; i + 8 <= count; ++i) {
        if (sample(i) != first / 8 || (i > 0 && sample(i - 1) == first / 8))
            continue;
        heard.oldSamples = static_cast<long>(i);
        const long frames = static_cast<long>(endMs) * 16 - first;
        heard.exact = static_cast<long>(count - i) == frames;
        for (long k = 0; heard.exact && k < frames; ++k)
            heard.exact = sample(i + static_cast<std::size_t>(k)) == (first + k) / 8;
        break;
    }
    return heard;
}

// While playing, the new place sounds within the device's period of the
// seek (40 ms, 640 samples), and from there the memo plays on, sample for
// sample, to its end; the position is the new place at once. A seek back
// near the end plays on from there: only the end of the file ends it.
TEST_F(PlayerTest, ASeekWhilePlayingSoundsTheNewPlaceAtOnceAndPlaysOnFromThere)
{
    const struct {
        int line;
        int seconds;  // the memo's length
        DWORD after;  // played before the seek
        DWORD to;
    } cases[] = {
        {__LINE__, 10, 2000, 7500},  // forward
        {__LINE__, 3, 2600, 0},      // back, with the file's last buffer read already
        {__LINE__, 10, 6000, 1250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        unlink(m_output.c_str());
        CWavePlayer player(WriteMemo(Wav(16000, 1, 16, Marked(c.seconds))));
        player.Play();
        ASSERT_TRUE(WaitUntil([&] { return Played().size() >= c.after * 32; }));
        const std::size_t at = Played().size();
        player.Seek(c.to);
        EXPECT_EQ(player.GetPositionMs(), c.to);
        EXPECT_EQ(player.GetState(), kEngineRunning);
        ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
        const AfterSeek heard = Heard(Played(), at, c.to, c.seconds * 1000);
        EXPECT_GE(heard.oldSamples, 0) << "the new place never sounded";
        EXPECT_LE(heard.oldSamples, 640) << "the old place played on";
        EXPECT_TRUE(heard.exact) << "the memo did not play on from the new place to its end";
        EXPECT_EQ(player.GetPositionMs(), static_cast<DWORD>(c.seconds * 1000));
        player.Stop();
    }
}

TEST_F(PlayerTest, SeekWhilePausedMovesAtOnceAndStaysPaused)
{
    CWavePlayer player(WriteMemo(Wav(16000, 1, 16, Marked(5))));
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.GetPositionMs() > 0; }));
    player.Pause();
    player.Seek(4500);
    EXPECT_EQ(player.GetPositionMs(), 4500u);
    EXPECT_EQ(player.GetState(), kEnginePaused);
    const std::size_t at = Played().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Played().size(), at);  // nothing plays while paused
    player.Resume();
    // Nothing of the old place: the new one, to the end.
    ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
    const AfterSeek heard = Heard(Played(), at, 4500, 5000);
    EXPECT_EQ(heard.oldSamples, 0);
    EXPECT_TRUE(heard.exact);
    EXPECT_EQ(player.GetPositionMs(), 5000u);
}

// Past the end, the device hands the empty last buffer back at once, maybe
// before the player has noted it as given: many rounds give that race its
// chances.
TEST_F(PlayerTest, SeekPastTheEndEndsSoonAfter)
{
    CWavePlayer player(WriteMemo(Wav(16000, 1, 16, Noise(10 * 32000, 4))));
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = Played().size();
        player.Play();
        player.Seek(60000);
        EXPECT_EQ(player.GetState(), kEngineRunning);  // a seek while playing goes on playing
        EXPECT_EQ(player.GetPositionMs(), 60000u);
        ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
        player.Stop();
        EXPECT_LT(Played().size() - before, 10u * 32000);
    }
}

TEST_F(PlayerTest, AStoppedPlayerPlaysAgainFromTheStart)
{
    const std::string samples = Noise(3 * 32000, 6);
    CWavePlayer player(WriteMemo(Wav(16000, 1, 16, samples)));
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.GetPositionMs() >= 400; }));
    player.Stop();
    EXPECT_EQ(player.GetPositionMs(), 0u);
    const std::size_t first = Played().size();
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
    player.Stop();
    const std::string played = Played();
    ASSERT_GE(played.size(), first + samples.size());
    EXPECT_TRUE(played.substr(0, first) == samples.substr(0, first));
    EXPECT_TRUE(played.substr(first) == samples);
}

TEST_F(PlayerTest, FasterRatesKeepTheLengthInProportion)
{
    // A steady tone, so the stretched result can be measured.
    std::string tone;
    for (int i = 0; i < 4 * 16000; ++i) {
        const auto v = static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI * 300 / 16000));
        tone += U16(static_cast<std::uint16_t>(v));
    }
    CWavePlayer player(WriteMemo(Wav(16000, 1, 16, tone)));
    player.Play();
    player.SetRate(2);
    EXPECT_EQ(player.GetRate(), 2);
    player.SetRate(5);  // refused
    EXPECT_EQ(player.GetRate(), 2);
    ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
    EXPECT_GE(player.GetPositionMs(), 4000u);  // the file's time, not the speaker's
    player.Stop();
    const double played = static_cast<double>(Played().size()) / tone.size();
    EXPECT_NEAR(played, 0.5, 0.05);
    EXPECT_EQ(parlex_test::ReadFile(m_output + ".rate"), "2\n");
}

// The file descriptor the player reads from, found through /proc.
int OpenDescriptorOf(const std::string& path)
{
    DIR* dir = opendir("/proc/self/fd");
    int found = -1;
    while (const dirent* entry = readdir(dir)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path)
            found = std::atoi(entry->d_name);
    }
    closedir(dir);
    return found;
}

TEST_F(PlayerTest, AReadErrorEndsPlaybackAsTheEndOfTheFileWould)
{
    CWavePlayer player(WriteMemo(Wav(16000, 1, 16, Noise(20 * 32000, 8))));
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.GetPositionMs() > 0; }));
    // Reads now fail: the descriptor is swapped for a folder's.
    const int fd = OpenDescriptorOf(m_path);
    ASSERT_GE(fd, 0);
    const int folder = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(dup2(folder, fd), fd);
    close(folder);
    ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
    EXPECT_LT(player.GetPositionMs(), 20000u);
    player.Stop();
}

TEST_F(PlayerTest, ADeviceThatRefusesBuffersEndsPlaybackAndSaysSo)
{
    CWavePlayer player(WriteMemo(Wav(16000, 1, 16, Noise(10 * 32000, 4))));
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.GetPositionMs() > 0; }));
    platform::SimAudioInjectRefusal();
    ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
    EXPECT_TRUE(player.HasFailed());
    player.Stop();
    EXPECT_LT(Played().size(), 10u * 32000);
}

}  // namespace
