// For tests of screens: the application and the device screen, made once per
// test process (Qt's offscreen platform, as the tests' environment sets).
#pragma once

#include <chrono>
#include <functional>

namespace parlex_test {

void StartScreen();

// Runs the program's events until done() holds, at most limit; whether it
// came to hold.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs the program's events for a span: only for checking that something
// does not happen meanwhile, where there is no state to wait for.
void PumpFor(std::chrono::milliseconds span);

}  // namespace parlex_test
