#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/audio/simaudio.h"
#include "platform/base/text.h"
#include "recorder/audio/WaveMarks.h"
#include "recorder/audio/WaveRecorder.h"
#include "recorder/audio/WaveRepair.h"
#include "recorder/audio/WaveTrim.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace audio_test;

// The cue points of a file as any RIFF reader finds them, written here
// from the format and not from Parlex's code: frame to label.
std::map<std::uint32_t, std::string> CuePoints(const std::string& bytes)
{
    std::map<std::uint32_t, std::uint32_t> frames;  // id to frame
    std::map<std::uint32_t, std::string> labels;    // id to label
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = Le32(bytes, at + 4);
        if (id == "cue ") {
            for (std::uint32_t i = 0; i < Le32(bytes, at + 8); ++i)
                frames[Le32(bytes, at + 12 + 24 * i)] = Le32(bytes, at + 12 + 24 * i + 20);
        } else if (id == "LIST" && bytes.substr(at + 8, 4) == "adtl") {
            for (std::size_t sub = at + 12; sub + 8 <= at + 8 + size;) {
                const std::uint32_t subSize = Le32(bytes, sub + 4);
                if (bytes.substr(sub, 4) == "labl")
                    labels[Le32(bytes, sub + 8)] = bytes.substr(sub + 12, subSize - 4).c_str();
                sub += 8 + subSize + (subSize & 1);
            }
        }
        at += 8 + size + (size & 1);
    }
    std::map<std::uint32_t, std::string> points;
    for (const auto& [id, frame] : frames)
        points[frame] = labels[id];
    return points;
}

std::vector<WaveMark> MarksOf(const std::string& path)
{
    CFile file;
    CWaveHeader header;
    if (!file.Open(Wide(path).c_str(), CFile::modeRead) || !header.Read(file))
        return {};
    return ReadMarks(file, header);
}

void Mark(const std::string& path, const std::vector<WaveMark>& marks)
{
    CFile file;
    CWaveHeader header;
    ASSERT_TRUE(file.Open(Wide(path).c_str(), CFile::modeReadWrite));
    ASSERT_TRUE(header.Read(file));
    WriteMarks(file, header, marks);
    file.Close();
}

class WaveMarksTest : public testing::Test {
protected:
    void SetUp() override { m_path = parlex_test::MakeTempFolder("marks") + "/memo.wav"; }
    std::string m_path;
};

TEST_F(WaveMarksTest, MarksTravelInTheFileAndOtherToolsStillReadIt)
{
    // 8-bit mono with an odd count of samples (a pad byte before the
    // marks), and a title after the samples that must stay.
    const std::string samples = Noise(8001, 3);
    const std::string title = std::string("LIST") + U32(12) + "INFOINAM" + U32(0);
    std::string wav = Wav(8000, 1, 8, samples);
    wav += '\0' + title;
    wav.replace(4, 4, U32(static_cast<std::uint32_t>(wav.size() - 8)));
    parlex_test::WriteFile(m_path, wav);

    Mark(m_path, {{4000, L"Budget \u00e9t\u00e9"}, {100, L"Mark 1"}, {9000, L"past the end"}});

    const std::vector<WaveMark> expected{{100, L"Mark 1"}, {4000, L"Budget \u00e9t\u00e9"}};
    EXPECT_EQ(MarksOf(m_path), expected);
    const std::string bytes = parlex_test::ReadFile(m_path);
    EXPECT_EQ(CuePoints(bytes), (std::map<std::uint32_t, std::string>{{100, "Mark 1"}, {4000, "Budget \xc3\xa9t\xc3\xa9"}}));
    EXPECT_NE(bytes.find(title), std::string::npos);
    EXPECT_EQ(bytes.substr(44, samples.size()), samples);
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(parlex_test::SoxFrames(m_path), 8001);
    EXPECT_EQ(parlex_test::PythonWaveFrames(m_path), 8001);

    // Rewritten with fewer marks, and then none: the file shrinks back,
    // the title stays.
    Mark(m_path, {{7, L"only"}});
    EXPECT_EQ(MarksOf(m_path), (std::vector<WaveMark>{{7, L"only"}}));
    Mark(m_path, {});
    EXPECT_TRUE(MarksOf(m_path).empty());
    EXPECT_EQ(parlex_test::ReadFile(m_path), wav);

    // A trim keeps the title with the part, and the marks in it.
    Mark(m_path, {{50, L"cut away"}, {2000, L"kept"}});
    ASSERT_TRUE(TrimWaveFile(Wide(m_path), 1000, 5001));
    EXPECT_EQ(MarksOf(m_path), (std::vector<WaveMark>{{1000, L"kept"}}));
    EXPECT_NE(parlex_test::ReadFile(m_path).find(title), std::string::npos);
    EXPECT_EQ(parlex_test::SoxFrames(m_path), 4001);
}

