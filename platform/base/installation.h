// Where the running program's installation keeps its parts, found from the
// program's own path. A build tree keeps everything side by side in its bin
// folder (the resources in bin/resources); an installed one keeps the
// programs in bin, the Today item library in the package's own library
// folder and the resources in the package's data folder, at the places the
// build was configured with, relative to bin.
#pragma once

#include <string>

namespace platform {

struct Installation {
    std::string programs;   // the programs, deviceshell among them
    std::string libraries;  // the Today items
    std::string resources;  // the skin's bitmaps and icons
    bool built = false;     // a build tree rather than an install
};

// The running program's installation; PARLEX_RESOURCES, when set, names
// the resources instead.
const Installation& RunningInstallation();

// The installation whose programs are in that folder.
Installation InstallationAt(const std::string& programs);

}  // namespace platform
