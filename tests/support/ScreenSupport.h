// For tests of screens: the application and the device screen, made once per
// test process (Qt's offscreen platform, as the tests' environment sets).
#pragma once

namespace parlex_test {

void StartScreen();

}  // namespace parlex_test