TEST_F(WaveMarksTest, ABrokenCueChunkCountsAsNoMarks)
{
    std::string wav = Wav(8000, 1, 16, Noise(1000, 1));
    wav += std::string("cue ") + U32(28) + U32(99) + std::string(24, 'x');  // 99 points in room for one
    wav.replace(4, 4, U32(static_cast<std::uint32_t>(wav.size() - 8)));
    parlex_test::WriteFile(m_path, wav);
    EXPECT_TRUE(MarksOf(m_path).empty());
}

TEST_F(WaveMarksTest, TheJournalKeepsWholeLinesOnly)
{
    const std::wstring journal = Wide(m_path + ".journal");
    EXPECT_FALSE(ReadMarksJournal(journal).exists);
    ASSERT_TRUE(AddToMarksJournal(journal, {{10, L"Mark 1"}, {20, L"two\nlines"}}));
    ASSERT_TRUE(EndMarksJournal(journal, 640));
    const std::string path = m_path + ".journal";
    parlex_test::WriteFile(path, parlex_test::ReadFile(path) + "30\tcut o");
    const MarksJournal read = ReadMarksJournal(journal);
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read.marks, (std::vector<WaveMark>{{10, L"Mark 1"}, {20, L"two lines"}}));
    EXPECT_TRUE(read.ended);
    EXPECT_EQ(read.dataSize, 640u);
}

// The hidden files beside a memo (the journal, a trim's part) fit a name's
// 255 bytes however long the memo's name is, and two long names that begin
// alike get files of their own.
TEST_F(WaveMarksTest, TheFilesBesideAMemoFitAnyNameOfItsOwn)
{
    const std::wstring folder = Wide(m_path.substr(0, m_path.rfind('/') + 1));
    EXPECT_EQ(MarksJournalPath(folder + L"memo.wav"), folder + L".memo.wav.marks");
    const std::wstring longA = folder + std::wstring(124, L'\u00e9') + L"a.wav";  // 253 bytes
    const std::wstring longB = folder + std::wstring(124, L'\u00e9') + L"b.wav";
    for (const std::wstring& memo : {longA, longB}) {
        for (const std::wstring& hidden : {MarksJournalPath(memo), TrimmedPartPath(memo)}) {
            const std::string name = platform::ToUtf8(hidden.substr(folder.size()));
            EXPECT_LE(name.size(), 255u);
            EXPECT_EQ(name[0], '.');
            EXPECT_TRUE(platform::IsValidUtf8(name));
        }
    }
    EXPECT_NE(MarksJournalPath(longA), MarksJournalPath(longB));
    // A marked memo of such a name takes more at its end, its marks kept.
    const std::string memo = platform::ToUtf8(longA);
    parlex_test::WriteFile(memo, Wav(16000, 1, 16, Noise(16000, 2)));
    Mark(memo, {{10, L"Mark 1"}});
    setenv("PARLEX_AUDIO", "sim", 1);
    unsetenv("PARLEX_SIM_INPUT");
    CWaveRecorder recorder(longA);
    recorder.Record();
    ASSERT_TRUE(parlex_test::WaitUntil([&] { return recorder.GetElapsedSeconds() >= 1; }));
    recorder.Stop();
    EXPECT_EQ(MarksOf(memo), (std::vector<WaveMark>{{10, L"Mark 1"}}));
}

