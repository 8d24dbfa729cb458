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
#include <ctime>
#include <algorithm>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"

namespace {

using bench::Beside;
using bench::FirstLine;
using bench::Start;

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

// The device's documents folder becomes one holding count recordings of a
// tenth of a second (made once), named as Parlex names them, in no order.
std::string UseRecordings(int count)
{
    static const std::string base = std::getenv("PARLEX_DOCUMENTS");
    const std::string documents = base + "-" + std::to_string(count);
    setenv("PARLEX_DOCUMENTS", documents.c_str(), 1);
    const std::string folder = documents + "/Parlex";
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return folder;
    mkdir(documents.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    std::string wav = "RIFF";
    const std::uint32_t data = 3200;
    auto u32 = [&wav](std::uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&wav](std::uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + data);
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
    wav += "data";
    u32(data);
    wav += std::string(data, '\0');
    std::tm when{};
    when.tm_year = 120;  // 2020
    when.tm_mday = 1;
    for (int i = 0; i < count; ++i) {
        when.tm_min = (i * 7919) % count * 17;  // a memo every 17 minutes
        std::tm normal = when;
        std::mktime(&normal);
        char name[64];
        std::strftime(name, sizeof name, "%Y %b %d %H-%M.wav", &normal);
        if (FILE* f = std::fopen((folder + "/" + name).c_str(), "wb")) {
            std::fwrite(wav.data(), 1, wav.size(), f);
            std::fclose(f);
        }
    }
    return folder;
}

void MakeThousandRecordings() { UseRecordings(1000); }

// The recorder's start-up to its painted main screen, 1,000 recordings listed.
void BM_ParlexMainScreenFirstPaint(benchmark::State& state)
{
    MakeThousandRecordings();
    TimeFirstPaint(state, {Beside("parlex_probe")}, "shown");
}
BENCHMARK(BM_ParlexMainScreenFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A line of /proc/PID/status, in KiB.
long StatusKib(pid_t pid, const char* field)
{
    long kib = 0;
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    char text[256];
    while (status && std::fgets(text, sizeof text, status))
        if (std::strncmp(text, field, std::strlen(field)) == 0)
            kib = std::atol(text + std::strlen(field));
    if (status)
        std::fclose(status);
    return kib;
}

// The processor time a process has used, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    char text[1024] = {};
    if (stat) {
        if (!std::fgets(text, sizeof text, stat))
            text[0] = '\0';
        std::fclose(stat);
    }
    const char* after = std::strrchr(text, ')');
    long utime = 0, stime = 0;
    if (after)
        std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
    return utime + stime;
}

// Resident memory once painted and settled, in KiB (the counters "rss_kib"
// and, the most it held, "peak_kib"). Settled: 200 ms after the first paint
// (what start-up freed is gone, nothing more is loaded while idle), or,
// untilIdle, once it has used no processor time for a whole second.
void ResidentAfterPaint(benchmark::State& state, const std::vector<std::string>& argv, bool untilIdle = false)
{
    long rss = 0, peak = 0;
    for (auto _ : state) {
        int out = -1;
        const pid_t pid = Start(argv, out);
        const std::string line = FirstLine(out);
        if (untilIdle) {
            for (long before = -1, now = CpuTicks(pid); now != before; before = now, now = CpuTicks(pid))
                sleep(1);
        } else {
            usleep(200000);
        }
        rss = StatusKib(pid, "VmRSS:");
        peak = StatusKib(pid, "VmHWM:");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(out);
        if (line != "shown") {
            state.SkipWithError("no first paint");
            break;
        }
    }
    state.counters["rss_kib"] = static_cast<double>(rss);
    state.counters["peak_kib"] = static_cast<double>(peak);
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

// A folder of 100,000 recordings: Parlex's main screen to its first paint,
// the longest its loop then waits while the rest is listed (what a tap or a
// key waits at most), and its resident memory once all are listed (and its
// peak); beside a bare walk of the same files into a bare QTreeWidget shown
// at once (each header read, as the list does).
constexpr int kBigFolder = 100000;

void BM_ParlexMainScreenFirstPaint100000(benchmark::State& state)
{
    UseRecordings(kBigFolder);
    TimeFirstPaint(state, {Beside("parlex_probe")}, "shown");
}
BENCHMARK(BM_ParlexMainScreenFirstPaint100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareWalkIntoQTreeWidgetFirstPaint100000(benchmark::State& state)
{
    TimeFirstPaint(state, {Beside("bare_window"), "--walk", UseRecordings(kBigFolder)}, "shown");
}
BENCHMARK(BM_BareWalkIntoQTreeWidgetFirstPaint100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ParlexLongestWaitWhileListing100000(benchmark::State& state)
{
    UseRecordings(kBigFolder);
    double longest = 0;
    for (auto _ : state) {
        int out = -1;
        const pid_t pid = Start({Beside("parlex_probe"), "--longest-wait", "15000"}, out);
        const std::string shown = FirstLine(out);
        const std::string line = FirstLine(out);
        waitpid(pid, nullptr, 0);
        close(out);
        if (shown != "shown" || line.rfind("longest_wait_ms ", 0) != 0) {
            state.SkipWithError(("no measure: got \"" + line + "\"").c_str());
            break;
        }
        longest = std::max(longest, std::atof(line.c_str() + 16));
    }
    state.counters["longest_wait_ms"] = longest;
}
BENCHMARK(BM_ParlexLongestWaitWhileListing100000)->Iterations(3);

void BM_ParlexResidentMemoryListed100000(benchmark::State& state)
{
    UseRecordings(kBigFolder);
    ResidentAfterPaint(state, {Beside("parlex_probe"), "--stay"}, true);
}
BENCHMARK(BM_ParlexResidentMemoryListed100000)->Iterations(1);

void BM_BareWalkIntoQTreeWidgetResidentMemory100000(benchmark::State& state)
{
    ResidentAfterPaint(state, {Beside("bare_window"), "--stay", "--walk", UseRecordings(kBigFolder)}, true);
}
BENCHMARK(BM_BareWalkIntoQTreeWidgetResidentMemory100000)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    if (!bench::RunUnderOwnSessionBus(argc, argv))
        return 1;
    if (!bench::StartXServer()) {
        std::fprintf(stderr, "startup_bench: Xvfb did not start\n");
        return 1;
    }
    bench::TemporaryDevice device;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::StopXServer();
    return device.Made() && device.Remove() ? 0 : 1;
}
