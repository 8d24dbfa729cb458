#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/audio/simaudio.h"
#include "platform/files/files.h"
#include "recorder/audio/WaveRecorder.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace audio_test;

constexpr DWORD kRate = 16000;
constexpr DWORD kBytesPerSecond = 32000;

// Ten seconds of noise at 16 kHz as the simulated microphone, on a clock
// four times faster than real time: the second of buffers then gives the
// worker 250 ms of slack, enough on a machine busy with other tests.
class RecorderTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_source = Noise(10 * kBytesPerSecond, 7);
        const std::string input = parlex_test::TestRoot() + "/source.wav";
        parlex_test::WriteFile(input, Wav(kRate, 1, 16, m_source));
        setenv("PARLEX_AUDIO", "sim", 1);
        setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
        setenv("PARLEX_SIM_CLOCK", "4", 1);
        m_path = parlex_test::MakeTempFolder("recording") + "/memo.wav";
        platform::ResetAudioCounters();
    }

    struct Recording {
        CWaveHeader header;
        bool readable = false;
        ULONGLONG length = 0;
        std::string samples;
    };

    Recording Load() const
    {
        Recording r;
        const std::string bytes = parlex_test::ReadFile(m_path);
        r.length = bytes.size();
        CFile file;
        if (!file.Open(Wide(m_path).c_str(), CFile::modeRead))
            return r;
        r.readable = r.header.Read(file);
        if (r.readable)
            r.samples = bytes.substr(r.header.DataOffset());
        return r;
    }

    void RecordFor(CWaveRecorder& recorder, DWORD seconds)
    {
        ASSERT_TRUE(WaitUntil([&] { return recorder.GetElapsedSeconds() >= seconds; }));
    }

    std::string m_source;
    std::string m_path;
};

TEST_F(RecorderTest, RecordsTheInputInOrderAndLosesNothingAtStop)
{
    CWaveRecorder recorder(Wide(m_path), kRate, 1, 16);
    EXPECT_EQ(recorder.GetState(), kEngineStopped);
    recorder.Record();
    EXPECT_EQ(recorder.GetState(), kEngineRunning);
    RecordFor(recorder, 2);
    recorder.Stop();
    EXPECT_EQ(recorder.GetState(), kEngineStopped);

    const Recording r = Load();
    ASSERT_TRUE(r.readable);
    EXPECT_EQ(r.header.m_riffSize, r.length - 8);
    EXPECT_EQ(r.header.m_dataSize, r.length - 44);
    EXPECT_EQ(r.header.m_sampleRate, kRate);
    EXPECT_GE(r.samples.size(), 2 * kBytesPerSecond);
    // Everything the device captured into a buffer is in the file, up to
    // the moment of Stop: nothing is thrown away.
    EXPECT_EQ(r.samples.size(), platform::GetAudioCounters().capturedBytes);
    EXPECT_EQ(recorder.GetElapsedSeconds(), r.samples.size() / kBytesPerSecond);
    // ...and it is the microphone's signal, in order, without a gap.
    std::size_t offset = 0;
    EXPECT_EQ(ContiguousPrefix(m_source, r.samples, offset), r.samples.size());
}

// Stopped before its first sample, a new recording leaves no file behind;
// an appended one stays as it was.
TEST_F(RecorderTest, StopBeforeTheFirstSampleLeavesNoEmptyFile)
{
    setenv("PARLEX_SIM_CLOCK", "0.001", 1);  // the device delivers nothing in time
    {
        CWaveRecorder recorder(Wide(m_path), kRate, 1, 16);
        recorder.Record();
        recorder.Stop();
        EXPECT_EQ(recorder.GetElapsedSeconds(), 0u);
    }
    EXPECT_NE(access(m_path.c_str(), F_OK), 0);

    const std::string before = Wav(kRate, 1, 16, std::string(3200, '\x11'));
    parlex_test::WriteFile(m_path, before);
    CWaveRecorder appending(Wide(m_path));
    appending.Record();
    appending.Stop();
    EXPECT_EQ(parlex_test::ReadFile(m_path), before);
}

