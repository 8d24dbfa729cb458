// What the audio engine costs: CPU per second of audio while recording and
// while playing on the real-time simulated device at 16 kHz, and what the
// input level adds to recording; how soon a recording starts, a seek is
// heard and the level follows the voice; a minute recorded on a slow card;
// the cost of the 4x time stretch beside the soundstretch command on the
// same speech; how long the waveform of an hour takes; and how fast headers
// are read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bench/bench_support.h"
#include "platform/audio/simaudio.h"
#include "platform/audio/stream.h"
#include "platform/base/text.h"
#include "recorder/audio/OpusExport.h"
#include "recorder/audio/InputLevel.h"
#include "recorder/audio/PeakEnvelope.h"
#include "recorder/audio/WavePlayer.h"
#include "recorder/audio/WaveRecorder.h"
#include "recorder/audio/WaveTrim.h"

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
        unlink(Folder().append("/memo.wav").c_str());  // a new recording never replaces a file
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

// A 16 kHz 16-bit mono WAV file of the samples.
void WriteWav(const std::string& path, const std::string& samples)
{
    const auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    const std::string header = "RIFF" + u32(static_cast<std::uint32_t>(36 + samples.size())) + "WAVEfmt " + u32(16) +
                               std::string("\x01\x00\x01\x00", 4) + u32(16000) + u32(32000) +
                               std::string("\x02\x00\x10\x00", 4) + "data" +
                               u32(static_cast<std::uint32_t>(samples.size()));
    bench::WriteText(path, header + samples);
}

