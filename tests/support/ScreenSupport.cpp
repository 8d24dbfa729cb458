/*
 * Starts the Qt application once per process and runs its event loop in short turns, so a test can
 * wait on the same thread that handles the events. StartScreen() must come before either pump.
 */
#include "tests/support/ScreenSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include "platform/classlib/classlib.h"

namespace parlex_test {

void StartScreen()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // QApplication keeps references to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "parlex-test";
    static char* argv[] = {name, nullptr};
    platform::InitializeApplication(argc, argv);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limit.count()) {
        if (done())
            return true;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Catches a state reached by the last turn of events.
    return done();
}

void PumpFor(std::chrono::milliseconds span)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace parlex_test
