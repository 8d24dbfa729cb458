#include "platform/base/device.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string UserHomePath()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// The device's folder below the user's data folder, named as the device's
// variables (PARLEX_HOME, ...) are, which users and their scripts know.
constexpr const char* kDeviceFolderName = "/parlex";

std::string DeviceHomePath()
{
    std::string home;
    if (const char* env = std::getenv("PARLEX_HOME"); env && *env) {
        home = env;
    } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        home = std::string(data) + kDeviceFolderName;
    } else {
        const std::string user = UserHomePath();
        if (user.empty())
            return {};
        home = user + "/.local/share" + kDeviceFolderName;
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

bool EnsureDeviceHome(const std::string& home)
{
    struct stat st;
    if (stat(home.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Folders made on the way (~/.local, ~/.local/share) are private too,
    // as the XDG rules have a missing base folder made.
    for (std::size_t slash = home.find('/', 1); slash != std::string::npos;
         slash = home.find('/', slash + 1)) {
        const std::string parent = home.substr(0, slash);
        if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (mkdir(home.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
