/*
 * Reads the running executable's path, lets InstallationAt tell the two layouts apart by looking
 * on disk, and keeps the result for the life of the process.
 */
#include "platform/base/installation.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramFolder()
{
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned count.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    const std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// A folder given relative to another, as one path without its "..":
// /usr/bin and ../lib give /usr/lib.
std::string Resolved(const std::string& folder, const char* relative)
{
    // Works on the text alone: the folders need not exist and symbolic links are not followed.
    return (std::filesystem::path(folder) / relative).lexically_normal().string();
}

}  // namespace

Installation InstallationAt(const std::string& programs)
{
    Installation here;
    here.programs = programs;
    // A resources folder beside the programs decides the layout; without one, both paths are
    // derived, unchecked.
    if (IsFolder(programs + "/resources")) {
        here.built = true;
        here.libraries = programs;
        here.resources = programs + "/resources";
    } else {
        here.libraries = Resolved(programs, PX_INSTALL_LIBRARIES_FROM_PROGRAMS);
        here.resources = Resolved(programs, PX_INSTALL_RESOURCES_FROM_PROGRAMS);
    }
    return here;
}

const Installation& RunningInstallation()
{
    // Set up at the first call, so a later change to PARLEX_RESOURCES has no effect.
    static const Installation running = [] {
        Installation here = InstallationAt(ProgramFolder());
        if (const char* folder = std::getenv("PARLEX_RESOURCES"); folder && *folder)
            here.resources = folder;
        return here;
    }();
    return running;
}

}  // namespace platform
