// parlex: the voice-memo recorder.
#include <iostream>
#include <string>

#include "platform/base/text.h"
#include "platform/base/installation.h"
#include "platform/classlib/classlib.h"
#include "platform/deviceshell/install.h"
#include "platform/windows/windows.h"
#include "recorder/app/ParlexApp.h"
#include "recorder/resources/Resources.h"
#include "shared/install/ProductInstall.h"

int main(int argc, char** argv)
{
    platform::HoldTerminationSignals();
    platform::InitializeApplication(argc, argv);
    platform::SetProgramTitle(resources::kProgramTitle);
    SetUpDeviceAtStart(std::cerr);
    // A second start brings the first forward and ends, its command line
    // unread.
    if (!platform::ClaimSingleInstance())
        return 0;
    // Alarms ring and the side button works without a command typed.
    platform::StartResidentShell(platform::RunningInstallation());
    platform::EndOnTerminationSignals();
    resources::RegisterRecorderResources();
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    CParlexApp app;
    app.InitInstance(platform::FromUtf8(commandLine));
    return 0;
}
