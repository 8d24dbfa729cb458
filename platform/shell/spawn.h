// Starting a host program from the shell layer, never through a command
// shell: each argument reaches the program as it is.
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform {

// Starts args[0] (looked up on PATH when it has no "/") detached, reparented
// to init so nothing waits for it. Its pid, or -1 with *error set. With a
// patience, waits that long for the program to end (a launcher that finds
// nothing to launch ends at once): *endedWith gets its exit code (128 +
// the signal that ended it), or -1 where it still runs.
long Spawn(const std::vector<std::string>& args, DWORD* error, int patienceMs = 0, int* endedWith = nullptr);

}  // namespace platform
