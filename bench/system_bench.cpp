// The three programs as a user meets them, timed: from a press of the side
// button (deviceshell press-button, as a desktop's key binding runs it) to
// the first captured sample on disk, with the recorder running and idle,
// and with it not running (a cold start); and from an alarm's due time to
// its notification on the screen (dunst's own record of showing it). On a
// device, an X server and a session bus of the benchmark's own, the
// simulated sound device in real time.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alarms/AlarmScheduling.h"
#include "bench/bench_support.h"
#include "tests/support/Orphans.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string g_root;
std::string g_recorder;  // the recorder's path on the device, as started

int Run(const std::string& command) { return std::system(command.c_str()); }
std::string Documents() { return g_root + "/documents/Parlex"; }

// The recordings' sizes, by name.
std::vector<std::pair<std::string, long>> Recordings()
{
    std::vector<std::pair<std::string, long>> found;
    DIR* dir = opendir(Documents().c_str());
    if (!dir)
        return found;
    while (const dirent* entry = readdir(dir)) {
        struct stat st{};
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".wav" && stat((Documents() + "/" + name).c_str(), &st) == 0)
            found.emplace_back(name, static_cast<long>(st.st_size));
    }
    closedir(dir);
    return found;
}

// Waits for a recording that was not there before to hold a sample.
bool WaitForFirstSample(const std::vector<std::pair<std::string, long>>& before, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        for (const auto& [name, size] : Recordings()) {
            const bool old = std::any_of(before.begin(), before.end(), [&](const auto& b) { return b.first == name; });
            if (!old && size > 44)
                return true;
        }
        std::this_thread::sleep_for(200us);
    }
    return false;
}

// The recorders the shell starts: this program adopts them (Prepare), and
// ends and reaps them here.
void EndRecorder()
{
    for (const pid_t recorder : parlex_test::RunningChildren(g_recorder)) {
        kill(recorder, SIGTERM);
        waitpid(recorder, nullptr, 0);
    }
}

bool Press() { return Run(bench::Beside("deviceshell") + " press-button") == 0; }

// The device installed, the button given to the recorder, the resident
// shell running with the Today item.
pid_t g_shell = -1;
bool Prepare()
{
    static bool ready = [] {
        if (!parlex_test::AdoptOrphans())
            return false;
        setenv("PARLEX_AUDIO", "sim", 1);
        setenv("PARLEX_SIM_CLOCK", "1", 1);
        const std::string shell = bench::Beside("deviceshell"), devreg = bench::Beside("devreg");
        if (Run(shell + " install >/dev/null") != 0 ||
            Run(devreg + " set 'HKLM\\Software\\Microsoft\\Today\\Items\\Parlex' DLL sz '\\Program Files\\Parlex\\pxplug.dll'") != 0 ||
            Run(devreg + " set 'HKLM\\Software\\Microsoft\\Today\\Items\\Parlex' Enabled dword 1") != 0 ||
            Run(devreg + " set 'HKLM\\Software\\Microsoft\\Shell\\Keys\\40C6' '' sz "
                         "'\"\\Windows\\Start Menu\\Programs\\Parlex.lnk\"'") != 0)
            return false;
        Run("mkdir -p '" + Documents() + "'");
        int out = -1;
        g_shell = bench::Start({shell, "run"}, out);
        for (std::string line; !(line = bench::FirstLine(out)).empty();)
            if (line.find("Today item Parlex loaded") != std::string::npos)
                return true;
        return false;
    }();
    return ready;
}

// Times each press of the button to the first sample of the memo it
// starts; after() ends that memo before the next press.
void TimePresses(benchmark::State& state, std::chrono::seconds limit, const std::function<void()>& after)
{
    for (auto _ : state) {
        const auto before = Recordings();
        const auto begin = Clock::now();
        if (!Press() || !WaitForFirstSample(before, limit))
            return state.SkipWithError("the press recorded nothing");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        after();
    }
}

void BM_ButtonToFirstSampleRecorderIdle(benchmark::State& state)
{
    if (!Prepare())
        return state.SkipWithError("the device shell did not load the Today item");
    // Started by a first press and stopped by the next: running and idle.
    Press();
    WaitForFirstSample(Recordings(), 20s);
    Press();
    std::this_thread::sleep_for(500ms);
    TimePresses(state, 10s, [] {
        Press();  // stops it
        std::this_thread::sleep_for(500ms);
    });
    EndRecorder();
}
BENCHMARK(BM_ButtonToFirstSampleRecorderIdle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_ButtonToFirstSampleColdStart(benchmark::State& state)
{
    if (!Prepare())
        return state.SkipWithError("the device shell did not load the Today item");
    EndRecorder();
    TimePresses(state, 20s, EndRecorder);  // the recording is finished as Stop finishes it
}
BENCHMARK(BM_ButtonToFirstSampleColdStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// dunst records the moment it shows each notification (wall clock).
void BM_AlarmDueToNotificationShown(benchmark::State& state)
{
    if (!Prepare())
        return state.SkipWithError("the device shell did not load the Today item");
    const std::string shown = g_root + "/shown";
    bench::WriteText(g_root + "/record", "#!/bin/sh\ndate +%s.%N >> '" + shown + "'\n");
    chmod((g_root + "/record").c_str(), 0755);
    bench::WriteText(g_root + "/dunstrc", "[record]\n    summary = \"*\"\n    script = " + g_root + "/record\n");
    int out = -1;
    const pid_t dunst = bench::Start({"dunst", "-conf", g_root + "/dunstrc"}, out);
    // Asked without starting the desktop's own service on demand.
    for (int i = 0; i < 400 && Run("dbus-send --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                   "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null "
                                   "| grep -q true") != 0;
         ++i)
        std::this_thread::sleep_for(10ms);
    int count = 0;
    for (auto _ : state) {
        // Due at the start of a second a moment ahead, as the shell keeps
        // times to the second.
        const std::time_t due = std::time(nullptr) + 2;
        if (!alarms::AddAlarm(L"\\My Documents\\Parlex\\memo.wav", due, L"Bench"))
            return state.SkipWithError("the alarm was not added");
        std::string lines;
        const auto end = Clock::now() + 20s;
        const auto showing = [&] {
            lines = bench::ReadText(shown);
            return std::count(lines.begin(), lines.end(), '\n') > count;
        };
        while (Clock::now() < end && !showing())
            std::this_thread::sleep_for(1ms);
        const std::size_t last = lines.rfind('\n', lines.size() - 2);
        const double at = std::atof(lines.substr(last == std::string::npos ? 0 : last + 1).c_str());
        if (at <= 0)
            return state.SkipWithError("no notification was shown");
        ++count;
        state.SetIterationTime(at - static_cast<double>(due));
        Run("dunstctl close-all");  // goes unanswered: the notifier ends
    }
    kill(dunst, SIGTERM);
    waitpid(dunst, nullptr, 0);
}
BENCHMARK(BM_AlarmDueToNotificationShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    if (!bench::RunUnderOwnSessionBus(argc, argv))
        return 1;
    if (!bench::StartXServer()) {
        std::fprintf(stderr, "system_bench: Xvfb did not start\n");
        return 1;
    }
    bench::TemporaryDevice device;
    g_root = device.Root();
    g_recorder = g_root + "/home/device/Program Files/Parlex/parlex.exe";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EndRecorder();
    if (g_shell > 0) {
        kill(g_shell, SIGTERM);
        waitpid(g_shell, nullptr, 0);
    }
    bench::StopXServer();
    return device.Made() && device.Remove() ? 0 : 1;
}
