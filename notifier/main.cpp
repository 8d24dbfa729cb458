// pxnotif: shows an alarm that has fallen due and acts on the user's choice.
#include <iostream>
#include <string>

#include "notifier/Notifier.h"
#include "notifier/NotifierResources.h"
#include "platform/base/text.h"
#include "platform/classlib/classlib.h"
#include "shared/install/ProductInstall.h"

int main(int argc, char** argv)
{
    SetUpDeviceAtStart(std::cerr);
    platform::InitializeWindowlessApplication(argc, argv);
    platform::SetProgramTitle(L"Parlex");
    notifier::RegisterNotifierResources();
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    return notifier::NotifierMain(nullptr, platform::FromUtf8(commandLine));
}
