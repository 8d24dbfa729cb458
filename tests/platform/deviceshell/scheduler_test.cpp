// The resident device shell's scheduler, driven as a user drives it: the
// deviceshell program with run and schedule.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using parlex_test::BuiltProgram;
using parlex_test::Child;

std::string LocalTime(int fromNow)
{
    const std::time_t t = std::time(nullptr) + fromNow;
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A program that appends its argument to a file.
std::string MakeProbe(const std::string& out)
{
    const std::string path = parlex_test::MakeTempFolder("probe") + "/probe";
    parlex_test::WriteFile(path, "#!/bin/sh\necho \"$1\" >> '" + out + "'\n");
    chmod(path.c_str(), 0755);
    return path;
}

std::string Shell(const std::vector<std::string>& args, int* code = nullptr)
{
    std::vector<std::string> argv{BuiltProgram("deviceshell")};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv);
    std::string all, line;
    while (child.ReadLine(line))
        all += line + "\n";
    const int exit = child.Wait();
    if (code)
        *code = exit;
    return all;
}

std::string WaitForLines(const std::string& path, std::size_t lines, std::chrono::milliseconds limit)
{
    std::string text;
    parlex_test::WaitUntil(
        [&] {
            text = access(path.c_str(), F_OK) == 0 ? parlex_test::ReadFile(path) : std::string();
            return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
        },
        limit);
    return text;
}

