// Files made by other programs are read and played right, and our
// recordings are read the same by tools we did not write (sox, Python's
// wave), through the pxwave command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/text.h"
#include "platform/files/files.h"
#include "recorder/audio/OpusExport.h"
#include "recorder/audio/WaveHeader.h"
#include "recorder/audio/WavePlayer.h"
#include "recorder/storage/Settings.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace audio_test;

// Runs a shell command; its standard output, and its exit code.
std::string Shell(const std::string& command, int* code = nullptr) { return parlex_test::RunShell(command, code); }

std::string Pxwave(const std::string& args, int* code = nullptr)
{
    return Shell(parlex_test::BuiltProgram("pxwave") + " " + args + " 2>&1", code);
}

class InteropTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("PARLEX_AUDIO", "sim", 1);
        setenv("PARLEX_SIM_CLOCK", "8", 1);
        m_dir = parlex_test::MakeTempFolder("interop");
        m_output = m_dir + "/speaker.raw";
        setenv("PARLEX_SIM_OUTPUT", m_output.c_str(), 1);
    }

    // Plays a file and returns what the speaker got.
    std::string PlayThrough(const std::string& path)
    {
        unlink(m_output.c_str());
        CWavePlayer player(Wide(path));
        player.Play();
        EXPECT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
        player.Stop();
        return parlex_test::ReadFile(m_output);
    }

    std::string m_dir;
    std::string m_output;
};