// From a seek while playing to the first sample of the new place reaching
// the simulated speaker, in real time: what a tap on the waveform waits
// for. The memo's samples name their place (frame / 8), so the speaker's
// output shows where the new place begins.
void BM_SeekToTheNewPlaceHeard(benchmark::State& state)
{
    const std::string memo = Folder() + "/marked.wav", speaker = Folder() + "/speaker.raw";
    std::string samples;
    for (int frame = 0; frame < 10 * 16000; ++frame) {
        const auto v = static_cast<std::uint16_t>(frame / 8);
        samples += static_cast<char>(v & 0xFF);
        samples += static_cast<char>(v >> 8);
    }
    WriteWav(memo, samples);
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    setenv("PARLEX_SIM_OUTPUT", speaker.c_str(), 1);
    const std::string newPlace = samples.substr(7500 * 32, 16);  // the first 8 frames at 7.5 s
    for (auto _ : state) {
        unlink(speaker.c_str());
        CWavePlayer player(platform::FromUtf8(memo));
        player.Play();
        struct stat st{};
        while (stat(speaker.c_str(), &st) != 0 || st.st_size < 1000 * 32)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto begin = std::chrono::steady_clock::now();
        player.Seek(7500);
        while (bench::ReadText(speaker).find(newPlace) == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        player.Stop();
    }
    unsetenv("PARLEX_SIM_OUTPUT");
}
BENCHMARK(BM_SeekToTheNewPlaceHeard)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// From a voice's onset to the record screen's level showing it, and the
// level's steps, the simulated device in real time: a second of silence,
// then two seconds of noise growing louder every 10 ms, so each new block
// of the level reads higher than the one before. "onset_ms" is the time
// from the onset (a second after Record) to the first level above
// silence; "longest_step_ms" the longest the level stood still while the
// noise grew. Goals: at most 60 ms, and at most 50 ms.
void BM_VoiceToLevel(benchmark::State& state)
{
    const std::string source = Folder() + "/onset.wav";
    std::string samples(16000 * 2, '\0');
    for (int frame = 0; frame < 2 * 16000; ++frame) {
        const double loudness = 0.05 + 0.9 * (frame / 160) / 200.0;
        const auto v = static_cast<std::int16_t>(loudness * 32767 * ((frame * 7919 % 200) / 100.0 - 1));
        samples += static_cast<char>(v & 0xFF);
        samples += static_cast<char>((v >> 8) & 0xFF);
    }
    WriteWav(source, samples);
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    setenv("PARLEX_SIM_INPUT", source.c_str(), 1);
    const std::string file = Folder() + "/level.wav";
    double onset = 0, longest = 0;
    for (auto _ : state) {
        unlink(file.c_str());
        CWaveRecorder recorder(platform::FromUtf8(file), 16000, 1, 16);
        const auto begin = std::chrono::steady_clock::now();
        recorder.Record();
        const CInputLevel& level = recorder.GetInputLevel();
        while (level.LatestPeak() < kQuietPeak)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        auto changed = std::chrono::steady_clock::now();
        onset += std::chrono::duration<double, std::milli>(changed - begin).count() - 1000;
        const auto end = changed + std::chrono::milliseconds(1800);
        float shown = level.LatestPeak();
        double still = 0;
        for (auto now = changed; now < end; now = std::chrono::steady_clock::now()) {
            if (level.LatestPeak() != shown) {
                shown = level.LatestPeak();
                changed = now;
            }
            still = std::max(still, std::chrono::duration<double, std::milli>(now - changed).count());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        longest = std::max(longest, still);
        recorder.Stop();
    }
    state.counters["onset_ms"] = onset / state.iterations();
    state.counters["longest_step_ms"] = longest;
    unsetenv("PARLEX_SIM_INPUT");
}
BENCHMARK(BM_VoiceToLevel)->Iterations(3)->Unit(benchmark::kMillisecond);

// A minute of recording by pxwave on a slow card, the simulated device in
// real time: every fdatasync held up 1.5 s by strace. "lost_ms" is the
// input missing from the file (a hole, or an end cut short); the goal is
// none. Needs strace.
void BM_SlowDiskMinuteLosesNothing(benchmark::State& state)
{
    const std::string source = Folder() + "/minute-in.wav", memo = Folder() + "/minute.wav";
    std::string samples;
    std::uint32_t seed = 12345;
    for (int frame = 0; frame < 60 * 16000; ++frame) {
        seed = seed * 1103515245u + 12345u;
        samples += static_cast<char>(seed >> 16);
        samples += static_cast<char>(seed >> 24);
    }
    WriteWav(source, samples);
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    setenv("PARLEX_SIM_INPUT", source.c_str(), 1);
    double lost = 0;
    for (auto _ : state) {
        unlink(memo.c_str());
        const std::string command = "strace -f --seccomp-bpf -qq -o /dev/null -e trace=fdatasync "
                                    "-e inject=fdatasync:delay_enter=1500000 " +
                                    bench::Beside("pxwave") + " record " + memo + " --seconds 60 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("pxwave under strace failed");
            break;
        }
        const std::string file = bench::ReadText(memo);
        const std::string kept = file.substr(std::min<std::size_t>(44, file.size()));
        std::size_t same = 0;
        while (same < kept.size() && same < samples.size() && kept[same] == samples[same])
            ++same;
        lost += static_cast<double>(samples.size() - same) / 32.0;
    }
    state.counters["lost_ms"] = lost / std::max<benchmark::IterationCount>(1, state.iterations());
    unsetenv("PARLEX_SIM_INPUT");
}
BENCHMARK(BM_SlowDiskMinuteLosesNothing)->Iterations(1)->Unit(benchmark::kMillisecond);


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

// The input level a recording follows, fed the speech as the worker feeds
// it (buffers of 40 ms): its CPU per audio second, to set beside
// BM_RecordCpuPerAudioSecond's (the recording with it).
void BM_InputLevelCpuPerAudioSecond(benchmark::State& state)
{
    double seconds = 0;
    const std::string samples = SpeechSamples(seconds);
    const auto* data = reinterpret_cast<const BYTE*>(samples.data());
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        CInputLevel level;
        level.Start(16000, 1, 16);
        const double before = CpuSeconds();
        for (int round = 0; round < 100; ++round)
            for (std::size_t at = 0; at < samples.size(); at += 1280)
                level.Feed(data + at, std::min<std::size_t>(1280, samples.size() - at));
        cpu += CpuSeconds() - before;
        benchmark::DoNotOptimize(level.LatestPeak());
        audio += 100 * seconds;
    }
    state.counters["cpu_percent_of_core"] = 100 * cpu / audio;
}
BENCHMARK(BM_InputLevelCpuPerAudioSecond)->Iterations(5)->Unit(benchmark::kMillisecond);

// An hour of speech at 16 kHz (115 MB), made once.
std::string HourOfSpeech()
{
    static const std::string path = [] {
        double seconds = 0;
        const std::string samples = SpeechSamples(seconds);
        const std::string hour = Folder() + "/hour.wav";
        CFile file;
        if (samples.empty() || !file.Open(platform::FromUtf8(hour).c_str(), CFile::modeCreate | CFile::modeWrite))
            return std::string();
        const std::size_t bytes = 3600ull * 32000;
        CWaveHeader header;
        header.Build(16000, 16, 1, 1);
        header.m_dataSize = static_cast<DWORD>(bytes);
        header.m_riffSize = static_cast<DWORD>(bytes + 36);
        header.Write(file);
        for (std::size_t written = 0; written < bytes;) {
            const std::size_t take = std::min(samples.size(), bytes - written);
            file.Write(samples.data(), static_cast<UINT>(take));
            written += take;
        }
        file.Close();
        return hour;
    }();
    return path;
}

