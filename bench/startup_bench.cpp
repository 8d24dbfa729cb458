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
