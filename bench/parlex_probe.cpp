// parlex_probe: the recorder's own start-up (the same CParlexApp as parlex)
// that prints "shown" once its main screen has first painted. With
// --stay it keeps running (for its memory to be read), else it ends there.
// With --longest-wait MS it keeps running for MS after the first paint
// with a timer every 10 ms, then prints "longest_wait_ms N": the longest
// its message loop went without running (a tap or key waits that long).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/classlib/classlib.h"
#include "recorder/app/ParlexApp.h"
#include "recorder/resources/Resources.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_last, g_until;
double g_longest = 0;

void Tick(HWND, UINT, UINT_PTR, DWORD)
{
    const Clock::time_point now = Clock::now();
    g_longest = std::max(g_longest, std::chrono::duration<double, std::milli>(now - g_last).count());
    g_last = now;
    if (now >= g_until) {
        std::printf("longest_wait_ms %.0f\n", g_longest);
        std::fflush(stdout);
        PostQuitMessage(0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    const int watchMs = argc > 2 && std::strcmp(argv[1], "--longest-wait") == 0 ? std::atoi(argv[2]) : 0;
    platform::InitializeApplication(argc, argv);
    platform::SetProgramTitle(resources::kProgramTitle);
    resources::RegisterRecorderResources();
    platform::CallAfterFirstScreenPaint([stay, watchMs] {
        std::printf("shown\n");
        std::fflush(stdout);
        if (watchMs > 0) {
            g_last = Clock::now();
            g_until = g_last + std::chrono::milliseconds(watchMs);
            SetTimer(nullptr, 0, 10, &Tick);
        } else if (!stay) {
            PostQuitMessage(0);
        }
    });
    CParlexApp app;
    app.InitInstance(L"");
    return 0;
}
