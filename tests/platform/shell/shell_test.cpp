/*
 * Checks how programs, shortcuts and web addresses are started and how time triggers are stored. A
 * test that starts something writes a small shell script that records its arguments or variables
 * in a file. It links the script into the device's program folder or names it in BROWSER, calls
 * ShellExecuteExW and compares the file that WaitForFile returns. Parameter splitting, refused
 * starts and triggers are checked inside the process, through return values, the last error and
 * the pending list. Environment variables and the device's folders belong to the process, so tests
 * run together share them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// A program that writes its arguments, one per line, into a file.
std::string MakeProbe(const std::string& folder, const std::string& out)
{
    const std::string path = folder + "/probe";
    // The output is built under a temporary name and then renamed, so whoever waits for the final
    // name finds complete text. The path stands between single quotes in the script, so it must
    // not contain one itself.
    parlex_test::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + out + ".tmp'\nmv '" + out +
                                     ".tmp' '" + out + "'\n");
    chmod(path.c_str(), 0755);
    return path;
}

// The file a probe wrote, once it is there.
std::string WaitForFile(const std::string& path, std::chrono::milliseconds limit = 5s)
{
    parlex_test::WaitUntil([&] { return access(path.c_str(), F_OK) == 0; }, limit);
    return access(path.c_str(), F_OK) == 0 ? parlex_test::ReadFile(path) : std::string("<none>");
}

TEST(ShellTest, ParametersSplitAtSpacesWithQuotesGrouping)
{
    // Empty text gives no arguments, but a pair of quotes gives one empty argument. Quotes may
    // also open in mid-word: pre"fix and"post loses its quotes, keeps the space and stays one
    // argument.
    const struct {
        std::wstring text;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"", {}},
        {L"105", {L"105"}},
        {L"  a   b ", {L"a", L"b"}},
        {L"\"\\My Documents\\Jotter\\a memo.wav\" -x", {L"\\My Documents\\Jotter\\a memo.wav", L"-x"}},
        {L"\"\"", {L""}},
        {L"pre\"fix and\"post", {L"prefix andpost"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitParameters(c.text), c.args) << platform::ToUtf8(c.text);
}

TEST(ShellTest, StartsDeviceProgramsAndShortcutsWithAnArgumentVector)
{
    const std::string folder = parlex_test::MakeTempFolder("programs");
    // A device program: a link in the device's program folder.
    ASSERT_TRUE(CreateDirectoryW(L"\\Program Files", nullptr));
    const std::string out = folder + "/out";
    const std::string probe = MakeProbe(folder, out);
    const std::string device = platform::HostPath(L"\\Program Files", platform::PathUse::Existing, nullptr);
    ASSERT_EQ(symlink(probe.c_str(), (device + "/probe.exe").c_str()), 0);

    SHELLEXECUTEINFOW info{};
    info.cbSize = 60;
    // Asks for the process handle, which the caller then owns and has to close.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"Open";
    info.lpFile = L"\\program files\\PROBE.exe";  // any case
    // A shell would end the command at the semicolon and expand $HOME. Split at spaces and quotes
    // alone, this gives five arguments: 105, two words, ;rm, -rf and $HOME.
    info.lpParameters = L"105 \"two words\" ;rm -rf $HOME";
    ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_FALSE(CloseHandle(info.hProcess));  // once only
    // Each argument arrives as it was, nothing interpreted.
    EXPECT_EQ(WaitForFile(out), "105\ntwo words\n;rm\n-rf\n$HOME\n");

    // A shortcut: its target with its own arguments, then the caller's.
    unlink(out.c_str());
    // The target is quoted because its path has a space; what follows the closing quote is the
    // shortcut's own argument.
    parlex_test::WriteFile(device + "/Probe.lnk", "31#\"\\Program Files\\probe.exe\" first\r\n");
    SHELLEXECUTEINFOW shortcut{};
    shortcut.lpFile = L"\\Program Files\\Probe.lnk";
    shortcut.lpParameters = L"second";
    ASSERT_TRUE(ShellExecuteExW(&shortcut)) << GetLastError();
    EXPECT_EQ(shortcut.hProcess, nullptr);  // not asked for
    // The earlier output had to be deleted before this start, since WaitForFile returns as soon as
    // the file exists and would read the old text.
    EXPECT_EQ(WaitForFile(out), "first\nsecond\n");

    // A stored command in quotes names the file within them.
    unlink(out.c_str());
    shortcut.lpFile = L"\"\\Program Files\\Probe.lnk\"";
    shortcut.lpParameters = L"R";
    ASSERT_TRUE(ShellExecuteExW(&shortcut)) << GetLastError();
    EXPECT_EQ(WaitForFile(out), "first\nR\n");
}

TEST(ShellTest, StartedProgramsGetTheVariablesTheProgramSetForItselfAsTheyWere)
{
    setenv("PX_SCALE", "2", 1);
    unsetenv("PX_MINE");
    platform::SetForThisProgramOnly("PX_SCALE", nullptr);
    platform::SetForThisProgramOnly("PX_MINE", "0");
    // From here this process reads "3", while a started program should still get "2", the value
    // from before the first change. PX_MINE did not exist before its change, so it should be
    // absent there.
    platform::SetForThisProgramOnly("PX_SCALE", "3");  // changed twice: the first value goes on
    setenv("PX_LATER", "later", 1);                     // set the ordinary way: passed on
    EXPECT_STREQ(std::getenv("PX_SCALE"), "3");

    const std::string folder = parlex_test::MakeTempFolder("environment");
    const std::string out = folder + "/out", script = folder + "/env.sh";
    // The form ${NAME-unset} prints "unset" for an absent variable but nothing for an empty one,
    // so the two can be told apart.
    parlex_test::WriteFile(script, "#!/bin/sh\necho \"${PX_SCALE-unset} ${PX_MINE-unset} ${PX_LATER-unset}\" > '" +
                                       out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n");
    chmod(script.c_str(), 0755);
    CreateDirectoryW(L"\\Program Files", nullptr);  // there already when the tests share a process
    const std::string device = platform::HostPath(L"\\Program Files", platform::PathUse::Existing, nullptr);
    ASSERT_EQ(symlink(script.c_str(), (device + "/env.exe").c_str()), 0);
    SHELLEXECUTEINFOW info{};
    info.lpFile = L"\\Program Files\\env.exe";
    ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
    EXPECT_EQ(WaitForFile(out), "2 unset later\n");
}

TEST(ShellTest, WebAddressesGoToTheUsersBrowser)
{
    const std::string folder = parlex_test::MakeTempFolder("browser");
    const std::string out = folder + "/out";
    setenv("BROWSER", MakeProbe(folder, out).c_str(), 1);  // what xdg-open starts outside a desktop
    // With a desktop named here, xdg-open could hand the address to that desktop's own opener and
    // pass over BROWSER.
    unsetenv("XDG_CURRENT_DESKTOP");
    SHELLEXECUTEINFOW info{};
    info.lpVerb = L"Open";
    info.lpFile = L"https://www.makerco.example/update.jsp?prod=Jotter_PPC&ver=5.0";
    ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
    // One line means the address arrived as a single argument, with its ? and & untouched.
    EXPECT_EQ(WaitForFile(out), "https://www.makerco.example/update.jsp?prod=Jotter_PPC&ver=5.0\n");
}

TEST(ShellTest, WhatCannotBeStartedFailsWithItsReason)
{
    const std::string folder = parlex_test::MakeTempFolder("bad");
    parlex_test::WriteFile(folder + "/plain.txt", "not a program");
    parlex_test::WriteFile(folder + "/broken.lnk", "no number here");
    const std::wstring plain = platform::FromUtf8(folder + "/plain.txt");
    const std::wstring broken = platform::FromUtf8(folder + "/broken.lnk");
    // Each row carries its own line number, so a failure in the loop points to the row. The text
    // file exists but is not made executable, hence access denied; the shortcut lacks its leading
    // number, hence bad format.
    const struct {
        int line;
        const wchar_t* file;
        DWORD error;
    } cases[] = {
        {__LINE__, L"\\Program Files\\Jotter\\missing.exe", ERROR_PATH_NOT_FOUND},
        {__LINE__, L"/no/such/program", ERROR_FILE_NOT_FOUND},
        {__LINE__, plain.c_str(), ERROR_ACCESS_DENIED},
        {__LINE__, broken.c_str(), ERROR_BAD_FORMAT},
        {__LINE__, L"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SHELLEXECUTEINFOW info{};
        info.lpFile = c.file;
        // Clears the error of the previous row, which could otherwise pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(ShellExecuteExW(&info));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// The local time that many seconds from now. Counting in seconds carries over into the next hour
// or day: 23:30 plus 3600 gives 00:30 tomorrow, where raising wHour would give 24.
SYSTEMTIME In(int seconds)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return platform::EpochToLocalTime(platform::LocalTimeToEpoch(now) + seconds);
}

TEST(ShellTest, TimeTriggersAreKeptWithNumbersOfTheirOwnUntilRemoved)
{
    // Not const, because the trigger takes writable pointers to the text.
    std::wstring app = L"\\Program Files\\Jotter\\jtnotif.exe";
    std::wstring arg = L"105";
    CE_NOTIFICATION_TRIGGER trigger{52, CNT_TIME, 0, app.data(), arg.data(), In(3600), {}};
    HANDLE first = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
    HANDLE second = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Closing a returned handle does not cancel its trigger: both are still pending below.
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    auto pending = platform::PendingTimeTriggers();
    ASSERT_EQ(pending.size(), 2u);
    // The same trigger set twice makes two entries, each with a handle of its own.
    EXPECT_NE(pending[0].handle, pending[1].handle);
    EXPECT_EQ(pending[0].application, app);
    EXPECT_EQ(pending[0].arguments, arg);
    EXPECT_EQ(pending[0].time.wHour, trigger.stStartTime.wHour);
    // Removal goes by the handle from the pending list. A second try with it fails and leaves the
    // other entry alone.
    EXPECT_TRUE(platform::RemoveTimeTrigger(pending[0].handle));
    EXPECT_FALSE(platform::RemoveTimeTrigger(pending[0].handle));
    EXPECT_EQ(platform::PendingTimeTriggers().size(), 1u);

    // Refused: an empty program (the alarm store's without "InstallDir"),
    // another kind of trigger, a time that is none.
    std::wstring empty;
    CE_NOTIFICATION_TRIGGER noProgram{52, CNT_TIME, 0, empty.data(), arg.data(), In(60), {}};
    EXPECT_EQ(CeSetUserNotificationEx(nullptr, &noProgram, nullptr), nullptr);
    CE_NOTIFICATION_TRIGGER event{52, CNT_EVENT, 1, app.data(), arg.data(), In(60), {}};
    EXPECT_EQ(CeSetUserNotificationEx(nullptr, &event, nullptr), nullptr);
    // The third field is the day of the week and the fourth the day, so this is 9:00 on 30
    // February.
    CE_NOTIFICATION_TRIGGER february{52, CNT_TIME, 0, app.data(), arg.data(), {2027, 2, 0, 30, 9, 0, 0, 0}, {}};
    EXPECT_EQ(CeSetUserNotificationEx(nullptr, &february, nullptr), nullptr);
    // Still the one entry left from above: a refused call adds nothing.
    EXPECT_EQ(platform::PendingTimeTriggers().size(), 1u);
}

}  // namespace