TEST_F(RecorderTest, PauseKeepsWhatCameBeforeAndLeavesThePauseOut)
{
    CWaveRecorder recorder(Wide(m_path), kRate, 1, 16);
    recorder.Record();
    RecordFor(recorder, 1);
    recorder.Pause();
    EXPECT_EQ(recorder.GetState(), kEnginePaused);
    // Calls that do not fit the state change nothing.
    recorder.Pause();
    recorder.Record();
    EXPECT_EQ(recorder.GetState(), kEnginePaused);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // about 1.2 s of device time
    const DWORD atPause = recorder.GetElapsedSeconds();
    recorder.Resume();
    recorder.Resume();
    recorder.Record();
    EXPECT_EQ(recorder.GetState(), kEngineRunning);
    RecordFor(recorder, atPause + 1);
    recorder.Stop();
    recorder.Stop();
    EXPECT_EQ(recorder.GetState(), kEngineStopped);

    const Recording r = Load();
    ASSERT_TRUE(r.readable);
    EXPECT_EQ(r.samples.size(), platform::GetAudioCounters().capturedBytes);
    // Two runs of the signal, the second one starting later than where the
    // first one ended by about the length of the pause.
    std::size_t first = 0, second = 0;
    const std::size_t before = ContiguousPrefix(m_source, r.samples, first);
    ASSERT_GE(before, kBytesPerSecond);
    ASSERT_LT(before, r.samples.size());
    const std::string after = r.samples.substr(before);
    EXPECT_EQ(ContiguousPrefix(m_source, after, second), after.size());
    const std::size_t gap = (second + m_source.size() - (first + before) % m_source.size()) % m_source.size();
    EXPECT_GT(gap, kBytesPerSecond / 2);
    EXPECT_LT(gap, 4 * kBytesPerSecond);
}

// Pauses and resumes in quick turns, each giving a buffer to the device
// as it stops its chance: every sample the device captured is in the file
// (a buffer given as a pause began was filled after Resume, and counted).
TEST_F(RecorderTest, QuickPausesLoseNoCapturedSample)
{
    CWaveRecorder recorder(Wide(m_path), kRate, 1, 16);
    recorder.Record();
    RecordFor(recorder, 1);
    for (int turn = 0; turn < 40; ++turn) {
        recorder.Pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(turn % 7));
        recorder.Resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(turn % 5 * 5));
    }
    RecordFor(recorder, recorder.GetElapsedSeconds() + 1);
    recorder.Stop();
    const Recording r = Load();
    ASSERT_TRUE(r.readable);
    EXPECT_EQ(r.samples.size(), platform::GetAudioCounters().capturedBytes);
}

// What the device captured before Stop is kept, down to the part of the
// slice in flight: on a clock a hundred times slower than real time, a
// slice takes four seconds, and a stop half a second in keeps the 5 ms its
// time gave (before, the slice in flight was dropped and the recording left
// nothing).
TEST_F(RecorderTest, StopKeepsThePartOfTheSliceInFlight)
{
    setenv("PARLEX_SIM_CLOCK", "0.01", 1);
    CWaveRecorder recorder(Wide(m_path), kRate, 1, 16);
    recorder.Record();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder.Stop();
    const Recording r = Load();
    ASSERT_TRUE(r.readable) << "the recording left no file";
    EXPECT_GT(r.samples.size(), 0u);
    EXPECT_LT(r.samples.size(), 640u * 2);  // less than the slice
    EXPECT_TRUE(m_source.compare(0, r.samples.size(), r.samples) == 0);
    EXPECT_EQ(platform::GetAudioCounters().droppedBytes, 0u);
}

TEST_F(RecorderTest, WithoutAnInputDeviceANewFileIsRemovedAndAnOldOneUntouched)
{
    setenv("PARLEX_AUDIO", "none", 1);
    int code = -1;
    CWaveRecorder fresh(Wide(m_path), kRate, 1, 16);
    try {
        fresh.Record();
    } catch (CException* e) {
        const OwnedException owned(e);
        const auto* io = dynamic_cast<CWaveIOException*>(e);
        code = io ? io->GetCode() : -2;
    }
    EXPECT_EQ(code, CWaveIOException::cannotOpenDevice);
    EXPECT_EQ(fresh.GetState(), kEngineStopped);
    EXPECT_NE(access(m_path.c_str(), F_OK), 0);

    const std::string old = Wav(8000, 1, 16, Noise(1000, 3));
    parlex_test::WriteFile(m_path, old);
    CWaveRecorder append(Wide(m_path));
    code = -1;
    try {
        append.Record();
    } catch (CException* e) {
        const OwnedException owned(e);
        const auto* io = dynamic_cast<CWaveIOException*>(e);
        code = io ? io->GetCode() : -2;
    }
    EXPECT_EQ(code, CWaveIOException::cannotOpenDevice);
    EXPECT_EQ(parlex_test::ReadFile(m_path), old);
}

