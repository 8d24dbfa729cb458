// From starting a program to its first painted screen on an X server:
// skingallery's main screen (the skin, its controls, fonts and menu bar)
// beside a bare Qt Widgets window in the same run. Starts its own Xvfb and
// runs under a session bus of its own, as the programs do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"

namespace {

std::string Beside(const char* name)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// Starts a program with its standard output on a pipe.
pid_t Start(const std::vector<std::string>& argv, int& out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (!freopen("/dev/null", "w", stderr))
            _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    out = fds[0];
    return pid;
}

// The first line of the program's output.
std::string FirstLine(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

pid_t g_xserver = -1;

bool StartXServer()
{
    int out = -1;
    g_xserver = Start({"Xvfb", "-displayfd", "1", "-screen", "0", "800x700x24", "-nolisten", "tcp", "-noreset"}, out);
    const std::string number = g_xserver > 0 ? FirstLine(out) : std::string();
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

// One start to the first paint, timed; the program is then ended.
void TimeFirstPaint(benchmark::State& state, const std::vector<std::string>& argv, const std::string& expected)
{
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        int out = -1;
        const pid_t pid = Start(argv, out);
        const std::string line = FirstLine(out);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(out);
        if (line != expected) {
            state.SkipWithError(("no first paint: got \"" + line + "\"").c_str());
            break;
        }
    }
}

void BM_BareQtWindowFirstPaint(benchmark::State& state)
{
    TimeFirstPaint(state, {Beside("bare_window")}, "shown");
}
BENCHMARK(BM_BareQtWindowFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SkinGalleryMainScreenFirstPaint(benchmark::State& state)
{
    TimeFirstPaint(state, {Beside("skingallery"), "--screen", "103", "--quit-after-paint"}, "shown 103");
}
BENCHMARK(BM_SkinGalleryMainScreenFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A device whose documents folder holds 1,000 recordings of one second.
void MakeThousandRecordings()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    const std::string documents = std::getenv("PARLEX_DOCUMENTS");
    const std::string folder = documents + "/Parlex";
    mkdir(documents.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    std::string wav = "RIFF";
    const std::uint32_t data = 32000;
    auto u32 = [&wav](std::uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&wav](std::uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + data);
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
    wav += "data";
    u32(data);
    wav += std::string(data, '\0');
    for (int i = 0; i < 1000; ++i) {
        const std::string path = folder + "/memo " + std::to_string(i) + ".wav";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(wav.data(), 1, wav.size(), f);
            std::fclose(f);
        }
    }
}

// The recorder's start-up to its painted main screen, 1,000 recordings listed.
void BM_ParlexMainScreenFirstPaint(benchmark::State& state)
{
    MakeThousandRecordings();
    TimeFirstPaint(state, {Beside("parlex_probe")}, "shown");
}
BENCHMARK(BM_ParlexMainScreenFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Resident memory once painted and idle, in KiB (the counter "rss_kib").
void ResidentAfterPaint(benchmark::State& state, const std::vector<std::string>& argv)
{
    long kib = 0;
    for (auto _ : state) {
        int out = -1;
        const pid_t pid = Start(argv, out);
        const std::string line = FirstLine(out);
        usleep(200000);  // settled: what start-up freed is gone, nothing more is loaded while idle
        std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
        char text[256];
        while (status && std::fgets(text, sizeof text, status))
            if (std::strncmp(text, "VmRSS:", 6) == 0)
                kib = std::atol(text + 6);
        if (status)
            std::fclose(status);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(out);
        if (line != "shown") {
            state.SkipWithError("no first paint");
            break;
        }
    }
    state.counters["rss_kib"] = static_cast<double>(kib);
}

void BM_BareQtWindowResidentMemory(benchmark::State& state)
{
    ResidentAfterPaint(state, {Beside("bare_window"), "--stay"});
}
BENCHMARK(BM_BareQtWindowResidentMemory)->Iterations(3);

void BM_ParlexIdleResidentMemory(benchmark::State& state)
{
    MakeThousandRecordings();
    ResidentAfterPaint(state, {Beside("parlex_probe"), "--stay"});
}
BENCHMARK(BM_ParlexIdleResidentMemory)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (!bench::RunUnderOwnSessionBus(argc, argv))
        return 1;
    if (!StartXServer()) {
        std::fprintf(stderr, "startup_bench: Xvfb did not start\n");
        return 1;
    }
    bench::TemporaryDevice device;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(g_xserver, SIGTERM);
    waitpid(g_xserver, nullptr, 0);
    return device.Made() && device.Remove() ? 0 : 1;
}
