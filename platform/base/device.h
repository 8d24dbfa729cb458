// Where this user's device lives on the host: PARLEX_HOME (default
// $XDG_DATA_HOME/parlex, else ~/.local/share/parlex). It holds the registry
// database and the device's own folder tree. The folder is created on first
// use with mode 0700, since it holds the user's settings and alarms.
#pragma once

#include <string>

namespace platform {

// The host path of PARLEX_HOME, without a trailing slash. Read from the
// environment on every call; empty when no home can be determined.
std::string DeviceHomePath();

// Creates PARLEX_HOME (with its parents) when it is missing. Returns false
// when it does not exist and cannot be created.
bool EnsureDeviceHome(const std::string& home);

// The user's home folder ($HOME, else the password database).
std::string UserHomePath();

}  // namespace platform