// Clock ticks of CPU a process has used (user + system).
long CpuTicks(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

TEST(SchedulerTest, APastTriggerFiresAtStartAndAComingOneAtItsTimeThenBothAreGone)
{
    const std::string out = parlex_test::MakeTempFolder("out") + "/ran";
    const std::string probe = MakeProbe(out);
    int code = -1;
    const std::string past = LocalTime(-90);
    EXPECT_EQ(Shell({"schedule", past, probe, "100"}, &code), "scheduled " + probe + " at " + past + "\n");
    EXPECT_EQ(code, 0);

    Child shell({BuiltProgram("deviceshell"), "run"});
    std::string line;
    ASSERT_TRUE(shell.ReadLineFor(line, 10s));
    EXPECT_EQ(line.rfind("deviceshell: running for ", 0), 0u) << line;
    EXPECT_EQ(WaitForLines(out, 1, 5s), "100\n");  // the missed one, at once

    // Scheduled while the shell waits: it wakes for it.
    const auto scheduled = std::chrono::steady_clock::now();
    Shell({"schedule", LocalTime(2), probe, "101 and more"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(Shell({"schedule", "--list"}), "");
    EXPECT_EQ(WaitForLines(out, 2, 6s), "100\n101 and more\n");  // one argument, as given
    EXPECT_GE(std::chrono::steady_clock::now() - scheduled, 1s);  // not before its time
    EXPECT_EQ(Shell({"schedule", "--list"}), "");

    // A second shell for the same device is refused.
    Shell({"run"}, &code);
    EXPECT_EQ(code, 1);
    shell.Kill(SIGTERM);
    EXPECT_EQ(shell.Wait(), 0);
}

// A trigger set by a program that goes on running (its commit may reach
// the registry's files before others can read it) wakes the shell too.
TEST(SchedulerTest, ATriggerOfARunningProgramFiresAtItsTime)
{
    const std::string out = parlex_test::MakeTempFolder("out") + "/ran";
    std::wstring probe = platform::FromUtf8(MakeProbe(out));
    Child shell({BuiltProgram("deviceshell"), "run"});
    std::string line;
    ASSERT_TRUE(shell.ReadLineFor(line, 10s));
    for (int round = 0; round < 3; ++round) {
        std::wstring argument = std::to_wstring(round);
        const std::time_t due = std::time(nullptr) + 1;
        std::tm local{};
        localtime_r(&due, &local);
        CE_NOTIFICATION_TRIGGER trigger{52, CNT_TIME, 0, probe.data(), argument.data(), platform::SystemTimeOf(local), {}};
        HANDLE handle = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
        ASSERT_NE(handle, nullptr);
        CloseHandle(handle);
        const std::string ran = WaitForLines(out, static_cast<std::size_t>(round) + 1, 10s);
        EXPECT_EQ(std::count(ran.begin(), ran.end(), '\n'), round + 1) << "trigger " << round << " did not fire";
    }
}

TEST(SchedulerTest, TheShellUsesNoProcessorWhileItWaits)
{
    const std::string probe = MakeProbe(parlex_test::MakeTempFolder("out") + "/ran");
    Shell({"schedule", LocalTime(3600), probe, "later"});
    Child shell({BuiltProgram("deviceshell"), "run"});
    std::string line;
    ASSERT_TRUE(shell.ReadLineFor(line, 10s));
    // Settled after its first look: no processor used over 100 ms.
    const long pid = shell.Pid();
    long seen = CpuTicks(pid);
    ASSERT_TRUE(parlex_test::WaitUntil([&] {
        std::this_thread::sleep_for(100ms);
        const long now = CpuTicks(pid);
        return std::exchange(seen, now) == now;
    }));
    const long before = CpuTicks(pid);
    std::this_thread::sleep_for(1500ms);  // the span measured
    EXPECT_LE(CpuTicks(pid) - before, 1);  // at most one tick of 10 ms in 1.5 s
    shell.Kill(SIGTERM);
    shell.Wait();
}

// Bad input is refused. A program that cannot be started at its time (not
// there yet: a device being repaired) is kept, said in the log, and tried
// again until it starts.
TEST(SchedulerTest, BadInputIsRefusedAndAProgramThatCannotStartIsKeptAndTriedAgain)
{
    int code = 0;
    const struct {
        int line;
        std::vector<std::string> args;
    } badInput[] = {
        {__LINE__, {"schedule"}},
        {__LINE__, {"schedule", "tomorrow", "/bin/true"}},
        {__LINE__, {"schedule", "2026-02-30 10:00:00", "/bin/true"}},
        {__LINE__, {"schedule", "2026-12-15 25:00:00", "/bin/true"}},
        {__LINE__, {"schedule", LocalTime(60)}},
        {__LINE__, {"schedule", LocalTime(60), "/bin/true", "say \"hi\""}},
        {__LINE__, {"run", "extra"}},
    };
    for (const auto& c : badInput) {
        SCOPED_TRACE(c.line);
        Shell(c.args, &code);
        EXPECT_EQ(code, 2);
    }
    EXPECT_EQ(Shell({"schedule", "--list"}), "");

    Shell({"schedule", LocalTime(-5), "\\Program Files\\Jotter\\jtnotif.exe", "105"}, &code);
    EXPECT_EQ(code, 0);
    Child shell({BuiltProgram("deviceshell"), "run"});
    std::string line;
    ASSERT_TRUE(shell.ReadLineFor(line, 10s));
    ASSERT_TRUE(shell.ReadLineFor(line, 10s));
    EXPECT_NE(line.find("could not start \\Program Files\\Jotter\\jtnotif.exe (there is no such folder); trying again at "),
              std::string::npos)
        << line;
    const std::string listed = Shell({"schedule", "--list"});
    EXPECT_NE(listed.find("\\Program Files\\Jotter\\jtnotif.exe\t105"), std::string::npos) << listed;

    // The program is there by the next attempt: it starts, once.
    const std::string folder = platform::DeviceRootHostPath() + "/Program Files/Jotter";
    const std::string out = parlex_test::TestRoot() + "/jtnotif.out";
    ASSERT_EQ(parlex_test::RunShell("mkdir -p '" + folder + "' && echo ok"), "ok\n");
    parlex_test::WriteFile(folder + "/jtnotif.exe", "#!/bin/sh\necho \"$@\" >> '" + out + "'\n");
    chmod((folder + "/jtnotif.exe").c_str(), 0755);
    ASSERT_TRUE(shell.ReadLineFor(line, 30s));
    EXPECT_NE(line.find("started \\Program Files\\Jotter\\jtnotif.exe 105"), std::string::npos) << line;
    EXPECT_TRUE(parlex_test::WaitUntil([&] { return parlex_test::ReadFile(out) == "105\n"; }));
    EXPECT_EQ(Shell({"schedule", "--list"}), "");
    shell.Kill(SIGTERM);
    shell.Wait();
}

// Each answer says what is wrong, or what will happen, in words.
TEST(SchedulerTest, ScheduleSaysWhyItRefusesAndWhatATriggerWillMeet)
{
    const std::string notes = parlex_test::MakeTempFolder("files") + "/notes.txt";
    parlex_test::WriteFile(notes, "not a program");
    chmod(notes.c_str(), 0644);
    struct Case {
        int line;
        std::string time, program;
        int code;
        std::string says;  // in the output
    };
    const Case cases[] = {
        {__LINE__, "2026-02-30 10:00:00", "/bin/true", 2, "\"2026-02-30 10:00:00\" is no day of the calendar"},
        {__LINE__, "2026-12-15 25:00:00", "/bin/true", 2, "is no time of the day"},
        {__LINE__, "15.12.2026 10:00", "/bin/true", 2, "is no local time of the form YYYY-MM-DD HH:MM:SS"},
        {__LINE__, "1970-01-02 10:00:00", "/bin/true", 0,
         "note: that time has passed; /bin/true starts as soon as the device shell runs"},
        {__LINE__, LocalTime(3600), "/no/such/program", 0,
         "note: /no/such/program does not exist now; if it still does not at that time, it is tried again for a day"},
        {__LINE__, LocalTime(3600), notes, 0, "note: " + notes + " is not a program that can be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string command =
            BuiltProgram("deviceshell") + " schedule '" + c.time + "' '" + c.program + "' 2>&1; echo \"exit $?\"";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char chunk[512];
        for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            out.append(chunk, n);
        pclose(pipe);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_NE(out.find("exit " + std::to_string(c.code) + "\n"), std::string::npos) << out;
    }
    // Notes on a time that has passed or a program not there now are no
    // refusals: those triggers are stored.
    const std::string list = Shell({"schedule", "--list"});
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;
}

}  // namespace