TEST_F(RecorderTest, AppendingKeepsTheFilesFormatAndLayout)
{
    // An 8 kHz recording with an extended format chunk and a LIST chunk
    // before its samples, ids in odd case: the new audio goes at its end and
    // only its two sizes change.
    const std::string oldSamples = Noise(16000, 5);
    const std::string prefix = std::string("riff") + U32(0) + "WAVE" + "fmt " + U32(18) + U16(1) + U16(1) +
                               U32(8000) + U32(16000) + U16(2) + U16(16) + U16(0) + "LIST" + U32(10) +
                               "INFOabcdef" + "Data" + U32(0);
    parlex_test::WriteFile(m_path, prefix + oldSamples);

    CWaveRecorder recorder(Wide(m_path));
    EXPECT_EQ(recorder.GetBytesPerSecond(), 16000u);  // the file's rate, not the setting's
    recorder.Record();
    RecordFor(recorder, 1);
    recorder.Stop();

    const std::string bytes = parlex_test::ReadFile(m_path);
    const ULONGLONG length = bytes.size();
    const ULONGLONG dataOffset = prefix.size();
    EXPECT_EQ(bytes.substr(0, 4), "riff");
    EXPECT_EQ(bytes.substr(4, 4), U32(static_cast<std::uint32_t>(length - 8)));
    EXPECT_EQ(bytes.substr(8, dataOffset - 4 - 8), prefix.substr(8, dataOffset - 4 - 8));  // fmt, LIST, id untouched
    EXPECT_EQ(bytes.substr(dataOffset - 4, 4), U32(static_cast<std::uint32_t>(length - dataOffset)));
    EXPECT_EQ(bytes.substr(dataOffset, oldSamples.size()), oldSamples);
    EXPECT_GE(length - dataOffset - oldSamples.size(), 16000u);
    EXPECT_EQ((length - dataOffset) % 2, 0u);

    const Recording r = Load();
    ASSERT_TRUE(r.readable);
    EXPECT_EQ(r.header.m_sampleRate, 8000u);
    EXPECT_EQ(r.header.m_dataSize, length - dataOffset);
}

TEST_F(RecorderTest, AppendRefusesFilesItCannotExtend)
{
    struct Case {
        int line;
        const char* content;  // null: no file at all
        std::string wav;
        const wchar_t* message;
    };
    const Case cases[] = {
        {__LINE__, nullptr, "", L"Cannot open file."},
        {__LINE__, "plain text, no RIFF header", "", L"Cannot read wav header."},
        {__LINE__, "", Wav(8000, 1, 8, Noise(100, 1), 6), L"Unsupported sound format."},  // A-law
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefusalOf<CWaveRecorder>(m_path, c.content, c.wav), c.message) << "line " << c.line;
}

TEST_F(RecorderTest, StopsGrowingAtTheLargestSizeAHeaderCanHold)
{
    // A sparse recording 10,001 bytes short of 4 GiB.
    const ULONGLONG start = 0xFFFFFFFFull - 10001;
    parlex_test::WriteFile(m_path, Wav(kRate, 1, 16, ""));
    ASSERT_EQ(truncate(m_path.c_str(), static_cast<off_t>(start)), 0);

    CWaveRecorder recorder(Wide(m_path));
    recorder.Record();
    ASSERT_TRUE(recorder.WaitForEnd(10000));
    EXPECT_TRUE(recorder.IsAtLimit());
    recorder.Stop();

    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<ULONGLONG>(st.st_size), 0xFFFFFFFFull - 1);  // whole samples only
    CFile file;  // the header only: the file is 4 GiB
    ASSERT_TRUE(file.Open(Wide(m_path).c_str(), CFile::modeRead));
    CWaveHeader header;
    ASSERT_TRUE(header.Read(file));
    EXPECT_EQ(header.m_riffSize, 0xFFFFFFFFu - 1 - 8);
    EXPECT_EQ(header.m_dataSize, 0xFFFFFFFFu - 1 - 44);
}