TEST_F(InteropTest, FilesOfOtherProgramsAreReadAndPlayedRight)
{
    // Python's wave module writes known frames; sox writes a stereo tone
    // whose samples it reports itself.
    const std::string python = m_dir + "/python.wav";
    int code = 0;
    Shell("python3 -c \"import wave; w = wave.open('" + python +
            "', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(11025); "
            "w.writeframes(bytes((i * 7) % 256 for i in range(22050))); w.close()\"",
        &code);
    ASSERT_EQ(code, 0);
    std::string expected;
    for (int i = 0; i < 22050; ++i)
        expected += static_cast<char>((i * 7) % 256);
    EXPECT_TRUE(PlayThrough(python) == expected);

    const std::string sox = m_dir + "/sox.wav";
    Shell("sox -n -r 22050 -c 2 -b 16 " + sox + " synth 0.5 sine 300 sine 500", &code);
    ASSERT_EQ(code, 0);
    const std::string raw = m_dir + "/sox.raw";
    Shell("sox " + sox + " -t raw " + raw, &code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(PlayThrough(sox) == parlex_test::ReadFile(raw));

    // pxwave reads both headers as the recordings list would.
    const std::string info = Pxwave("info " + python + " " + sox, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(info, "00:01\t10\t1\t1\t11025\t16\t22050\t" + python + "\n" +
                        "00:00\t5\t1\t2\t22050\t16\t44100\t" + sox + "\n");
}

TEST_F(InteropTest, OurRecordingsReadTheSameInOtherTools)
{
    const std::string source = m_dir + "/speech.wav";
    int code = 0;
    Shell("espeak-ng -w " + source + " 'Call the dentist on Tuesday at ten.'", &code);
    ASSERT_EQ(code, 0);
    setenv("PARLEX_SIM_INPUT", source.c_str(), 1);
    setenv("PARLEX_SIM_CLOCK", "2", 1);  // slack for a sample-exact comparison on a busy machine

    const std::string memo = m_dir + "/memo.wav";
    const std::string said = Pxwave("record " + memo + " --rate 22050 --seconds 2", &code);
    ASSERT_EQ(code, 0) << said;

    CFile file;
    ASSERT_TRUE(file.Open(Wide(memo).c_str(), CFile::modeRead));
    CWaveHeader header;
    ASSERT_TRUE(header.Read(file));
    const DWORD frames = header.m_dataSize / 2;
    EXPECT_GE(frames, 2u * 22050);
    EXPECT_EQ(Shell("soxi -s " + memo), std::to_string(frames) + "\n");
    EXPECT_EQ(Shell("python3 -c \"import wave; w = wave.open('" + memo + "'); print(w.getnframes(), w.getframerate())\""),
              std::to_string(frames) + " 22050\n");
    // The memo is the speech, sample for sample, from wherever it came in.
    const std::string speech = parlex_test::ReadFile(source).substr(44);
    const std::string recorded = parlex_test::ReadFile(memo).substr(44);
    std::size_t offset = 0;
    EXPECT_EQ(ContiguousPrefix(speech, recorded, offset), recorded.size());

    // Appending adds to it in place.
    Pxwave("record " + memo + " --append --seconds 1", &code);
    ASSERT_EQ(code, 0);
    EXPECT_GE(std::stoul(Shell("soxi -s " + memo)), frames + 22050);
}

TEST_F(InteropTest, PxwaveSaysWhatWentWrong)
{
    struct Case {
        int line;
        std::string args;
        int code;
        std::string says;
    };
    parlex_test::WriteFile(m_dir + "/text.wav", "not a wave file");
    const Case cases[] = {
        {__LINE__, "info " + m_dir + "/text.wav", 1, "Cannot read wav header.\t" + m_dir + "/text.wav\n"},
        {__LINE__, "info " + m_dir + "/missing.wav", 1, "Cannot open file.\t" + m_dir + "/missing.wav\n"},
        {__LINE__, "play " + m_dir + "/text.wav", 1, "pxwave: Cannot read wav header. " + m_dir + "/text.wav\n"},
        {__LINE__, "record " + m_dir + "/no/such/x.wav", 1, "Cannot create file. " + m_dir + "/no/such/x.wav: there is no such folder"},
        {__LINE__, "record " + m_dir, 1, "Cannot create file. " + m_dir + ": a file of that name already exists"},
        {__LINE__, "record " + m_dir + " --append", 1, "Cannot open file. " + m_dir + ": it is a folder"},
        {__LINE__, "play " + m_dir + "/" + std::string(300, 'x') + ".wav", 1, "Cannot open file. " + m_dir + "/" + std::string(300, 'x') + ".wav: the name is too long"},
        {__LINE__, "play " + m_dir + "/missing.wav", 1, "Cannot open file. " + m_dir + "/missing.wav: there is no such file"},
        {__LINE__, "play " + m_dir + "/text.wav --speed 5", 2, "usage"},
        {__LINE__, "record " + m_dir + "/x.wav --rate fast", 2, "usage"},
        {__LINE__, "frobnicate", 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int code = 0;
        const std::string out = Pxwave(c.args, &code);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // A rate in the settings that is out of range is said, and the
    // recording made at the default.
    ASSERT_EQ(SetSampleRate(96000), ERROR_SUCCESS);
    int code = 0;
    EXPECT_EQ(Pxwave("record " + m_dir + "/rate.wav --seconds 1", &code),
              "pxwave: The recording sample rate in the settings, 96000 Hz, is outside 8000 to 44100 Hz: 16000 Hz is "
              "used instead. Choose a rate in Settings.\n1 s\t" + m_dir + "/rate.wav\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Shell("soxi -r " + m_dir + "/rate.wav"), "16000\n");
    ASSERT_EQ(SetSampleRate(16000), ERROR_SUCCESS);
    setenv("PARLEX_AUDIO", "none", 1);
    EXPECT_EQ(Pxwave("record " + m_dir + "/new.wav --seconds 1", &code), "pxwave: Cannot open sound device.\n");
    EXPECT_EQ(code, 1);
}

// Six seconds of silence, then sound: pxwave says once that the
// microphone hears nothing and what to check, then that it hears sound
// again; the recording keeps everything.
TEST_F(InteropTest, PxwaveRecordSaysWhenTheMicrophoneHearsNothing)
{
    setenv("PARLEX_SIM_CLOCK", "2", 1);
    const std::string input = m_dir + "/silence-then-sound.wav";
    parlex_test::WriteFile(input, Wav(16000, 1, 16, std::string(6 * 32000, '\0') + Noise(2 * 32000, 4)));
    setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
    int code = 0;
    const std::string said = Pxwave("record " + m_dir + "/memo.wav --seconds 8", &code);
    EXPECT_EQ(code, 0);
    const std::string notice =
        "pxwave: No sound from the microphone\nCheck the input chosen in the desktop's sound settings, and its volume.\n";
    const std::size_t told = said.find(notice), again = said.find("pxwave: the microphone hears sound again\n");
    ASSERT_NE(told, std::string::npos) << said;
    ASSERT_NE(again, std::string::npos) << said;
    EXPECT_LT(told, again);
    EXPECT_EQ(said.find(notice, told + 1), std::string::npos) << "said twice: " << said;
    EXPECT_GE(parlex_test::ReadFile(m_dir + "/memo.wav").size(), 44u + 8 * 32000);
}

// The 16-bit mono samples of a WAV file, as numbers.
std::vector<double> Samples(const std::string& path)
{
    CFile file;
    CWaveHeader header;
    std::vector<double> out;
    if (!file.Open(Wide(path).c_str(), CFile::modeRead) || !header.Read(file) || header.m_bitsPerSample != 16 ||
        header.m_channels != 1)
        return out;
    const std::string bytes = parlex_test::ReadFile(path).substr(header.DataOffset());
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) | bytes[i + 1] << 8));
    return out;
}

// The loudness of each 20 ms, and how alike two such envelopes go.
std::vector<double> Envelope(const std::vector<double>& samples, std::size_t window)
{
    std::vector<double> out;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += samples[i] * samples[i];
        out.push_back(std::sqrt(sum / window));
    }
    return out;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Speech exported to Opus and decoded by opusdec: as long within 20 ms,
// the same words (the loudness of every 20 ms goes alike), the memo's name
// as its title, and far smaller.
TEST_F(InteropTest, ExportedOpusDecodesToTheSameSpeech)
{
    const std::string spoken = m_dir + "/spoken.wav", memo = m_dir + "/Call the dentist.wav";
    ASSERT_EQ(std::system(("espeak-ng -w '" + spoken + "' 'Call the dentist on Tuesday and move the appointment' && sox '" +
                           spoken + "' -r 16000 '" + memo + "'").c_str()),
              0);
    int code = -1;
    EXPECT_EQ(Pxwave("export '" + memo + "' " + m_dir + "/memo.opus", &code), "");
    EXPECT_EQ(code, 0);
    EXPECT_NE(Shell("opusinfo " + m_dir + "/memo.opus").find("TITLE=Call the dentist"), std::string::npos);
    // Its marks go as chapters.
    EXPECT_EQ(Pxwave("mark '" + memo + "' 1.25", &code), "");
    EXPECT_EQ(Pxwave("mark '" + memo + "' 0.5 Tuesday", &code), "");
    EXPECT_EQ(Pxwave("export '" + memo + "' " + m_dir + "/marked.opus", &code), "");
    const std::string info = Shell("opusinfo " + m_dir + "/marked.opus");
    for (const char* chapter : {"CHAPTER001=00:00:00.500", "CHAPTER001NAME=Tuesday", "CHAPTER002=00:00:01.250",
                                "CHAPTER002NAME=Mark 1"})
        EXPECT_NE(info.find(chapter), std::string::npos) << chapter << " in\n" << info;
    Shell("opusdec --quiet --rate 16000 " + m_dir + "/memo.opus " + m_dir + "/decoded.wav", &code);
    ASSERT_EQ(code, 0);
    const std::vector<double> source = Samples(memo), decoded = Samples(m_dir + "/decoded.wav");
    ASSERT_GT(source.size(), 16000u);
    EXPECT_LE(std::abs(static_cast<double>(decoded.size()) - static_cast<double>(source.size())), 0.020 * 16000);
    EXPECT_GT(Correlation(Envelope(source, 320), Envelope(decoded, 320)), 0.95);
    // 24 kbit/s against 256 kbit/s of PCM.
    EXPECT_LT(parlex_test::ReadFile(m_dir + "/memo.opus").size() * 6, parlex_test::ReadFile(memo).size());

    // At 64 kbit/s it is larger, and as alike.
    EXPECT_EQ(Pxwave("export '" + memo + "' " + m_dir + "/rich.opus --bitrate 64k", &code), "");
    EXPECT_GT(parlex_test::ReadFile(m_dir + "/rich.opus").size(), parlex_test::ReadFile(m_dir + "/memo.opus").size() * 2);
}

// What export refuses: one line each, the right exit code, nothing written
// over or left behind.
TEST_F(InteropTest, ExportRefusesWhatItCannotDoAndTouchesNothing)
{
    parlex_test::WriteFile(m_dir + "/memo.wav", Wav(16000, 1, 16, Noise(32000, 8)));
    parlex_test::WriteFile(m_dir + "/float.wav", Wav(16000, 1, 32, Noise(64000, 8), 3));
    parlex_test::WriteFile(m_dir + "/taken.opus", "mine");
    parlex_test::WriteFile(m_dir + "/text.wav", "no wave at all");
    parlex_test::WriteFile(m_dir + "/slow.wav", Wav(1, 1, 16, Noise(20, 8)));  // one sample a second
    struct Case {
        int line;
        std::string args;  // "@" stands for the test's folder
        int code;
        std::string says;
        std::string output;  // must not exist afterwards ("" for none)
    };
    const Case cases[] = {
        {__LINE__, "@/memo.wav @/taken.opus", 1, "taken.opus: a file of that name already exists\n", ""},
        {__LINE__, "@/float.wav @/float.opus", 2, "float.wav: not PCM of 8, 16, 24 or 32 bits in one or two channels",
         "float.opus"},
        {__LINE__, "@/text.wav @/text.opus", 2, "text.wav: not a WAV file\n", "text.opus"},
        {__LINE__, "@/missing.wav @/missing.opus", 1, "missing.wav: cannot be read: there is no such file",
         "missing.opus"},
        {__LINE__, "@ @/folder.opus", 1, ": cannot be read: it is a folder", "folder.opus"},
        {__LINE__, "@/memo.wav @/nowhere/memo.opus", 1, "memo.opus: cannot be written: there is no such folder", ""},
        {__LINE__, "@/memo.wav @/" + std::string(252, 'n') + ".opus", 1,
         ".opus: cannot be written: the name is too long", ""},
        {__LINE__, "@/slow.wav @/slow.opus", 2,
         "slow.wav: its rate of 1 samples a second cannot be encoded (100 to 768000); nothing exported", "slow.opus"},
        {__LINE__, "@/memo.wav @/slow.opus --bitrate 2k", 2, "usage", "slow.opus"},
        {__LINE__, "@/memo.wav", 2, "usage", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string args = c.args;
        for (std::size_t at; (at = args.find('@')) != std::string::npos;)
            args.replace(at, 1, m_dir);
        int code = 0;
        const std::string said = Pxwave("export " + args, &code);
        EXPECT_EQ(code, c.code) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.says != "usage") {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
        if (!c.output.empty()) {
            EXPECT_NE(access((m_dir + "/" + c.output).c_str(), F_OK), 0) << c.output;
        }
    }
    EXPECT_EQ(parlex_test::ReadFile(m_dir + "/taken.opus"), "mine");
}

// The progress of an export goes from 0 to 1; an export stopped half way
// leaves no file.
TEST_F(InteropTest, AnExportTellsItsProgressAndStoppedLeavesNothing)
{
    const std::string memo = m_dir + "/memo.wav";
    parlex_test::WriteFile(memo, Wav(16000, 1, 16, Noise(10 * 32000, 9)));
    std::vector<double> shares;
    const ExportResult whole = ExportAsOpus(Wide(memo), Wide(m_dir + "/whole.opus"), kDefaultOpusBitrate, L"memo",
                                            [&](double share) {
                                                shares.push_back(share);
                                                return true;
                                            });
    EXPECT_EQ(whole.outcome, ExportOutcome::done) << platform::ToUtf8(whole.message);
    ASSERT_GT(shares.size(), 3u);
    EXPECT_EQ(shares.front(), 0.0);
    EXPECT_EQ(shares.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));

    int asked = 0;
    const ExportResult stopped = ExportAsOpus(Wide(memo), Wide(m_dir + "/stopped.opus"), kDefaultOpusBitrate, L"memo",
                                              [&](double) { return ++asked < 3; });
    EXPECT_EQ(stopped.outcome, ExportOutcome::cancelled);
    EXPECT_NE(access((m_dir + "/stopped.opus").c_str(), F_OK), 0);
}

// What is on disk stays as it was whenever pxwave cannot do its work.
class PxwaveKeepsTest : public InteropTest {
protected:
    std::string Memo(const std::string& name, double seconds)
    {
        const std::string path = m_dir + "/" + name;
        parlex_test::WriteFile(path, Wav(16000, 1, 16, Noise(static_cast<std::size_t>(seconds * 32000), 3)));
        return path;
    }
};

TEST_F(PxwaveKeepsTest, ANewRecordingNeverReplacesAFile)
{
    for (const char* device : {"none", "sim"}) {  // the device missing or there
        SCOPED_TRACE(device);
        setenv("PARLEX_AUDIO", device, 1);
        const std::string memo = Memo("memo.wav", 1), before = parlex_test::ReadFile(memo);
        int code = 0;
        const std::string said = Pxwave("record " + memo + " --seconds 1", &code);
        EXPECT_EQ(code, 1);
        EXPECT_NE(said.find("Cannot create file. " + memo + ": a file of that name already exists; add to it with --append"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(parlex_test::ReadFile(memo) == before) << "the file was changed";
    }
}

TEST_F(PxwaveKeepsTest, AFileBeingRecordedIsRefusedToASecondRecorder)
{
    const std::string memo = Memo("memo.wav", 1);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    parlex_test::Child first({parlex_test::BuiltProgram("pxwave"), "record", memo, "--append", "--seconds", "2"});
    // The first holds the file once it has grown.
    ASSERT_TRUE(WaitUntil([&] { return parlex_test::ReadFile(memo).size() > 44 + 32000; }));
    int code = 0;
    const std::string said = Pxwave("record " + memo + " --append --seconds 1", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("Cannot open file. " + memo + ": in use by another recording"), std::string::npos) << said;
    ASSERT_EQ(first.Wait(), 0);
    // The first run's audio is all there, after the second run.
    EXPECT_GE(parlex_test::SoxFrames(memo), 16000 + 2 * 16000);
    EXPECT_EQ(parlex_test::PythonWaveFrames(memo), parlex_test::SoxFrames(memo));
}

TEST_F(PxwaveKeepsTest, AppendingIsRefusedWhereAChunkFollowsTheSamples)
{
    // A title after the samples, as some editors write it.
    const std::string samples = Noise(32000, 5);
    const std::string list = "LIST" + U32(16) + "INFOINAM" + U32(4) + "Memo";
    std::string bytes = Wav(16000, 1, 16, samples) + list;
    bytes.replace(4, 4, U32(static_cast<std::uint32_t>(bytes.size() - 8)));
    const std::string titled = m_dir + "/titled.wav";
    parlex_test::WriteFile(titled, bytes);
    int code = 0;
    const std::string said = Pxwave("record " + titled + " --append --seconds 1", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("Unsupported sound format. " + titled + ": not PCM, or another chunk"), std::string::npos)
        << said;
    EXPECT_TRUE(parlex_test::ReadFile(titled) == bytes) << "the file was changed";
    // Reading and playing it stay as they were.
    EXPECT_EQ(parlex_test::SoxFrames(titled), 16000);
    EXPECT_TRUE(PlayThrough(titled).substr(0, samples.size()) == samples);
}

TEST_F(PxwaveKeepsTest, AFailedWriteStopsTheRecordingAndKeepsWhatWasWritten)
{
    const std::string memo = m_dir + "/full.wav";
    int code = 0;
    // The device is set up by a first start, before the limit.
    Pxwave("help", &code);
    // A file size limit of 100 KiB fails the write as a full disk does.
    const std::string said =
        Shell("ulimit -f 100; " + parlex_test::BuiltProgram("pxwave") + " record " + memo + " 2>&1", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("the recording stopped: The storage is full while writing " + memo), std::string::npos)
        << said;
    const long frames = parlex_test::SoxFrames(memo);
    EXPECT_GT(frames, 16000);
    EXPECT_LE(44 + 2 * frames, 100 * 1024);
    EXPECT_EQ(parlex_test::PythonWaveFrames(memo), frames);
    EXPECT_EQ(static_cast<long>(parlex_test::ReadFile(memo).size()), 44 + 2 * frames);
}

// A slow disk (every sync held up by strace, as slow cards and USB sticks
// hold it up) never costs a sample: the file holds the input from its
// start, without a hole. A disk slower than the input for longer than the
// recorder can hold stops the recording with the reason, and what is kept
// is still the input without a hole.
TEST_F(PxwaveKeepsTest, ASlowDiskLosesNoSampleOrStopsTheRecordingSayingWhy)
{
    const std::string input = m_dir + "/input.wav", samples = Noise(30 * 32000, 12);
    parlex_test::WriteFile(input, Wav(16000, 1, 16, samples));
    setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
    int code = 0;
    Pxwave("help", &code);  // the device is set up before the syncs are slowed
    const struct {
        int line;
        const char* clock;    // the simulated device's speed
        const char* delayUs;  // each sync's
        int seconds;
        bool stopped;
    } cases[] = {
        {__LINE__, "2", "1500000", 4, false},  // three seconds of audio in each sync
        {__LINE__, "4", "3000000", 30, true},  // twelve: more than the recorder holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        setenv("PARLEX_SIM_CLOCK", c.clock, 1);
        const std::string memo = m_dir + "/slow-" + std::to_string(c.line) + ".wav";
        // LeakSanitizer cannot run under strace: the leak check is left out.
        // Only the syncs stop for strace (its seccomp filter), so the
        // recorder runs at its own pace between them.
        const std::string said = Shell(std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                                                   "strace -f --seccomp-bpf -qq -o /dev/null -e trace=fdatasync "
                                                   "-e inject=fdatasync:delay_enter=") +
                                           c.delayUs + " " + parlex_test::BuiltProgram("pxwave") + " record " + memo +
                                           " --seconds " + std::to_string(c.seconds) + " 2>&1",
                                       &code);
        const std::string kept = parlex_test::ReadFile(memo).substr(44);
        EXPECT_TRUE(samples.compare(0, kept.size(), kept) == 0) << "a hole in the recording";
        if (c.stopped) {
            EXPECT_EQ(code, 1);
            EXPECT_NE(said.find("pxwave: the recording stopped: The storage is too slow to keep up with the "
                                "recording. Everything before it is kept."),
                      std::string::npos)
                << said;
            EXPECT_GE(kept.size(), 5u * 32000);
        } else {
            EXPECT_EQ(code, 0) << said;
            EXPECT_EQ(kept.size(), static_cast<std::size_t>(c.seconds) * 32000);
        }
    }
}

TEST_F(PxwaveKeepsTest, AMissingSimulatedInputIsSaidNotReplacedByATone)
{
    setenv("PARLEX_SIM_INPUT", (m_dir + "/nowhere.wav").c_str(), 1);
    int code = 0;
    const std::string said = Pxwave("record " + m_dir + "/memo.wav --seconds 1", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("PARLEX_SIM_INPUT " + m_dir + "/nowhere.wav"), std::string::npos) << said;
    EXPECT_NE(said.find("Cannot open sound device."), std::string::npos) << said;
    EXPECT_NE(access((m_dir + "/memo.wav").c_str(), F_OK), 0);
}

// A recording cut short by a crash gets its sizes back: all whole samples
// on disk, nothing shrunk, nothing else touched.
TEST_F(PxwaveKeepsTest, RepairCountsEveryWholeSampleOfACutRecording)
{
    const std::string samples = Noise(3 * 32000 + 1, 9);  // an odd byte at the end
    std::string bytes = Wav(16000, 1, 16, samples);
    bytes.replace(4, 4, U32(36 + 32000));    // the header saved after one second
    bytes.replace(40, 4, U32(32000));
    const std::string cut = m_dir + "/cut.wav";
    parlex_test::WriteFile(cut, bytes);
    int code = 0;
    EXPECT_NE(Pxwave("info " + cut, &code).find("the header counts 64000 bytes fewer than the file holds"),
              std::string::npos);
    const std::string said = Pxwave("repair " + cut, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(said, "recovered 64000 bytes (2.0 s)\t" + cut + "\n");
    const std::string repaired = parlex_test::ReadFile(cut);
    // Every whole sample is kept; the half of one cut off at the end goes.
    EXPECT_TRUE(repaired.substr(44) == samples.substr(0, 96000)) << "samples were touched";
    EXPECT_EQ(repaired.substr(4, 4), U32(36 + 96000));
    EXPECT_EQ(repaired.substr(40, 4), U32(96000));
    EXPECT_EQ(parlex_test::SoxFrames(cut), 48000);
    EXPECT_EQ(parlex_test::PythonWaveFrames(cut), 48000);
    EXPECT_EQ(Pxwave("repair " + cut, &code), "nothing to repair\t" + cut + "\n");
    EXPECT_EQ(Pxwave("info " + cut).find("fewer"), std::string::npos);

    // A file whose title follows its samples is no cut recording.
    std::string titled = Wav(16000, 1, 16, Noise(32000, 1)) + "LIST" + U32(4) + "INFO";
    titled.replace(4, 4, U32(static_cast<std::uint32_t>(titled.size() - 8)));
    parlex_test::WriteFile(cut, titled);
    EXPECT_EQ(Pxwave("repair " + cut, &code), "nothing to repair\t" + cut + "\n");
    EXPECT_TRUE(parlex_test::ReadFile(cut) == titled);
}

// A copy cut short after its header (a truncated download): info says how
// much is missing and fails; repair makes the header count what is there,
// whole samples only, and touches no sample.
TEST_F(PxwaveKeepsTest, AHeaderCountingMoreThanTheFileHoldsIsSaidAndRepaired)
{
    const struct {
        int line;
        std::string samples;     // what the file holds after its header
        std::uint32_t counted;   // what its header counts
        std::uint32_t held;      // the whole samples there
    } cases[] = {
        {__LINE__, "", 160000, 0},                     // the header alone; it promised five seconds
        {__LINE__, Noise(32000 + 1, 4), 160000, 32000},  // one second and an odd byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string bytes = Wav(16000, 1, 16, c.samples);
        bytes.replace(4, 4, U32(36 + c.counted));
        bytes.replace(40, 4, U32(c.counted));
        const std::string cut = m_dir + "/cut.wav";
        parlex_test::WriteFile(cut, bytes);
        int code = 0;
        const std::string info = Pxwave("info " + cut, &code);
        EXPECT_EQ(code, 1);
        EXPECT_NE(info.find("the file holds " + std::to_string(c.counted - c.held) +
                            " bytes fewer than its header counts"), std::string::npos) << info;
        EXPECT_EQ(Pxwave("repair " + cut, &code),
                  "the header counted " + std::to_string(c.counted - c.held) +
                      " bytes the file does not hold; now it counts " + std::to_string(c.held) + "\t" + cut + "\n");
        EXPECT_EQ(code, 0);
        const std::string repaired = parlex_test::ReadFile(cut);
        EXPECT_TRUE(repaired.substr(44) == c.samples.substr(0, c.held)) << "samples were touched";
        EXPECT_EQ(repaired.substr(40, 4), U32(c.held));
        EXPECT_EQ(parlex_test::SoxFrames(cut), c.held / 2);
        EXPECT_EQ(parlex_test::PythonWaveFrames(cut), c.held / 2);
        EXPECT_EQ(Pxwave("info " + cut, &code).find("fewer"), std::string::npos);
        EXPECT_EQ(code, 0);
    }
}

// Headers that other programs refuse (a recording killed in its first
// moments by an earlier Parlex, a header whose RIFF size was never set, a
// frame cut in half) are mended so that Python's wave, sox and Parlex read
// every whole sample there.
TEST_F(PxwaveKeepsTest, RepairMakesEveryHeaderOnlyOrUnderCountingFileOpen)
{
    const std::string quarter = Noise(800, 6);  // 25 ms at 16 kHz
    const struct {
        int line;
        std::uint32_t riff, data;  // what the header counts
        std::string samples;       // what follows it
        std::string says;          // the start of what repair says
        std::uint32_t held;        // the sample bytes counted after it
    } cases[] = {
        {__LINE__, 0, 0, "", "the header now counts the 0 bytes", 0},            // the header alone
        {__LINE__, 0, 0, quarter, "recovered 800 bytes", 800},                   // its first buffer uncounted
        {__LINE__, 0, 800, quarter, "the header now counts the 800 bytes", 800},  // only the RIFF size missing
        {__LINE__, 36 + 800, 800, quarter + "x", "the header now counts the 800 bytes", 800},  // half a frame after
        {__LINE__, 36 + 801, 801, quarter + "x", "the header now counts the 800 bytes", 800},  // and counted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string bytes = Wav(16000, 1, 16, c.samples);
        bytes.replace(4, 4, U32(c.riff));
        bytes.replace(40, 4, U32(c.data));
        const std::string memo = m_dir + "/early.wav";
        parlex_test::WriteFile(memo, bytes);
        int code = 0;
        const std::string said = Pxwave("repair " + memo, &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(said.rfind(c.says, 0), 0u) << said;
        const std::string repaired = parlex_test::ReadFile(memo);
        EXPECT_TRUE(repaired == Wav(16000, 1, 16, c.samples.substr(0, c.held))) << "not the whole samples, counted";
        EXPECT_EQ(parlex_test::PythonWaveFrames(memo), c.held / 2);
        EXPECT_EQ(parlex_test::SoxFrames(memo), c.held / 2);
        EXPECT_EQ(Pxwave("info " + memo).rfind(c.held ? "00:00\t0\t1\t1\t16000\t16\t800" : "00:00\t0\t1\t1\t16000\t16\t0", 0),
                  0u);
        EXPECT_EQ(Pxwave("repair " + memo, &code), "nothing to repair\t" + memo + "\n");
    }
}

// A copy cut inside a sample frame, appended to: the new samples start at
// its last whole frame, so they are read as the sound they are, not shifted
// by a byte into noise.
TEST_F(PxwaveKeepsTest, AppendingToAMemoCutMidSampleStartsAtItsLastWholeFrame)
{
    const std::string source = m_dir + "/source.wav";
    const std::string sound = Noise(2 * 32000, 12);
    parlex_test::WriteFile(source, Wav(16000, 1, 16, sound));
    setenv("PARLEX_SIM_INPUT", source.c_str(), 1);
    const std::string kept = Noise(32000, 13);
    for (const std::size_t cut : {1u, 3u}) {  // bytes missing from the end
        SCOPED_TRACE(cut);
        const std::string memo = m_dir + "/cut" + std::to_string(cut) + ".wav";
        parlex_test::WriteFile(memo, Wav(16000, 1, 16, kept).substr(0, 44 + kept.size() - cut));
        int code = 0;
        const std::string said = Pxwave("record " + memo + " --append --seconds 1", &code);
        ASSERT_EQ(code, 0) << said;
        const std::size_t whole = (kept.size() - cut) / 2 * 2;
        const std::string bytes = parlex_test::ReadFile(memo);
        ASSERT_EQ(bytes.size(), 44 + whole + 32000);
        EXPECT_TRUE(bytes.substr(44, whole) == kept.substr(0, whole)) << "the memo's samples were touched";
        std::size_t offset = 0;
        EXPECT_EQ(ContiguousPrefix(sound, bytes.substr(44 + whole), offset), 32000u) << "the new part is not the sound";
        EXPECT_EQ(bytes.substr(40, 4), U32(static_cast<std::uint32_t>(whole + 32000)));
        EXPECT_EQ(parlex_test::PythonWaveFrames(memo), static_cast<long>((whole + 32000) / 2));
    }
}

// --seconds counts the audio recorded, whatever the device's clock.
TEST_F(PxwaveKeepsTest, RecordTakesTheSecondsAskedOnAnyClock)
{
    for (const char* clock : {"4", "8"}) {
        SCOPED_TRACE(clock);
        setenv("PARLEX_SIM_CLOCK", clock, 1);
        const std::string memo = m_dir + "/clock" + clock + ".wav";
        int code = 0;
        Pxwave("record " + memo + " --rate 8000 --seconds 2", &code);
        ASSERT_EQ(code, 0);
        EXPECT_EQ(parlex_test::PythonWaveFrames(memo), 2 * 8000);
        Pxwave("record " + memo + " --append --seconds 1", &code);
        ASSERT_EQ(code, 0);
        EXPECT_EQ(parlex_test::PythonWaveFrames(memo), 3 * 8000);
    }
}

// A recording killed at any moment of its start is either no file at all
// or one whose header counts what it holds: never one that other programs
// refuse. The recordings run a few at a time; each is killed at a random
// moment of its first 0.3 s.
TEST_F(PxwaveKeepsTest, KillsInARecordingsFirstMomentsLeaveNoFileOthersRefuse)
{
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    int code = 0;
    Pxwave("help", &code);  // the device is set up once, before the kills
    const std::string folder = m_dir + "/kills";
    mkdir(folder.c_str(), 0755);
    std::srand(37);
    constexpr int kKills = 300, kAtOnce = 6;
    for (int first = 0; first < kKills; first += kAtOnce) {
        std::vector<std::unique_ptr<parlex_test::Child>> runs;
        std::vector<int> delays;
        for (int i = first; i < first + kAtOnce; ++i) {
            runs.push_back(std::make_unique<parlex_test::Child>(std::vector<std::string>{
                parlex_test::BuiltProgram("pxwave"), "record", folder + "/k" + std::to_string(i) + ".wav"}));
            delays.push_back(std::rand() % 300);
        }
        // The kill's moment is the point of the test, drawn at random.
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(delays[i]));
            runs[i]->Kill(SIGKILL);
        }
        for (auto& run : runs)
            run->Wait();
    }
    const std::string check = Shell(
        "cd " + folder + " && python3 -c \"import glob, wave\nbad = []\nfor f in sorted(glob.glob('*.wav')):\n"
        "    try:\n        w = wave.open(f)\n        assert w.getnframes() > 0\n    except Exception as e:\n"
        "        bad.append(f + ': ' + str(e))\nprint(len(glob.glob('*.wav')), 'files')\nprint(*bad, sep='\\n')\"",
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(check.find(": "), std::string::npos) << check;
    // What the kills left in the making goes at the folder's next listing.
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(Wide(folder + "/*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        while (FindNextFileW(find, &found)) {
        }
        FindClose(find);
    }
    EXPECT_EQ(Shell("ls -A " + folder + " | grep -c '^\\.' || true"), "0\n");
}

// An empty memo is refused with one line at every rate and with titles of
// every length (the encoder, drained with nothing, read memory it never
// set, so whether it aborted hung on what the title's allocation left
// there); memos shorter than the encoder's look-back export whole.
TEST_F(InteropTest, AnEmptyMemoIsRefusedAndAShortOneExports)
{
    for (const std::uint32_t rate : {8000u, 16000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        const std::string folder = m_dir + "/" + std::to_string(rate);
        mkdir(folder.c_str(), 0755);
        for (int length = 1; length <= 64; ++length) {
            SCOPED_TRACE(length);
            const std::string memo = folder + "/" + std::string(static_cast<std::size_t>(length), 'a');
            parlex_test::WriteFile(memo + ".wav", Wav(rate, 1, 16, ""));
            int code = 0;
            const std::string said = Pxwave("export " + memo + ".wav " + memo + ".opus", &code);
            ASSERT_EQ(code, 1) << said;
            EXPECT_EQ(said, "pxwave: " + memo + ".wav: holds no sound; nothing exported\n");
        }
        EXPECT_EQ(Shell("ls -A " + folder + " | grep -vc '\\.wav$' || true"), "0\n") << "something was left";
        for (const std::size_t frames : {1u, 479u}) {
            SCOPED_TRACE(frames);
            const std::string memo = folder + "/short" + std::to_string(frames);
            parlex_test::WriteFile(memo + ".wav", Wav(rate, 1, 16, Noise(2 * frames, 3)));
            int code = 0;
            const std::string said = Pxwave("export " + memo + ".wav " + memo + ".opus", &code);
            ASSERT_EQ(code, 0) << said;
            Shell("opusdec --quiet " + memo + ".opus " + memo + ".decoded.wav 2>&1", &code);
            EXPECT_EQ(code, 0);
            EXPECT_GT(parlex_test::PythonWaveFrames(memo + ".decoded.wav"), 0);
        }
    }
}

// An export stopped half way leaves nothing under the name asked for, so a
// retry is not refused: Ctrl-C, SIGTERM and a closed terminal remove the
// copy in the making and say so; what a SIGKILL leaves has no name and goes
// at the folder's next listing.
TEST_F(InteropTest, AnExportStoppedHalfWayLeavesNothingUnderItsName)
{
    const std::string memo = m_dir + "/long.wav";
    parlex_test::WriteFile(memo, Wav(16000, 1, 16, Noise(180 * 32000, 4)));  // three minutes
    const std::string copy = m_dir + "/long.opus";
    const auto inTheMaking = [&] { return Shell("ls -A " + m_dir + " | grep -c '^\\.' || true") != "0\n"; };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        parlex_test::Child exporting({"sh", "-c", "exec " + parlex_test::BuiltProgram("pxwave") + " export " + memo +
                                                      " " + copy + " 2>&1"});
        ASSERT_TRUE(WaitUntil(inTheMaking));
        exporting.Kill(signal);
        std::string said, line;
        while (exporting.ReadLine(line))
            said += line + "\n";
        EXPECT_NE(exporting.Wait(), 0);
        EXPECT_NE(access(copy.c_str(), F_OK), 0) << "a partial copy under the name";
        if (signal != SIGKILL) {
            EXPECT_EQ(said, "pxwave: the export was stopped; " + copy + " was not written\n");
            EXPECT_FALSE(inTheMaking());
        } else {
            WIN32_FIND_DATAW found{};
            const HANDLE find = FindFirstFileW(Wide(m_dir + "/*.opus").c_str(), &found);
            if (find != INVALID_HANDLE_VALUE)
                FindClose(find);
            EXPECT_FALSE(inTheMaking());
        }
    }
    int code = 0;
    Pxwave("export " + memo + " " + copy, &code);
    EXPECT_EQ(code, 0);
}

// A Latin-1 name copied from another system into the documents folder.
TEST_F(InteropTest, ANameThatIsNotUtf8IsListedPlayedRenamedAndDeleted)
{
    const std::string samples = Noise(16000, 2);
    const std::string documents = parlex_test::TestRoot() + "/documents";
    setenv("PARLEX_DOCUMENTS", documents.c_str(), 1);
    const std::string folder = documents + "/Parlex";
    mkdir(documents.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    parlex_test::WriteFile(folder + "/caf\xe9.wav", Wav(16000, 1, 16, samples));

    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(L"\\My Documents\\Parlex\\*.wav", &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    const std::wstring name = found.cFileName;
    EXPECT_EQ(platform::ToUtf8(name), "caf\xe9.wav");
    const std::wstring path = L"\\My Documents\\Parlex\\" + name;
    EXPECT_TRUE(PlayThrough(folder + "/caf\xe9.wav") == samples);
    {
        unlink(m_output.c_str());
        CWavePlayer player(path);  // through the device path the list holds
        player.Play();
        ASSERT_TRUE(WaitUntil([&] { return player.IsAtEnd(); }));
        player.Stop();
        EXPECT_TRUE(parlex_test::ReadFile(m_output) == samples);
    }
    const std::wstring renamed = L"\\My Documents\\Parlex\\" + name.substr(0, 4) + L" au lait.wav";
    ASSERT_TRUE(MoveFileW(path.c_str(), renamed.c_str()));
    EXPECT_TRUE(parlex_test::ReadFile(folder + "/caf\xe9 au lait.wav") == Wav(16000, 1, 16, samples));
    ASSERT_TRUE(DeleteFileW(renamed.c_str()));
    EXPECT_NE(access((folder + "/caf\xe9 au lait.wav").c_str(), F_OK), 0);

    // Recording to such a name writes that very name.
    int code = 0;
    Pxwave("record '" + folder + "/na\xefve.wav' --seconds 1", &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(access((folder + "/na\xefve.wav").c_str(), F_OK), 0);
}

}  // namespace