// One hour at 16 kHz: the part asked for, to the sample, with its marks
// moved with it, under the memo's own name.
TEST_F(WaveMarksTest, ATrimKeepsExactlyThePartAskedAndItsMarks)
{
    constexpr std::uint32_t kRate = 16000;
    const std::string samples = Noise(static_cast<std::size_t>(kRate) * 2 * 3600, 11);
    parlex_test::WriteFile(m_path, Wav(kRate, 1, 16, samples));
    Mark(m_path, {{kRate * 5, L"before"}, {kRate * 60, L"kept"}, {kRate * 3000, L"last kept"}, {kRate * 3500, L"after"}});

    const ULONGLONG from = kRate * 10 + 3, to = kRate * 3010 + 7;
    ASSERT_TRUE(TrimWaveFile(Wide(m_path), from, to));

    const std::string bytes = parlex_test::ReadFile(m_path);
    ASSERT_EQ(bytes.substr(44, (to - from) * 2), samples.substr(from * 2, (to - from) * 2));
    EXPECT_EQ(Le32(bytes, 40), (to - from) * 2);
    EXPECT_EQ(MarksOf(m_path),
              (std::vector<WaveMark>{{kRate * 60 - static_cast<DWORD>(from), L"kept"},
                                     {kRate * 3000 - static_cast<DWORD>(from), L"last kept"}}));
    EXPECT_EQ(parlex_test::SoxFrames(m_path), static_cast<long>(to - from));
    EXPECT_NE(access(platform::ToUtf8(TrimmedPartPath(Wide(m_path))).c_str(), F_OK), 0);
}

TEST_F(WaveMarksTest, ATrimKilledAtAnyStepLeavesTheMemoAsItWas)
{
    const std::string wav = Wav(16000, 1, 16, Noise(16000 * 2 * 60, 5));
    const std::string part = platform::ToUtf8(TrimmedPartPath(Wide(m_path)));
    struct Row {
        const char* name;
        std::string fault;  // strace's, on the calls that touch the part
    };
    const Row rows[] = {
        {"halfway through the copy", "write:signal=KILL:when=3"},
        {"as the whole part is about to take its name", "rename,renameat,renameat2:signal=KILL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        parlex_test::WriteFile(m_path, wav);
        int code = 0;
        parlex_test::RunShell("strace -f -qq -o /dev/null -P '" + part + "' -e inject=" + row.fault + " '" +
                                  parlex_test::BuiltProgram("pxwave") + "' trim '" + m_path + "' 1 59 >/dev/null 2>&1",
                              &code);
        EXPECT_NE(code, 0);  // killed
        struct stat st;
        EXPECT_TRUE(stat(part.c_str(), &st) == 0 && st.st_size > 44) << "the trim never began its part";
        EXPECT_TRUE(parlex_test::ReadFile(m_path) == wav);
    }
    // The next trim writes over the part left behind.
    EXPECT_TRUE(TrimWaveFile(Wide(m_path), 0, 16000));
    EXPECT_EQ(parlex_test::SoxFrames(m_path), 16000);
    EXPECT_NE(access(part.c_str(), F_OK), 0);
}

// The simulated microphone at real speed; marks added at three moments of
// what it captured, and a memo appended to keeps its marks.
class RecorderMarksTest : public WaveMarksTest {
protected:
    void SetUp() override
    {
        WaveMarksTest::SetUp();
        const std::string input = parlex_test::TestRoot() + "/marks-source.wav";
        parlex_test::WriteFile(input, Wav(16000, 1, 16, Noise(16000 * 2 * 10, 9)));
        setenv("PARLEX_AUDIO", "sim", 1);
        setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
        setenv("PARLEX_SIM_CLOCK", "1", 1);
    }
};

TEST_F(RecorderMarksTest, MarksLandWhereTheyWereAddedAndAnAppendKeepsThem)
{
    const std::string earlier = Noise(16000 * 2, 4);  // one second
    parlex_test::WriteFile(m_path, Wav(16000, 1, 16, earlier));
    Mark(m_path, {{8000, L"old"}});

    platform::ResetAudioCounters();
    CWaveRecorder recorder(Wide(m_path));
    recorder.Record();
    std::vector<std::uint64_t> captured;
    for (const std::uint64_t at : {12000u, 25000u, 40000u}) {  // bytes of input: 0.375 s, 0.78 s, 1.25 s
        ASSERT_TRUE(parlex_test::WaitUntil([&] { return platform::GetAudioCounters().capturedBytes >= at; }));
        captured.push_back(platform::GetAudioCounters().capturedBytes);
        recorder.AddMark();
    }
    recorder.Stop();

    const std::vector<WaveMark> marks = MarksOf(m_path);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0], (WaveMark{8000, L"old"}));
    for (std::size_t i = 0; i < captured.size(); ++i) {
        const double truth = 1.0 + static_cast<double>(captured[i]) / 32000;
        EXPECT_NEAR(marks[i + 1].frame / 16000.0, truth, 0.05) << "mark " << i + 1;
        EXPECT_EQ(marks[i + 1].label, MarkLabel(i + 2));
    }
    EXPECT_EQ(parlex_test::SoxFrames(m_path), static_cast<long>(Le32(parlex_test::ReadFile(m_path), 40) / 2));
    EXPECT_NE(access(platform::ToUtf8(MarksJournalPath(Wide(m_path))).c_str(), F_OK), 0);
}

