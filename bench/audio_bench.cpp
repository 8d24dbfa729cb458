// What the audio engine costs: CPU per second of audio while recording and
// while playing on the real-time simulated device at 16 kHz; the cost of
// the 4x time stretch beside the soundstretch command on the same speech;
// and how fast headers are read.
#include <benchmark/benchmark.h>

#include <atomic>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/audio/simaudio.h"
#include "platform/audio/stream.h"
#include "platform/base/text.h"
#include "recorder/audio/WavePlayer.h"
#include "recorder/audio/WaveRecorder.h"

namespace {

double CpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Folder()
{
    // Inside the benchmark's own device folder, which goes when it ends.
    static const std::string folder = [] {
        const std::string path = std::string(std::getenv("PARLEX_HOME")) + "-audio";
        mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

// Spoken words, made once by espeak-ng and resampled to 16 kHz by sox.
std::string Speech()
{
    static const std::string path = [] {
        const std::string spoken = Folder() + "/spoken.wav", speech = Folder() + "/speech.wav";
        const std::string make = "espeak-ng -w " + spoken +
                                 " 'Remember to call the dentist on Tuesday, and buy bread, milk and "
                                 "apples on the way home. The meeting moved to four o clock.' && sox " +
                                 spoken + " -r 16000 " + speech + " repeat 3";
        return std::system(make.c_str()) == 0 ? speech : std::string();
    }();
    return path;
}

// The steady state is measured: from half a second after the start, for
// three seconds.
constexpr auto kSettle = std::chrono::milliseconds(500);
constexpr double kRunSeconds = 3;

// The design's two workers polling every 10 ms and doing nothing else: the
// floor both engines stand on, measured in the same run.
void BM_PollingAloneCpuPerSecond(benchmark::State& state)
{
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        auto poll = [&stop] {
            while (!stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        std::thread a(poll), b(poll);
        std::this_thread::sleep_for(kSettle);
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kRunSeconds));
        cpu += CpuSeconds() - before;
        stop = true;
        a.join();
        b.join();
        audio += kRunSeconds;
    }
    state.counters["cpu_percent_of_core"] = 100 * cpu / audio;
}
BENCHMARK(BM_PollingAloneCpuPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RecordCpuPerAudioSecond(benchmark::State& state)
{
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    setenv("PARLEX_SIM_INPUT", Speech().c_str(), 1);
    const std::wstring path = platform::FromUtf8(Folder() + "/memo.wav");
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        CWaveRecorder recorder(path, 16000, 1, 16);
        recorder.Record();
        std::this_thread::sleep_for(kSettle);
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kRunSeconds));
        cpu += CpuSeconds() - before;
        recorder.Stop();
        audio += kRunSeconds;
    }
    state.counters["cpu_percent_of_core"] = 100 * cpu / audio;
}
BENCHMARK(BM_RecordCpuPerAudioSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// From Record to the first captured sample on disk, the simulated device in
// real time: what a user pressing the Record button waits for before the
// memo exists beyond its header. The counter "start_lost_ms" is the audio
// the device captured before it had the first buffer to put it in, that
// is, how long after the press the memo really begins.
void BM_RecordToFirstSampleOnDisk(benchmark::State& state)
{
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    setenv("PARLEX_SIM_INPUT", Speech().c_str(), 1);
    const std::string file = Folder() + "/first.wav";
    double lostBytes = 0;
    for (auto _ : state) {
        unlink(file.c_str());
        CWaveRecorder recorder(platform::FromUtf8(file), 16000, 1, 16);
        platform::ResetAudioCounters();
        const auto begin = std::chrono::steady_clock::now();
        recorder.Record();
        struct stat st{};
        while (stat(file.c_str(), &st) != 0 || st.st_size <= 44)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        lostBytes += static_cast<double>(platform::GetAudioCounters().droppedBytes);
        recorder.Stop();
    }
    state.counters["start_lost_ms"] = lostBytes / state.iterations() / 32.0;  // 16 kHz, 16-bit mono
}
BENCHMARK(BM_RecordToFirstSampleOnDisk)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_PlayCpuPerAudioSecond(benchmark::State& state)
{
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    unsetenv("PARLEX_SIM_OUTPUT");
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        CWavePlayer player(platform::FromUtf8(Speech()));
        player.Play();
        std::this_thread::sleep_for(kSettle);
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kRunSeconds));
        cpu += CpuSeconds() - before;
        player.Stop();
        audio += kRunSeconds;
    }
    state.counters["cpu_percent_of_core"] = 100 * cpu / audio;
}
BENCHMARK(BM_PlayCpuPerAudioSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// The speech's samples and their length in seconds.
std::string SpeechSamples(double& seconds)
{
    CFile file;
    CWaveHeader header;
    std::string samples;
    if (file.Open(platform::FromUtf8(Speech()).c_str(), CFile::modeRead) && header.Read(file)) {
        samples.resize(header.m_dataSize);
        samples.resize(file.Read(samples.data(), header.m_dataSize));
    }
    seconds = samples.size() / 32000.0;
    return samples;
}

void BM_Stretch4xCpuPerAudioSecond(benchmark::State& state)
{
    double seconds = 0;
    const std::string samples = SpeechSamples(seconds);
    WAVEFORMATEX format{1, 1, 16000, 32000, 2, 16, 0};
    double cpu = 0, audio = 0;
    std::string out;
    for (auto _ : state) {
        platform::audio::Stretcher stretcher(format);
        stretcher.SetRate(4);
        out.clear();
        const double before = CpuSeconds();
        // Slices of 10 ms, as the device feeds it.
        for (std::size_t at = 0; at < samples.size(); at += 320)
            stretcher.Process(samples.data() + at, std::min<std::size_t>(320, samples.size() - at), out);
        stretcher.Flush(out);
        cpu += CpuSeconds() - before;
        audio += seconds;
    }
    state.counters["cpu_ms_per_audio_second"] = 1000 * cpu / audio;
}
BENCHMARK(BM_Stretch4xCpuPerAudioSecond)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SoundstretchCommand4xCpuPerAudioSecond(benchmark::State& state)
{
    double seconds = 0;
    SpeechSamples(seconds);
    const std::string out = Folder() + "/stretched.wav";
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        const pid_t child = fork();
        if (child == 0) {
            freopen("/dev/null", "w", stderr);
            freopen("/dev/null", "w", stdout);
            execlp("soundstretch", "soundstretch", Speech().c_str(), out.c_str(), "-tempo=+300", nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("soundstretch is not installed");
            return;
        }
        cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
        audio += seconds;
    }
    state.counters["cpu_ms_per_audio_second"] = 1000 * cpu / audio;
}
BENCHMARK(BM_SoundstretchCommand4xCpuPerAudioSecond)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_HeaderRead(benchmark::State& state)
{
    const std::wstring path = platform::FromUtf8(Speech());
    for (auto _ : state) {
        CFile file;
        CWaveHeader header;
        if (!file.Open(path.c_str(), CFile::modeRead) || !header.Read(file))
            state.SkipWithError("cannot read the header");
        benchmark::DoNotOptimize(header.m_dataSize);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeaderRead);

}  // namespace
