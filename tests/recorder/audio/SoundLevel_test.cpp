// Levels of known signals: the peak in dBFS of each sample size, the input
// level a recording follows (blocks, the highest peak, silence), and the
// peak envelope of made files, column by column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/audio/simaudio.h"
#include "recorder/audio/InputLevel.h"
#include "recorder/audio/PeakEnvelope.h"
#include "recorder/audio/Pcm.h"
#include "recorder/audio/WaveRecorder.h"
#include "tests/recorder/audio/AudioFixtures.h"

namespace {

using namespace audio_test;

// frames of a sine of that frequency at peak amplitude (a fraction of full
// scale) as little-endian integer PCM of that size, one channel.
std::string Sine(std::size_t frames, double rate, double hz, double amplitude, int bits = 16)
{
    std::string out;
    const double full = bits == 8 ? 128.0 : std::ldexp(1.0, bits - 1);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
        auto s = static_cast<long long>(std::lround(v * full));
        s = std::min<long long>(s, static_cast<long long>(full) - 1);
        if (bits == 8) {
            out += static_cast<char>(s + 128);
        } else {
            for (int b = 0; b < bits / 8; ++b)
                out += static_cast<char>(static_cast<unsigned long long>(s) >> (8 * b));
        }
    }
    return out;
}

std::string Silence(std::size_t frames, int bits = 16)
{
    return bits == 8 ? std::string(frames, static_cast<char>(128)) : std::string(frames * bits / 8, '\0');
}

double Dbfs(const std::string& samples, WORD bits)
{
    return PeakToDbfs(PcmPeak(reinterpret_cast<const BYTE*>(samples.data()), samples.size(), bits));
}

TEST(SoundLevelTest, ThePeakOfKnownSignalsInDbfs)
{
    const double half = std::pow(10.0, -6.0 / 20);  // -6 dBFS
    struct Case {
        int line;
        std::string samples;
        WORD bits;
        double low, high;
    };
    const Case cases[] = {
        {__LINE__, Sine(1600, 16000, 440, half), 16, -6.5, -5.5},
        {__LINE__, Sine(1600, 16000, 440, half, 8), 8, -6.5, -5.5},
        {__LINE__, Sine(1600, 16000, 440, half, 24), 24, -6.5, -5.5},
        {__LINE__, Sine(1600, 16000, 440, half, 32), 32, -6.5, -5.5},
        {__LINE__, Sine(1600, 16000, 440, 0.0005), 16, -70, -60.5},  // hiss below -60
        {__LINE__, Sine(1600, 16000, 440, 0.0005, 24), 24, -70, -60.5},
        {__LINE__, std::string("\x00\x80", 2), 16, -0.01, 0.01},  // -32768 is full scale
        {__LINE__, std::string("\xff\x7f", 2), 16, -0.01, 0.01},
        {__LINE__, std::string("\x00\x00\x80", 3), 24, -0.01, 0.01},
        {__LINE__, std::string(1, '\0'), 8, -0.01, 0.01},
    };
    for (const Case& c : cases) {
        const double db = Dbfs(c.samples, c.bits);
        EXPECT_GE(db, c.low) << "line " << c.line;
        EXPECT_LE(db, c.high) << "line " << c.line;
    }
    // Silence is no level at all, far below -60.
    EXPECT_TRUE(std::isinf(Dbfs(Silence(1600), 16)) && Dbfs(Silence(1600), 16) < 0);
    EXPECT_TRUE(std::isinf(Dbfs(Silence(1600, 8), 8)));
    EXPECT_EQ(PcmPeak(reinterpret_cast<const BYTE*>("\x10\x20"), 2, 12), 0.0f);
}

// Fed in pieces that do not fall on its 40 ms blocks, as buffers come.
void FeedInPieces(CInputLevel& level, const std::string& samples, std::size_t piece = 700)
{
    for (std::size_t at = 0; at < samples.size(); at += piece)
        level.Feed(reinterpret_cast<const BYTE*>(samples.data()) + at, std::min(piece, samples.size() - at));
}

TEST(SoundLevelTest, TheInputLevelFollowsTheLatestBlockAndKeepsTheHighest)
{
    CInputLevel level;
    level.Start(16000, 1, 16);
    EXPECT_EQ(level.LatestPeak(), 0.0f);
    FeedInPieces(level, Sine(16000, 16000, 440, 1.0) + Sine(16000, 16000, 440, std::pow(10.0, -6.0 / 20)));
    EXPECT_NEAR(PeakToDbfs(level.LatestPeak()), -6, 0.5);
    // The loud second before is not lost on a reader who came late...
    EXPECT_NEAR(PeakToDbfs(level.TakeHighestPeak()), 0, 0.01);
    // ...and is taken once.
    EXPECT_EQ(level.TakeHighestPeak(), 0.0f);
    // Half a block of silence is no block yet: the level stands.
    FeedInPieces(level, Silence(400));
    EXPECT_NEAR(PeakToDbfs(level.LatestPeak()), -6, 0.5);
    FeedInPieces(level, Silence(400));
    EXPECT_LT(PeakToDbfs(level.LatestPeak()), -60);
    EXPECT_FALSE(level.IsSilent());
}