// Killed while it records, a memo keeps the marks added a second before,
// once repaired; and those of the memo it was appended to.
TEST_F(RecorderMarksTest, AKilledRecordingKeepsItsMarksThroughRepair)
{
    parlex_test::WriteFile(m_path, Wav(16000, 1, 16, Noise(16000, 4)));
    Mark(m_path, {{100, L"old"}});
    parlex_test::Child recorder({parlex_test::BuiltProgram("pxwave"), "record", m_path, "--append"});
    const std::string journal = platform::ToUtf8(MarksJournalPath(Wide(m_path)));
    const auto journalLines = [&] {
        const std::string text = parlex_test::ReadFile(journal);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    const auto lastFrame = [&] {
        const std::string text = parlex_test::ReadFile(journal);
        const std::size_t line = text.rfind('\n', text.size() - 2);
        return std::stoul(text.substr(line == std::string::npos ? 0 : line + 1));
    };
    const auto length = [&] {
        struct stat st;
        return stat(m_path.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_size) : 0ul;
    };
    ASSERT_TRUE(parlex_test::WaitUntil([&] { return journalLines() == 1; }));
    for (int added = 2; added <= 3; ++added) {
        recorder.Write("\n");
        ASSERT_TRUE(parlex_test::WaitUntil([&] { return journalLines() == added; }));
    }
    // A second and a half of samples after the last mark reach the file.
    ASSERT_TRUE(parlex_test::WaitUntil([&] { return length() >= 44 + lastFrame() * 2 + 48000; }));
    recorder.Kill(SIGKILL);
    ASSERT_EQ(recorder.Wait(), 128 + SIGKILL);

    const RepairResult repair = RepairWaveFile(Wide(m_path));
    EXPECT_EQ(repair.marks, 3u);
    const std::vector<WaveMark> marks = MarksOf(m_path);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0], (WaveMark{100, L"old"}));
    EXPECT_EQ(marks[1].label, L"Mark 2");
    EXPECT_EQ(marks[2].label, L"Mark 3");
    EXPECT_GE(marks[1].frame, 8000u);  // the first right as the recording began
    EXPECT_GE(marks[2].frame, marks[1].frame);
    EXPECT_NE(access(journal.c_str(), F_OK), 0);
    EXPECT_EQ(parlex_test::PythonWaveFrames(m_path), static_cast<long>(Le32(parlex_test::ReadFile(m_path), 40) / 2));
}

}  // namespace
