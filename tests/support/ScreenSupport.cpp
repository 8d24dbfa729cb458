#include "tests/support/ScreenSupport.h"

#include "platform/classlib/classlib.h"

namespace parlex_test {

void StartScreen()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    static int argc = 1;
    static char name[] = "parlex-test";
    static char* argv[] = {name, nullptr};
    platform::InitializeApplication(argc, argv);
}

}  // namespace parlex_test
