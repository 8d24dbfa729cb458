// parlex_probe: the recorder's own start-up (the same CParlexApp as parlex)
// that prints "shown" once its main screen has first painted. With
// --stay it keeps running (for its memory to be read), else it ends there.
#include <cstdio>
#include <cstring>

#include "platform/classlib/classlib.h"
#include "recorder/app/ParlexApp.h"
#include "recorder/resources/Resources.h"

int main(int argc, char** argv)
{
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    platform::InitializeApplication(argc, argv);
    platform::SetProgramTitle(resources::kProgramTitle);
    resources::RegisterRecorderResources();
    platform::CallAfterFirstScreenPaint([stay] {
        std::printf("shown\n");
        std::fflush(stdout);
        if (!stay)
            PostQuitMessage(0);
    });
    CParlexApp app;
    app.InitInstance(L"");
    return 0;
}
