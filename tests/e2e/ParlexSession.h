// A session with parlex as a person has it: an X server of its own (Xvfb),
// the simulated sound device hearing a real speech recording, the mouse and
// the keyboard driven through xdotool. The test program runs on a private
// session bus (dbus-run-session), which parlex and deviceshell share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/TestSupport.h"

namespace parlex_e2e {


using namespace std::chrono_literals;
using parlex_test::BuiltProgram;
using parlex_test::Child;

// A command's standard output, and its exit code.
inline std::string Shell(const std::string& command, int* code = nullptr) { return parlex_test::RunShell(command, code); }

// The programs start and paint on Xvfb: states may take a while.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    return parlex_test::WaitUntil(done, limit);
}

inline std::uint32_t U32At(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

// A recording's samples: the bytes its header counts after its 44.
inline std::string SamplesOf(const std::string& path)
{
    const std::string bytes = parlex_test::ReadFile(path);
    return bytes.size() > 44 ? bytes.substr(44, U32At(bytes, 40)) : std::string();
}

// A finished recording: its header counts exactly the samples it holds,
// which its marks' chunks may follow, and the whole file.
inline bool Finished(const std::string& path)
{
    const std::string bytes = parlex_test::ReadFile(path);
    if (bytes.size() <= 44 || U32At(bytes, 4) != bytes.size() - 8)
        return false;
    const std::size_t dataEnd = 44 + U32At(bytes, 40);
    return dataEnd == bytes.size() || (dataEnd < bytes.size() && bytes.compare(dataEnd + (dataEnd & 1), 4, "cue ") == 0);
}

inline long FileSize(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

class ParlexTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<parlex_test::XServer>();
        ASSERT_TRUE(m_server->Use()) << "Xvfb did not start";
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
        ASSERT_NO_FATAL_FAILURE(Attach());
    }

    // The Parlex window, however it was started: where it is, and focused.
    void Attach()
    {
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
    // Tap-and-hold: the press is let go once the popup it opens is up.
    void Hold(int x, int y)
    {
        const std::string at = std::to_string(m_x + x) + " " + std::to_string(m_y + y);
        Shell(at == m_pointer ? "xdotool mousedown 1" : "xdotool mousemove --sync " + at + " mousedown 1");
        m_pointer = at;
        const bool opened = WaitFor([&] { return Shell("xdotool search --onlyvisible --class parlex | wc -l") != "1\n"; });
        Shell("xdotool mouseup 1");
        ASSERT_TRUE(opened) << "holding the press opened nothing";
    }
    // The device screen's pixels in a rectangle, as raw RGB.
    std::string Pixels(int x, int y, int width, int height)
    {
        return Shell("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
                     std::to_string(m_x + x) + "+" + std::to_string(m_y + y) + " -depth 8 rgb:-");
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
        const std::string samples = SamplesOf(path);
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

}  // namespace parlex_e2e
