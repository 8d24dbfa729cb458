// The Today screen of the resident device shell (deviceshell run) on a
// session bus of its own: the registered item loaded, loaded again on each
// Today refresh, left out while disabled; the side button pressed from
// another program reaching it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/base/text.h"
#include "platform/deviceshell/install.h"
#include "platform/files/files.h"
#include "recorder/storage/SystemIntegration.h"
#include "shared/registry/RegistryKey.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using parlex_test::BuiltProgram;
using parlex_test::Child;

class TodayHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY");  // the shell runs without a screen as well
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void Start()
    {
        int code = 0;
        parlex_test::RunShell(BuiltProgram("deviceshell") + " install >/dev/null 2>&1", &code);
        ASSERT_EQ(code, 0);
        RegisterTodayItem();
        m_shell = std::make_unique<Child>(std::vector<std::string>{BuiltProgram("deviceshell"), "run"});
        ASSERT_EQ(NextItemLine(), "loaded from \\Program Files\\Parlex\\pxplug.dll");
    }
    void TearDown() override
    {
        if (m_shell)
            m_shell->Kill(SIGTERM), m_shell->Wait();
    }
    // The shell's next line about the Today item, from "loaded" or
    // "unloaded" on.
    std::string NextItemLine()
    {
        const std::string prefix = "deviceshell: Today item Parlex ";
        std::string line;
        while (m_shell->ReadLineFor(line, 20s))
            if (line.starts_with(prefix))
                return line.substr(prefix.size());
        return "(nothing)";
    }
    // The recorder's shortcut, pointing at a stand-in that writes down its
    // arguments, is the button's assignment.
    std::string AssignRecorder()
    {
        const std::string out = parlex_test::TestRoot() + "/started";
        const std::string recorder = parlex_test::TestRoot() + "/recorder";
        parlex_test::WriteFile(recorder, "#!/bin/sh\necho \"$@\" > '" + out + "'\n");
        chmod(recorder.c_str(), 0755);
        parlex_test::WriteFile(platform::DeviceRootHostPath() + "/Windows/Start Menu/Programs/Parlex.lnk",
                               platform::ShortcutText(platform::FromUtf8(recorder)));
        SetSideButtonRecording(TRUE);
        return out;
    }
    std::unique_ptr<Child> m_shell;
};

TEST_F(TodayHostTest, TheItemIsLoadedAgainOnEachRefreshAndLeftOutWhileDisabled)
{
    parlex_test::RunShell(BuiltProgram("deviceshell") + " send --today-refresh");
    EXPECT_EQ(NextItemLine(), "unloaded");
    EXPECT_EQ(NextItemLine(), "loaded from \\Program Files\\Parlex\\pxplug.dll");
    {
        RegistryKey item;
        ASSERT_EQ(item.Open(HKEY_LOCAL_MACHINE, kTodayItemKey), ERROR_SUCCESS);
        ASSERT_EQ(item.SetDword(L"Enabled", 0), ERROR_SUCCESS);
    }
    SendTodayRefresh();
    EXPECT_EQ(NextItemLine(), "unloaded");
    // Registered again (as the settings screen does): enabled, and loaded
    // once, so the disabled item was not.
    RegisterTodayItem();
    EXPECT_EQ(NextItemLine(), "loaded from \\Program Files\\Parlex\\pxplug.dll");
    UnregisterTodayItem();
    EXPECT_EQ(NextItemLine(), "unloaded");
}