// The recording ends when the medium is full, keeping all that fitted.
TEST_F(RecorderTest, AFullMediumEndsTheRecordingWithEverythingThatFitted)
{
    const std::string volume = parlex_test::MakeTempFolder("small");
    if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a test volume here";
    m_path = volume + "/memo.wav";
    {
        CWaveRecorder recorder(Wide(m_path), kRate, 1, 16);
        recorder.Record();
        // Three seconds would need 96,000 bytes; the medium holds 64 KiB.
        ASSERT_TRUE(recorder.WaitForEnd(10000));
        EXPECT_TRUE(recorder.HasFailed());
        EXPECT_NE(recorder.GetFailure().find(L"The storage is full"), std::wstring::npos);
        const DWORD elapsed = recorder.GetElapsedSeconds();
        recorder.Stop();
        EXPECT_EQ(recorder.GetElapsedSeconds(), elapsed);
    }
    const Recording r = Load();
    umount2(volume.c_str(), MNT_DETACH);
    ASSERT_TRUE(r.readable);
    EXPECT_EQ(r.header.m_dataSize, r.length - 44);
    EXPECT_EQ(r.samples.size() % 2, 0u);
    EXPECT_LE(r.length, 65536u);
    EXPECT_GT(platform::GetAudioCounters().capturedBytes, r.samples.size());
}

TEST_F(RecorderTest, AnOverrunLeavesAGapAndRecordingGoesOn)
{
    CWaveRecorder recorder(Wide(m_path), kRate, 1, 16);
    recorder.Record();
    RecordFor(recorder, 1);
    platform::SimAudioInjectXrun();
    RecordFor(recorder, 2);
    recorder.Stop();
    EXPECT_EQ(platform::GetAudioCounters().xruns, 1u);
    const Recording r = Load();
    ASSERT_TRUE(r.readable);
    std::size_t first = 0, second = 0;
    const std::size_t before = ContiguousPrefix(m_source, r.samples, first);
    ASSERT_LT(before, r.samples.size());
    const std::string after = r.samples.substr(before);
    EXPECT_EQ(ContiguousPrefix(m_source, after, second), after.size());
    EXPECT_EQ((second + m_source.size() - (first + before) % m_source.size()) % m_source.size(),
              kBytesPerSecond / 10);  // exactly the 100 ms the overrun lost
}

TEST_F(RecorderTest, ARemovedDeviceStillLeavesAFinishedFile)
{
    CWaveRecorder recorder(Wide(m_path), kRate, 1, 16);
    recorder.Record();
    RecordFor(recorder, 1);
    platform::SimAudioInjectRemoval();
    const DWORD before = recorder.GetElapsedSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // 2.4 s of device time
    EXPECT_LE(recorder.GetElapsedSeconds(), before + 1);
    recorder.Stop();
    const Recording r = Load();
    ASSERT_TRUE(r.readable);
    EXPECT_EQ(r.header.m_dataSize, r.length - 44);
    EXPECT_EQ(r.samples.size(), platform::GetAudioCounters().capturedBytes);
}

