// What recording and playing cost through a sound server, as on a desktop:
// a private PulseAudio (two null sinks at 16 kHz), reached through ALSA's
// pulse device. pxwave records and plays 10 s of audio through it, beside
// arecord and aplay on the same server and pxwave on the simulated device;
// each figure is the median of three runs: the CPU time (user + system),
// and the wake-ups a second (the times its threads went to sleep and were
// woken: voluntary context switches, over the run's wall time).
//
// The goals: pxwave through the server costs at most its cost on the
// simulated device plus twice what arecord / aplay cost; it wakes at most
// 60 times a second on the simulated device, and at most twice as often as
// arecord / aplay through the server.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr int kRuns = 3;

struct Cost {
    double cpu = -1;  // seconds; -1 when the run failed
    double wakeups = 0;  // a second
};

// Runs a program to its end.
Cost CostOf(const std::vector<std::string>& argv)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout))
            _exit(127);
        bench::Become(argv);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
            static_cast<double>(usage.ru_nvcsw) / wall};
}

// The median of kRuns runs of each figure; before each, prepare() (a file
// to record anew).
template <typename Prepare>
Cost Median(const std::vector<std::string>& argv, Prepare prepare)
{
    std::vector<double> cpu, wakeups;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        const Cost cost = CostOf(argv);
        if (cost.cpu < 0)
            return {};
        cpu.push_back(cost.cpu);
        wakeups.push_back(cost.wakeups);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wakeups.begin(), wakeups.end());
    return {cpu[cpu.size() / 2], wakeups[wakeups.size() / 2]};
}

bool ServerAnswers()
{
    return std::system("pactl info >/dev/null 2>&1") == 0;
}

}  // namespace

int main()
{
    bench::TemporaryDevice device;
    if (!device.Made())
        return 1;
    const std::string root = device.Root();
    const std::string runtime = root + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
    setenv("PULSE_SOURCE", "room.monitor", 1);
    setenv("PULSE_SINK", "speaker", 1);

    const std::string sink = " rate=16000 channels=1 format=s16le";
    int out = -1;
    const pid_t server = bench::Start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                       "--load=module-native-protocol-unix",
                                       "--load=module-null-sink sink_name=room" + sink,
                                       "--load=module-null-sink sink_name=speaker" + sink},
                                      out);
    bool up = false;
    for (int i = 0; i < 100 && !(up = ServerAnswers()); ++i)
        usleep(100000);
    if (!up) {
        std::fprintf(stderr, "pulse_bench: the private PulseAudio did not start (Debian: pulseaudio, pulseaudio-utils, "
                             "libasound2-plugins)\n");
        kill(server, SIGTERM);
        return 1;
    }

    const std::string pxwave = bench::Beside("pxwave");
    const std::string memo = root + "/memo.wav", tone = root + "/tone.wav";
    if (std::system(("sox -n -r 16000 -c 1 -b 16 " + tone + " synth 10 sine 440 vol 0.3").c_str()) != 0) {
        kill(server, SIGTERM);
        return 1;
    }
    const auto fresh = [&] { unlink(memo.c_str()); };
    const auto nothing = [] {};
    const std::vector<std::string> record{pxwave, "record", memo, "--rate", "16000", "--seconds", "10"};
    const std::vector<std::string> play{pxwave, "play", tone};

    setenv("PARLEX_AUDIO", "sim", 1);
    const Cost simRecord = Median(record, fresh), simPlay = Median(play, nothing);
    setenv("PARLEX_AUDIO", "alsa", 1);
    setenv("PARLEX_ALSA_DEVICE", "pulse", 1);
    const Cost pulseRecord = Median(record, fresh), pulsePlay = Median(play, nothing);
    const Cost arecord =
        Median({"arecord", "-q", "-D", "pulse", "-f", "S16_LE", "-r", "16000", "-c", "1", "-d", "10", memo}, fresh);
    const Cost aplay = Median({"aplay", "-q", "-D", "pulse", tone}, nothing);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    if (std::min({simRecord.cpu, simPlay.cpu, pulseRecord.cpu, pulsePlay.cpu, arecord.cpu, aplay.cpu}) < 0) {
        std::fprintf(stderr, "pulse_bench: a run failed\n");
        return 1;
    }

    std::printf("CPU seconds for 10 s of 16 kHz audio (median of %d runs)\n", kRuns);
    std::printf("%-10s %14s %14s %14s %10s %8s\n", "", "pxwave pulse", "pxwave sim", "arecord/aplay", "goal", "");
    const auto row = [](const char* what, double pulse, double sim, double own) {
        const double goal = sim + 2 * own;
        std::printf("%-10s %14.3f %14.3f %14.3f %10.3f %8s   pulse/(sim+2 own) = %.2f\n", what, pulse, sim, own, goal,
                    pulse <= goal ? "met" : "NOT MET", pulse / goal);
    };
    row("record", pulseRecord.cpu, simRecord.cpu, arecord.cpu);
    row("play", pulsePlay.cpu, simPlay.cpu, aplay.cpu);

    std::printf("\nWake-ups a second (median of %d runs)\n", kRuns);
    std::printf("%-10s %14s %14s %14s   %s\n", "", "pxwave pulse", "pxwave sim", "arecord/aplay", "goals: sim <= 60, pulse <= 2x own");
    const auto wakes = [](const char* what, double pulse, double sim, double own) {
        const bool met = sim <= 60 && pulse <= 2 * own;
        std::printf("%-10s %14.0f %14.0f %14.0f   %s   pulse/own = %.2f\n", what, pulse, sim, own, met ? "met" : "NOT MET",
                    pulse / own);
    };
    wakes("record", pulseRecord.wakeups, simRecord.wakeups, arecord.wakeups);
    wakes("play", pulsePlay.wakeups, simPlay.wakeups, aplay.wakeups);
    return 0;
}
