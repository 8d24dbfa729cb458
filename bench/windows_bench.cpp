// One broadcast to another program and back (SendMessageW to
// HWND_BROADCAST waits for the other program's answer), beside a bare
// QtDBus signal round trip between two processes on the same bus.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bench/bench_support.h"
#include "platform/windows/windows.h"

namespace {

using bench::Beside;

// Starts a program beside this one, its output unheard.
pid_t Start(const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // Done in the child alone, before it becomes the other program, so this program's own
        // output stays visible. On failure _exit leaves without running the exit handlers copied
        // from the parent.
        if (!freopen("/dev/null", "w", stdout))
            _exit(127);
        bench::Become(argv);
    }
    return pid;
}

void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    // Collects the ended child, which would otherwise stay behind as a zombie.
    waitpid(pid, nullptr, 0);
}

bool WaitForName(const QString& name)
{
    // Tries 500 times, 10 ms apart, so it gives up after about 5 seconds.
    for (int i = 0; i < 500; ++i) {
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(name))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void BM_BroadcastRoundTrip(benchmark::State& state)
{
    platform::EnsureEventLoop();
    const pid_t watcher = Start({Beside("deviceshell"), "watch", "ParlexBench"});
    // The name holds the child's process id, so this waits for the very watcher just started. A
    // broadcast sent earlier could miss it.
    if (!WaitForName(QStringLiteral(PX_DEVICE_BUS_NAME ".Windows.P%1").arg(watcher))) {
        state.SkipWithError("the watching program did not start");
        Stop(watcher);
        return;
    }
    // The same string gives the same message number in every program that registers it.
    const UINT message = RegisterWindowMessageW(L"ParlexBench");
    for (auto _ : state)
        SendMessageW(HWND_BROADCAST, message, 1, 2);
    Stop(watcher);
}
BENCHMARK(BM_BroadcastRoundTrip)->Unit(benchmark::kMicrosecond);

// Ends the benchmark's wait when the answer arrives; it keeps no count and ignores the number
// sent.
class PongCounter : public QObject {
    Q_OBJECT
public:
    QEventLoop* loop = nullptr;
public slots:
    void pong(qlonglong)
    {
        if (loop)
            loop->quit();
    }
};

void BM_BareSignalRoundTrip(benchmark::State& state)
{
    platform::EnsureEventLoop();
    const pid_t echo = Start({Beside("bus_echo")});
    if (!WaitForName(QStringLiteral("org.handheld.BenchEcho"))) {
        state.SkipWithError("the echo program did not start");
        Stop(echo);
        return;
    }
    PongCounter counter;
    // The empty service name accepts the signal from any sender. The slot's qlonglong must match
    // the signal's argument, or the connection does not deliver it.
    QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/handheld/Bench"),
                                          QStringLiteral("org.handheld.Bench"), QStringLiteral("Pong"), &counter,
                                          SLOT(pong(qlonglong)));
    QEventLoop loop;
    counter.loop = &loop;
    qlonglong n = 0;
    for (auto _ : state) {
        QDBusMessage ping = QDBusMessage::createSignal(QStringLiteral("/org/handheld/Bench"),
                                                       QStringLiteral("org.handheld.Bench"), QStringLiteral("Ping"));
        ping << ++n;
        QDBusConnection::sessionBus().send(ping);
        // The slot runs from this thread's event loop, so a quick answer waits until exec() starts
        // and its quit() is not lost. If no answer came, this would wait forever.
        loop.exec();
    }
    Stop(echo);
}
BENCHMARK(BM_BareSignalRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

// Runs under a session bus of its own when there is none.
int main(int argc, char** argv)
{
    // Must come before anything uses the session bus, since Qt keeps the connection it first
    // makes.
    if (!bench::RunUnderOwnSessionBus(argc, argv))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "windows_bench.moc"
