// deviceshell: the resident part of the device's shell and the command-line
// door into the device.
#include <climits>
#include <iostream>
#include <string>
#include <vector>
#include <algorithm>
#include <unistd.h>

#include "platform/classlib/application.h"
#include "platform/deviceshell/install.h"
#include "platform/deviceshell/messages.h"
#include "platform/deviceshell/resident.h"
#include "platform/deviceshell/scheduler.h"

namespace {

// Printed on standard output for a request for help and on standard error for a command line that
// main cannot place.
const char* const kUsage =
    "usage: deviceshell install                      create or repair the device in $PARLEX_HOME\n"
    "       deviceshell send NAME [WPARAM] [LPARAM]  broadcast a registered message to every program\n"
    "       deviceshell send --today-refresh         ask the Today screen to reload its items\n"
    "       deviceshell watch NAME...                print each broadcast of those messages\n"
    "       deviceshell run                          the resident shell: starts scheduled programs at their time,\n"
    "                                                hosts the Today items (the side button)\n"
    "       deviceshell press-button                 press the side button\n"
    "       deviceshell schedule 'YYYY-MM-DD HH:MM:SS' PROGRAM [ARGUMENT]\n"
    "                                                start PROGRAM (a device or host path) then\n"
    "       deviceshell schedule --list              the triggers still to come\n";

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // With no command, argc is 1 and both ends of the range are argv + 1, so rest is empty; "send
    // NAME 5" gives {"NAME", "5"}.
    const std::vector<std::string> rest(argv + std::min(argc, 2), argv + argc);
    // The argument count is part of the test: "install" with anything after it falls through to
    // the usage text and exit code 2.
    if (command == "install" && argc == 2)
        return platform::InstallDevice(platform::DeviceInstallManifest(), platform::RunningInstallation(), std::cout, std::cerr)
                   ? 0
                   : 1;
    if (command == "send")
        return platform::SendCommand(rest);
    if (command == "watch")
        return platform::WatchCommand(rest);
    if (command == "run") {
        // Signals are held before the repair begins and stay so until RunCommand calls
        // EndOnTerminationSignals, once it has an event loop. The repair's result does not decide
        // whether the shell runs: RunCommand makes its own checks of the device folder and the
        // lock.
        platform::HoldTerminationSignals();
        // The device this shell serves is installed, or repaired, first.
        platform::EnsureDeviceInstalled(platform::DeviceInstallManifest(), platform::RunningInstallation(), std::cerr);
        return platform::RunCommand(rest, argc, argv);
    }
    if (command == "press-button")
        return platform::PressButtonCommand(rest);
    if (command == "schedule")
        return platform::ScheduleCommand(rest);
    if (command == "help" || command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    // Reached by a missing or unknown command; 2 marks wrong usage, as in RunCommand, where 1
    // means a failure.
    std::cerr << kUsage;
    return 2;
}
