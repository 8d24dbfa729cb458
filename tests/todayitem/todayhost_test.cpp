// The Today screen of the resident device shell (deviceshell run) on a
// session bus of its own: the registered item loaded, loaded again on each
// Today refresh, left out while disabled; the side button pressed from
// another program reaching it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sys/stat.h>

#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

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
    // arguments (a line for each start), is the button's assignment.
    std::string AssignRecorder()
    {
        const std::string out = parlex_test::TestRoot() + "/started";
        const std::string recorder = parlex_test::TestRoot() + "/recorder";
        parlex_test::WriteFile(recorder, "#!/bin/sh\necho \"$@\" >> '" + out + "'\n");
        chmod(recorder.c_str(), 0755);
        parlex_test::WriteFile(platform::DeviceRootHostPath() + "/Windows/Start Menu/Programs/Parlex.lnk",
                               platform::ShortcutText(platform::FromUtf8(recorder)));
        SetSideButtonRecording(TRUE);
        return out;
    }
    // The shell's first line about the side button.
    std::string SideButtonLine()
    {
        std::string line;
        while (m_shell->ReadLineFor(line, 20s))
            if (line.find("side button") != std::string::npos)
                return line;
        return "(nothing)";
    }
    // Starts the shell as in a Wayland session.
    void StartInWayland()
    {
        setenv("XDG_SESSION_TYPE", "wayland", 1);
        Start();
        unsetenv("XDG_SESSION_TYPE");
    }
    std::unique_ptr<Child> m_shell;
};

std::vector<QJsonObject> PortalCalls(const std::string& lines)
{
    std::vector<QJsonObject> calls;
    for (const QByteArray& line : QByteArray::fromStdString(lines).split('\n'))
        if (!line.isEmpty())
            calls.push_back(QJsonDocument::fromJson(line).object());
    return calls;
}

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
// A termination request counts whenever it comes, also while the shell is
// starting (a logout that comes during the login's start): the shell ends.
// Each shell is ended at a chosen moment of its start.
TEST(ResidentShellTest, ASigtermWhileTheShellStartsEndsIt)
{
    unsetenv("DISPLAY");
    int code = 0;
    parlex_test::RunShell(BuiltProgram("deviceshell") + " install >/dev/null 2>&1", &code);
    ASSERT_EQ(code, 0);
    for (const int delayMs : {0, 5, 20, 50, 100, 200, 400}) {
        SCOPED_TRACE(delayMs);
        Child shell({BuiltProgram("deviceshell"), "run"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        shell.Kill(SIGTERM);
        auto ended = std::async(std::launch::async, [&] { return shell.Wait(); });
        const bool done = ended.wait_for(30s) == std::future_status::ready;
        if (!done)
            shell.Kill(SIGKILL);
        EXPECT_TRUE(done) << "the shell went on running";
        // Ended by its own loop, or, before it could hold the signal, by it.
        const int status = ended.get();
        EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
    }
}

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

// In a Wayland session no key is taken from the whole display: the shell
// asks the desktop portal's global shortcuts (a stand-in) for a session and
// then for the shortcut, the device's key its preferred trigger; each of its
// activations, and no other shortcut's, is a press.
TEST_F(TodayHostTest, InAWaylandSessionTheDesktopsGlobalShortcutIsTheSideButton)
{
    m_shell->Kill(SIGKILL);
    m_shell->Wait();
    const parlex_test::StandInPortal portal;
    {
        RegistryKey shell;
        ASSERT_EQ(shell.Create(HKEY_LOCAL_MACHINE, L"System\\DeviceShell"), ERROR_SUCCESS);
        ASSERT_EQ(shell.SetString(L"SideButtonHostKey", L"Ctrl+Shift+R"), ERROR_SUCCESS);
    }
    ASSERT_NO_FATAL_FAILURE(StartInWayland());
    const std::string out = AssignRecorder();
    EXPECT_EQ(SideButtonLine(),
              "deviceshell: the side button is the desktop's global shortcut Press CTRL+SHIFT+R (asked for Ctrl+Shift+R)");

    const std::vector<QJsonObject> calls = PortalCalls(portal.Calls());
    ASSERT_EQ(calls.size(), 3u) << portal.Calls();
    EXPECT_EQ(calls[0]["method"].toString(), "Register");
    EXPECT_EQ(calls[1]["method"].toString(), "CreateSession");
    ASSERT_EQ(calls[2]["method"].toString(), "BindShortcuts");
    const QString session = calls[2]["session"].toString();
    EXPECT_TRUE(session.endsWith("/" + calls[1]["session_handle_token"].toString())) << session.toStdString();
    const QJsonObject shortcut = calls[2]["shortcuts"].toArray().at(0).toObject();
    EXPECT_EQ(shortcut["preferred_trigger"].toString(), "CTRL+SHIFT+R");

    ASSERT_EQ(portal.BoundSession(), session.toStdString());
    const auto activate = [&](const std::string& id) { EXPECT_TRUE(portal.Activate(portal.BoundSession(), id)); };
    activate("side-button");
    EXPECT_TRUE(parlex_test::WaitUntil([&] { return parlex_test::ReadFile(out) == "R\n"; })) << "the activation pressed nothing";
    // Another shortcut's activation presses nothing; the button's next does.
    activate("another");
    activate("side-button");
    EXPECT_TRUE(parlex_test::WaitUntil([&] { return parlex_test::ReadFile(out).size() >= 4; }));
    EXPECT_EQ(parlex_test::ReadFile(out), "R\nR\n");
}

// Without a portal, or with the shortcut refused, the log says so in one
// line and points to binding the command by hand.
TEST_F(TodayHostTest, InAWaylandSessionAShortcutRefusedOrNoPortalIsOneLineOfTheLog)
{
    m_shell->Kill(SIGKILL);
    m_shell->Wait();
    const struct {
        int line;
        bool portal;
        std::string said;
    } cases[] = {
        {__LINE__, false, "deviceshell: no desktop portal binds the side button as a global shortcut ("},
        {__LINE__, true, "deviceshell: the desktop refused the side button's shortcut; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto portal = c.portal ? std::make_unique<parlex_test::StandInPortal>(true) : nullptr;
        ASSERT_NO_FATAL_FAILURE(StartInWayland());
        const std::string line = SideButtonLine();
        EXPECT_TRUE(line.starts_with(c.said)) << line;
        EXPECT_TRUE(line.ends_with("bind deviceshell press-button to a key of the desktop instead")) << line;
        m_shell->Kill(SIGKILL);
        m_shell->Wait();
        m_shell.reset();
    }
}

}  // namespace