TEST(SoundLevelTest, SilenceIsToldAfterThreeSecondsAndClearsWithSound)
{
    CInputLevel level;
    level.Start(8000, 2, 16);  // two channels: a frame is four bytes
    const auto stereo = [](const std::string& mono) {
        std::string out;
        for (std::size_t i = 0; i + 1 < mono.size(); i += 2)
            out += mono.substr(i, 2) + mono.substr(i, 2);
        return out;
    };
    FeedInPieces(level, stereo(Sine(8000, 8000, 300, 0.3)));
    FeedInPieces(level, stereo(Silence(8000 * 288 / 100)));
    EXPECT_EQ(level.QuietMilliseconds(), 2880u);
    EXPECT_FALSE(level.IsSilent());
    // Hiss under -60 dBFS is silence too.
    FeedInPieces(level, stereo(Sine(1280, 8000, 300, 0.0009)));
    EXPECT_TRUE(level.IsSilent());
    // One sample at -40 dBFS is sound: the count starts over.
    std::string click = stereo(Silence(400));
    click[2] = 100;
    FeedInPieces(level, click);
    EXPECT_EQ(level.QuietMilliseconds(), 0u);
    EXPECT_FALSE(level.IsSilent());
}

// The simulated microphone hears a sine at -6 dBFS: the recording's level
// reads it from the samples it writes, which reach the file unchanged.
TEST(SoundLevelTest, ARecordingsLevelComesFromWhatItWrites)
{
    const std::string source = Sine(16000, 16000, 500, std::pow(10.0, -6.0 / 20));
    const std::string input = parlex_test::TestRoot() + "/sine.wav";
    parlex_test::WriteFile(input, Wav(16000, 1, 16, source));
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
    setenv("PARLEX_SIM_CLOCK", "4", 1);
    const std::string path = parlex_test::MakeTempFolder("level") + "/memo.wav";
    CWaveRecorder recorder(Wide(path), 16000, 1, 16);
    recorder.Record();
    ASSERT_TRUE(WaitUntil([&] { return recorder.GetInputLevel().LatestPeak() > 0.0f; }));
    EXPECT_NEAR(PeakToDbfs(recorder.GetInputLevel().LatestPeak()), -6, 0.5);
    EXPECT_FALSE(recorder.GetInputLevel().IsSilent());
    ASSERT_TRUE(WaitUntil([&] { return recorder.GetElapsedSeconds() >= 1; }));
    recorder.Stop();
    const std::string samples = parlex_test::ReadFile(path).substr(44);
    std::size_t offset = 0;
    EXPECT_EQ(ContiguousPrefix(source, samples, offset), samples.size());
}

// The level follows each slice the device captures, not a larger buffer:
// on a device clock twenty times slower than real time (a 40 ms slice
// takes 800 ms), the first level is there before the device has captured
// three slices, where a 200 ms buffer would have had to fill first.
TEST(SoundLevelTest, ARecordingsLevelFollowsEachCapturedSlice)
{
    const std::string input = parlex_test::TestRoot() + "/loud.wav";
    parlex_test::WriteFile(input, Wav(16000, 1, 16, Sine(16000, 16000, 500, 0.5)));
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
    setenv("PARLEX_SIM_CLOCK", "0.05", 1);
    const std::string path = parlex_test::MakeTempFolder("slices") + "/memo.wav";
    CWaveRecorder recorder(Wide(path), 16000, 1, 16);
    platform::ResetAudioCounters();
    recorder.Record();
    ASSERT_TRUE(WaitUntil([&] { return recorder.GetInputLevel().LatestPeak() > 0.0f; }));
    const std::uint64_t captured = platform::GetAudioCounters().capturedBytes;
    recorder.Stop();
    EXPECT_GT(captured, 0u);
    EXPECT_LT(captured, 3u * 1280) << "the level waited for more than the slices it reads";
}