// A recording cut short by a crash is a valid file as soon as it holds a
// buffer of audio, and keeps all but its last second; an appended one keeps
// its earlier audio. Each row kills `pxwave record` (SIGKILL) at a moment
// seen from outside: the file made, the header first counting samples, or
// so many bytes of audio on disk.
TEST_F(RecorderTest, AKilledRecorderLeavesAValidFile)
{
    enum class Moment { InTheMaking, FirstCounted, BytesOnDisk };
    struct Row {
        const char* name;
        bool append;
        Moment moment;
        double seconds;     // of audio on disk, for BytesOnDisk
        const char* clock;  // the device's speed
    };
    const Row rows[] = {
        // The first buffer takes a quarter of a second to fill, long after the kill.
        {"before the first buffer", false, Moment::InTheMaking, 0, "0.1"},
        {"as its first buffer is counted", false, Moment::FirstCounted, 0, "1"},
        {"half a second in", false, Moment::BytesOnDisk, 0.5, "1"},
        {"after several seconds", false, Moment::BytesOnDisk, 3.3, "1"},
        {"appending, as its first buffer is counted", true, Moment::FirstCounted, 0, "1"},
        {"appending, half a second in", true, Moment::BytesOnDisk, 0.5, "1"},
    };
    // A buffer holds one device slice: 40 ms.
    constexpr DWORD kFirstBufferBytes = kBytesPerSecond / 25;
    const std::string earlier = Noise(kBytesPerSecond * 3 / 2, 3);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::remove(m_path.c_str());
        const ULONGLONG before = 44 + (row.append ? earlier.size() : 0);  // the file's bytes before the run
        if (row.append)
            parlex_test::WriteFile(m_path, Wav(kRate, 1, 16, earlier));
        setenv("PARLEX_SIM_CLOCK", row.clock, 1);
        std::vector<std::string> command{parlex_test::BuiltProgram("pxwave"), "record", m_path, "--rate", "16000"};
        if (row.append)
            command.push_back("--append");
        parlex_test::Child recorder(command);

        const auto length = [&] {
            struct stat st;
            return stat(m_path.c_str(), &st) == 0 ? static_cast<ULONGLONG>(st.st_size) : 0;
        };
        const auto counted = [&] {
            const std::string bytes = parlex_test::ReadFile(m_path);
            return bytes.size() >= 44 ? static_cast<DWORD>(Le32(bytes, 40)) : 0;
        };
        const DWORD countedBefore = static_cast<DWORD>(row.append ? earlier.size() : 0);
        DWORD firstCount = 0;
        const std::string folder = m_path.substr(0, m_path.rfind('/'));
        const auto inTheMaking = [&] {
            return parlex_test::RunShell("ls -A " + folder + " | grep -c '^\\.' || true") != "0\n";
        };
        switch (row.moment) {
        case Moment::InTheMaking:
            ASSERT_TRUE(WaitUntil(inTheMaking));
            break;
        case Moment::FirstCounted:
            ASSERT_TRUE(WaitUntil([&] { return (firstCount = counted()) > countedBefore; }));
            break;
        case Moment::BytesOnDisk:
            ASSERT_TRUE(WaitUntil([&] { return length() >= before + row.seconds * kBytesPerSecond; }));
            break;
        }
        recorder.Kill(SIGKILL);
        ASSERT_EQ(recorder.Wait(), 128 + SIGKILL);

        if (row.moment == Moment::InTheMaking) {
            // Nothing captured yet: nothing under the name, and what was in
            // the making goes at the folder's next listing.
            EXPECT_NE(access(m_path.c_str(), F_OK), 0);
            WIN32_FIND_DATAW found{};
            const HANDLE find = FindFirstFileW(Wide(folder + "/*").c_str(), &found);
            if (find != INVALID_HANDLE_VALUE)
                FindClose(find);
            EXPECT_FALSE(inTheMaking());
            continue;
        }
        const Recording r = Load();
        // The first count covers the first buffer alone: it was not left
        // for the second's save.
        if (row.moment == Moment::FirstCounted) {
            EXPECT_EQ(firstCount, countedBefore + kFirstBufferBytes);
        }
        ASSERT_TRUE(r.readable);
        EXPECT_EQ(r.header.m_riffSize, r.header.m_dataSize + 36);
        EXPECT_GT(r.header.m_dataSize, countedBefore);
        EXPECT_LE(r.header.m_dataSize, r.samples.size());
        // All but the last second (and the slack of a busy machine).
        EXPECT_GE(r.header.m_dataSize + 1.25 * kBytesPerSecond, r.samples.size());
        // Tools the project did not write read the same length.
        EXPECT_EQ(parlex_test::SoxFrames(m_path), r.header.m_dataSize / 2);
        EXPECT_EQ(parlex_test::PythonWaveFrames(m_path), r.header.m_dataSize / 2);
        if (row.append) {
            EXPECT_EQ(r.samples.substr(0, earlier.size()), earlier);
        }
    }
}

// A driver that stops taking buffers ends the recording; the file is
// finished with everything captured before.
TEST_F(RecorderTest, ADeviceThatRefusesBuffersEndsTheRecording)
{
    CWaveRecorder recorder(Wide(m_path), kRate, 1, 16);
    recorder.Record();
    RecordFor(recorder, 1);
    platform::SimAudioInjectRefusal();
    ASSERT_TRUE(recorder.WaitForEnd(10000));
    EXPECT_TRUE(recorder.HasFailed());
    EXPECT_EQ(recorder.GetFailure(), L"The sound device refused a buffer.");
    recorder.Stop();
    const Recording r = Load();
    ASSERT_TRUE(r.readable);
    EXPECT_EQ(r.header.m_dataSize, r.length - 44);
    EXPECT_GE(r.samples.size(), kBytesPerSecond);
    std::size_t offset = 0;
    EXPECT_EQ(ContiguousPrefix(m_source, r.samples, offset), r.samples.size());
}

}  // namespace
