// deviceshell: the resident part of the device's shell and the command-line
// door into the device.
#include <climits>
#include <iostream>
#include <string>
#include <unistd.h>

#include "platform/deviceshell/install.h"

namespace {

const char* const kUsage =
    "usage: deviceshell install    create or repair the device in $PARLEX_HOME\n";

std::string ProgramsFolder()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    const std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "install" && argc == 2)
        return platform::InstallDevice(ProgramsFolder(), std::cout, std::cerr) ? 0 : 1;
    if (command == "help" || command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    std::cerr << kUsage;
    return 2;
}