TEST_F(TodayHostTest, ThePressFromAnotherProgramStartsTheRecordersShortcut)
{
    const std::string out = AssignRecorder();
    int code = -1;
    parlex_test::RunShell(BuiltProgram("deviceshell") + " press-button", &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(parlex_test::WaitUntil([&] { return parlex_test::ReadFile(out) == "R\n"; }));

    // Without the shell's Today item, nothing holds the button.
    m_shell->Kill(SIGTERM);
    m_shell->Wait();
    m_shell.reset();
    const std::string said = parlex_test::RunShell(BuiltProgram("deviceshell") + " press-button 2>&1", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("no program holds the side button"), std::string::npos) << said;
}

// On an X display the shell takes the key the device names (Pause unless
// told otherwise) from the whole display: its stroke is the button's press.
TEST_F(TodayHostTest, TheHostKeyChosenIsTheSideButton)
{
    // The shells are stopped outright: how a shell ends is not this test's
    // business.
    m_shell->Kill(SIGKILL);
    m_shell->Wait();
    parlex_test::XServer server;
    ASSERT_TRUE(server.Use()) << "Xvfb did not start";
    const struct {
        int line;
        const wchar_t* chosen;  // null: not set
        std::string keys;
        std::string said;
    } cases[] = {
        {__LINE__, nullptr, "Pause", "the side button is the key Pause"},
        {__LINE__, L"Ctrl+Shift+R", "ctrl+shift+r", "the side button is the key Ctrl+Shift+R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.chosen) {
            RegistryKey shell;
            ASSERT_EQ(shell.Create(HKEY_LOCAL_MACHINE, L"System\\DeviceShell"), ERROR_SUCCESS);
            ASSERT_EQ(shell.SetString(L"SideButtonHostKey", c.chosen), ERROR_SUCCESS);
        }
        ASSERT_NO_FATAL_FAILURE(Start());
        std::string line;
        while (m_shell->ReadLineFor(line, 20s) && line.find("side button") == std::string::npos) {
        }
        EXPECT_EQ(line, "deviceshell: " + c.said);
        const std::string out = AssignRecorder();
        unlink(out.c_str());
        parlex_test::RunShell("xdotool key " + c.keys);
        EXPECT_TRUE(parlex_test::WaitUntil([&] { return parlex_test::ReadFile(out) == "R\n"; })) << "the stroke pressed nothing";
        m_shell->Kill(SIGKILL);
        m_shell->Wait();
    }
    m_shell.reset();
}

// The Windows key that the skin's corner sends opens the device's Start
// menu where the pointer is; the shortcut chosen starts.
TEST_F(TodayHostTest, TheWindowsKeyOpensTheStartMenu)
{
    m_shell->Kill(SIGTERM);
    m_shell->Wait();
    parlex_test::XServer server;
    ASSERT_TRUE(server.Use()) << "Xvfb did not start";
    const std::string out = parlex_test::TestRoot() + "/started";
    const std::string program = parlex_test::TestRoot() + "/alpha";
    parlex_test::WriteFile(program, "#!/bin/sh\necho alpha \"$@\" > '" + out + "'\n");
    chmod(program.c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(Start());
    parlex_test::WriteFile(platform::DeviceRootHostPath() + "/Windows/Start Menu/Programs/Alpha.lnk",
                           platform::ShortcutText(platform::FromUtf8(program) + L" one"));
    const auto menus = [] { return parlex_test::RunShell("xdotool search --onlyvisible --class deviceshell 2>/dev/null | wc -l"); };
    ASSERT_TRUE(parlex_test::WaitUntil([&] {
        int code = 0;
        parlex_test::RunShell("gdbus call --session --dest org.handheld.DeviceShell --object-path /org/handheld/DeviceShell "
                              "--method org.handheld.DeviceShell.WindowsKey >/dev/null 2>&1",
                              &code);
        return code == 0;
    })) << "the device shell does not answer the Windows key";
    ASSERT_TRUE(parlex_test::WaitUntil([&] { return menus() != "0\n"; })) << "no Start menu";
    parlex_test::RunShell("xdotool key --delay 50 Down Return");  // "Alpha", before "Parlex"
    EXPECT_TRUE(parlex_test::WaitUntil([&] { return parlex_test::ReadFile(out) == "alpha one\n"; }));
}

}  // namespace