// A file of ten columns' worth of frames, each column its own signal.
TEST(SoundLevelTest, TheEnvelopeHoldsEachColumnsPeak)
{
    constexpr std::size_t kColumn = 800;  // frames
    std::string clickAt0dB = Silence(kColumn);
    clickAt0dB[2 * 400 + 1] = static_cast<char>(0x80);  // one sample of -32768
    const std::string samples = Silence(kColumn) + Sine(kColumn, 8000, 400, 0.5) + clickAt0dB +
                                Sine(kColumn, 8000, 400, 0.1) + Silence(6 * kColumn);
    const std::string path = parlex_test::TestRoot() + "/columns.wav";
    parlex_test::WriteFile(path, Wav(8000, 1, 16, samples));
    const std::atomic<bool> go{false};
    const std::vector<float> peaks = ReadPeakEnvelope(Wide(path), 10, go);
    ASSERT_EQ(peaks.size(), 10u);
    EXPECT_EQ(peaks[0], 0.0f);
    EXPECT_NEAR(peaks[1], 0.5, 0.001);
    EXPECT_EQ(peaks[2], 1.0f);  // a single sample is not missed
    EXPECT_NEAR(peaks[3], 0.1, 0.001);
    EXPECT_EQ(peaks[9], 0.0f);

    // Twenty columns: each signal spans two.
    const std::vector<float> finer = ReadPeakEnvelope(Wide(path), 20, go);
    ASSERT_EQ(finer.size(), 20u);
    EXPECT_NEAR(finer[2], 0.5, 0.001);
    EXPECT_NEAR(finer[3], 0.5, 0.001);
    EXPECT_EQ(finer[4], 0.0f);
    EXPECT_EQ(finer[5], 1.0f);
}

TEST(SoundLevelTest, TheEnvelopeOfOtherFiles)
{
    const std::string folder = parlex_test::MakeTempFolder("envelopes");
    const std::atomic<bool> go{false};
    const auto envelope = [&](const std::string& name, const std::string& bytes, int columns) {
        parlex_test::WriteFile(folder + "/" + name, bytes);
        return ReadPeakEnvelope(Wide(folder + "/" + name), columns, go);
    };
    // 8-bit stereo: the louder channel counts.
    std::string stereo;
    const std::string left = Sine(400, 8000, 400, 0.25, 8), right = Sine(400, 8000, 400, 0.75, 8);
    for (std::size_t i = 0; i < left.size(); ++i)
        stereo += std::string{left[i], right[i]};
    const std::vector<float> both = envelope("stereo.wav", Wav(8000, 2, 8, stereo), 4);
    ASSERT_EQ(both.size(), 4u);
    for (float peak : both)
        EXPECT_NEAR(peak, 0.75, 0.02);

    // A file cut short: the header counts three parts, two are there. The
    // columns span those two, as the list's length does.
    std::string cut = Wav(8000, 1, 16, Sine(1600, 8000, 400, 0.5) + Silence(1600) + Sine(1600, 8000, 400, 0.5));
    cut.resize(44 + 2 * 1600 * 2);
    EXPECT_EQ(envelope("cut.wav", cut, 4), (std::vector<float>{0.5f, 0.5f, 0.0f, 0.0f}));

    // No samples to show, or no PCM: nothing, without a fault.
    EXPECT_TRUE(envelope("float.wav", Wav(8000, 1, 32, Silence(800, 32), 3), 10).empty());
    EXPECT_TRUE(envelope("text.wav", "not a wave file", 10).empty());
    EXPECT_TRUE(ReadPeakEnvelope(Wide(folder + "/missing.wav"), 10, go).empty());
    const std::vector<float> none = envelope("empty.wav", Wav(8000, 1, 16, ""), 10);
    EXPECT_EQ(none, std::vector<float>(10, 0.0f));
    // More columns than frames: each frame in a column of its own, the rest 0.
    const std::vector<float> sparse = envelope("short.wav", Wav(8000, 1, 16, std::string("\x00\x40\x00\xc0", 4)), 4);
    EXPECT_EQ(sparse, (std::vector<float>{0.0f, 0.5f, 0.0f, 0.5f}));

    const std::atomic<bool> cancelled{true};
    EXPECT_TRUE(ReadPeakEnvelope(Wide(folder + "/stereo.wav"), 4, cancelled).empty());
}

TEST(SoundLevelTest, TheEnvelopeIsReadOnAThreadOfItsOwn)
{
    const std::string path = parlex_test::TestRoot() + "/threaded.wav";
    parlex_test::WriteFile(path, Wav(8000, 1, 16, Sine(8000, 8000, 400, 0.5)));
    CEnvelopeReader reader(Wide(path), 100);
    ASSERT_TRUE(WaitUntil([&] { return reader.IsReady(); }));
    const std::vector<float> peaks = reader.TakePeaks();
    ASSERT_EQ(peaks.size(), 100u);
    EXPECT_NEAR(peaks[50], 0.5, 0.001);
}

}  // namespace
