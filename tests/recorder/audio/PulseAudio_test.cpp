// Recording and playing through a sound server, as on a desktop: a private
// PulseAudio with two null sinks, reached through ALSA's pulse device.
// Speech played into one sink is recorded from its monitor; what pxwave
// plays into the other is heard on that one's monitor.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using parlex_test::WaitUntil;
using parlex_test::Child;
using parlex_test::RunShell;

constexpr int kRate = 16000;

class PulseAudioTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = parlex_test::MakeTempFolder("pulse");
        const std::string runtime = parlex_test::MakeTempFolder("pulse-runtime");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Its clients reach this server only, and never start one of their own.
        setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
        const std::string sink = " rate=16000 channels=1 format=s16le";
        m_server = std::make_unique<Child>(std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=room" + sink,
            "--load=module-null-sink sink_name=speaker" + sink});
        ASSERT_TRUE(WaitUntil([] {
            int code = 1;
            RunShell("pactl info >/dev/null 2>&1", &code);
            return code == 0;
        })) << "the private PulseAudio did not start";
        setenv("PARLEX_AUDIO", "alsa", 1);
        setenv("PARLEX_ALSA_DEVICE", "pulse", 1);

        // Speech at 16 kHz, with a moment of silence before it.
        m_speech = m_dir + "/speech.wav";
        int code = 1;
        RunShell("espeak-ng -w " + m_dir + "/spoken.wav 'Remember the meeting moved to four o clock.' && sox " + m_dir +
                     "/spoken.wav -r 16000 " + m_speech + " pad 0.2 0",
                 &code);
        ASSERT_EQ(code, 0);
        // The words begin at the first loud sample (the silence before them
        // carries sox's dither, which the server may fade in).
        const std::string samples = parlex_test::ReadFile(m_speech).substr(44);
        std::size_t first = 0;
        while (first + 1 < samples.size() &&
               std::abs(static_cast<int16_t>(static_cast<unsigned char>(samples[first]) |
                                             static_cast<unsigned char>(samples[first + 1]) << 8)) < 256)
            first += 2;
        ASSERT_LT(first + 1, samples.size());
        m_words = samples.substr(first);
    }

    void TearDown() override
    {
        if (m_server) {
            m_server->Kill(SIGTERM);
            m_server->Wait();
        }
    }

    // How much of the speech, from its first word on, data holds
    // sample for sample, in one piece.
    std::size_t SpeechIn(const std::string& data) const
    {
        const std::size_t at = data.find(m_words.substr(0, 64));
        if (at == std::string::npos)
            return 0;
        std::size_t n = 0;
        while (n < m_words.size() && at + n < data.size() && data[at + n] == m_words[n])
            ++n;
        return n;
    }

    std::string m_dir;
    std::string m_speech;
    std::string m_words;
    std::unique_ptr<Child> m_server;
};

TEST_F(PulseAudioTest, TheEngineRecordsWhatTheServerHears)
{
    setenv("PULSE_SOURCE", "room.monitor", 1);
    const std::string memo = m_dir + "/memo.wav";
    Child recorder({"sh", "-c", parlex_test::BuiltProgram("pxwave") + " record " + memo + " --rate 16000 --seconds 4 2>&1"});
    // Once the recording has begun, the speech is played into the room.
    ASSERT_TRUE(WaitUntil([&] { return parlex_test::ReadFile(memo).size() > 44; }));
    int code = 1;
    RunShell("paplay --device=room " + m_speech, &code);
    EXPECT_EQ(code, 0);
    std::string said, line;
    while (recorder.ReadLine(line))
        said += line + "\n";
    EXPECT_EQ(recorder.Wait(), 0) << said;
    EXPECT_EQ(said.find("overrun"), std::string::npos) << said;

    const long frames = parlex_test::SoxFrames(memo);
    EXPECT_GE(frames, 4 * kRate);
    EXPECT_LE(frames, 4 * kRate + kRate / 4);
    EXPECT_EQ(parlex_test::PythonWaveFrames(memo), frames);
    const std::string recorded = parlex_test::ReadFile(memo).substr(44);
    EXPECT_EQ(SpeechIn(recorded), m_words.size()) << "the speech is not in the recording whole";
}

TEST_F(PulseAudioTest, WhatTheEnginePlaysIsHeardOnTheServer)
{
    setenv("PULSE_SINK", "speaker", 1);
    const std::string heard = m_dir + "/heard.raw";
    Child listener({"parecord", "--device=speaker.monitor", "--rate=16000", "--channels=1", "--format=s16le",
                    "--raw", heard});
    int code = 1;
    // The listener is there before anything plays.
    ASSERT_TRUE(WaitUntil([&] {
        return RunShell("pactl list short source-outputs 2>/dev/null | wc -l", &code) != "0\n";
    }));
    const std::string said = RunShell(parlex_test::BuiltProgram("pxwave") + " play " + m_speech + " 2>&1", &code);
    EXPECT_EQ(code, 0) << said;
    EXPECT_TRUE(WaitUntil([&] { return SpeechIn(parlex_test::ReadFile(heard)) == m_words.size(); }))
        << "heard " << SpeechIn(parlex_test::ReadFile(heard)) << " of " << m_words.size() << " bytes of the speech";
    listener.Kill(SIGTERM);
    listener.Wait();
}

}  // namespace
