// Files made by other programs are read and played right, and our
// recordings are read the same by tools we did not write (sox, Python's
// wave), through the pxwave command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "recorder/audio/WavePlayer.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace audio_test;

// Runs a shell command; its standard output, and its exit code.
std::string Shell(const std::string& command, int* code = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    for (std::size_t n; pipe && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    const int status = pipe ? pclose(pipe) : -1;
    if (code)
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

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
        EXPECT_TRUE(WaitFor([&] { return player.IsAtEnd(); }));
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
        {__LINE__, "play " + m_dir + "/text.wav", 1, "pxwave: Cannot read wav header.\n"},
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
    setenv("PARLEX_AUDIO", "none", 1);
    int code = 0;
    EXPECT_EQ(Pxwave("record " + m_dir + "/new.wav --seconds 1", &code), "pxwave: Cannot open sound device.\n");
    EXPECT_EQ(code, 1);
}

}  // namespace