// The main screen's waveform of a one-hour memo (448 columns, the 192-dpi
// screen's width): from the file to the peaks, with the file in the page
// cache (just recorded or played) and, with arg 1, read from the disk
// (the cache dropped for it first).
void BM_WaveformOfOneHourAt16kHz(benchmark::State& state)
{
    const std::string hour = HourOfSpeech();
    if (hour.empty()) {
        state.SkipWithError("cannot make the hour of speech");
        return;
    }
    const bool fromDisk = state.range(0) == 1;
    const std::atomic<bool> go{false};
    for (auto _ : state) {
        if (fromDisk) {
            state.PauseTiming();
            const int fd = open(hour.c_str(), O_RDONLY);
            fdatasync(fd);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
            state.ResumeTiming();
        }
        const std::vector<float> peaks = ReadPeakEnvelope(platform::FromUtf8(hour), 448, go);
        if (peaks.size() != 448)
            state.SkipWithError("no envelope");
        benchmark::DoNotOptimize(peaks.data());
    }
    state.counters["audio_seconds"] = 3600;
}
BENCHMARK(BM_WaveformOfOneHourAt16kHz)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// Trimming an hour at 16 kHz to its middle 58 minutes, written beside it
// and moved into place, with the copy's part in the page cache as a memo
// just recorded is; beside it, sox trim doing the same copy. Wall time:
// both wait on the same disk.
void TrimOneHour(benchmark::State& state, bool withSox)
{
    const std::string hour = HourOfSpeech();
    if (hour.empty()) {
        state.SkipWithError("cannot make the hour of speech");
        return;
    }
    const std::string memo = Folder() + "/trimmed.wav";
    for (auto _ : state) {
        state.PauseTiming();
        if (std::system(("cp '" + hour + "' '" + memo + "'").c_str()) != 0) {
            state.SkipWithError("cannot copy the hour");
            return;
        }
        state.ResumeTiming();
        if (withSox) {
            const std::string trim = "sox '" + memo + "' '" + memo + ".sox.wav' trim 60 =3540 && mv '" + memo +
                                     ".sox.wav' '" + memo + "'";
            if (std::system(trim.c_str()) != 0) {
                state.SkipWithError("sox is not installed");
                return;
            }
        } else if (!TrimWaveFile(platform::FromUtf8(memo), 60 * 16000, 3540 * 16000)) {
            state.SkipWithError("the trim was cancelled");
            return;
        }
    }
    state.counters["audio_seconds_kept"] = 3480;
}
void BM_TrimOneHourAt16kHz(benchmark::State& state) { TrimOneHour(state, false); }
void BM_SoxTrimOneHourAt16kHz(benchmark::State& state) { TrimOneHour(state, true); }
BENCHMARK(BM_TrimOneHourAt16kHz)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxTrimOneHourAt16kHz)->Iterations(5)->Unit(benchmark::kMillisecond);

// Five minutes of speech at 16 kHz, made once from the speech.
std::string FiveMinutesOfSpeech()
{
    static const std::string path = [] {
        const std::string five = Folder() + "/five-minutes.wav";
        const std::string make = "sox " + Speech() + " " + five + " repeat 20 trim 0 300";
        return !Speech().empty() && std::system(make.c_str()) == 0 ? five : std::string();
    }();
    return path;
}

// Sending a memo as Opus at 24 kbit/s: audio seconds encoded per CPU second,
// to set beside the opusenc command's on the same file.
void BM_ExportOpusAudioSecondsPerCpuSecond(benchmark::State& state)
{
    const std::string five = FiveMinutesOfSpeech(), out = Folder() + "/exported.opus";
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        unlink(out.c_str());
        const double before = CpuSeconds();
        const ExportResult result = ExportAsOpus(platform::FromUtf8(five), platform::FromUtf8(out), 24000, L"speech");
        cpu += CpuSeconds() - before;
        if (result.outcome != ExportOutcome::done) {
            state.SkipWithError("the export failed");
            return;
        }
        audio += 300;
    }
    state.counters["audio_s_per_cpu_s"] = audio / cpu;
}
BENCHMARK(BM_ExportOpusAudioSecondsPerCpuSecond)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OpusencCommandAudioSecondsPerCpuSecond(benchmark::State& state)
{
    const std::string five = FiveMinutesOfSpeech(), out = Folder() + "/opusenc.opus";
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        const pid_t child = fork();
        if (child == 0) {
            execlp("opusenc", "opusenc", "--quiet", "--bitrate", "24", "--speech", five.c_str(), out.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("opusenc is not installed");
            return;
        }
        cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
        audio += 300;
    }
    state.counters["audio_s_per_cpu_s"] = audio / cpu;
}
BENCHMARK(BM_OpusencCommandAudioSecondsPerCpuSecond)->Iterations(3)->Unit(benchmark::kMillisecond);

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
