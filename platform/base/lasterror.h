// The calling thread's last error number, the mapping from the host's errno
// values to the handheld's error numbers, and their reasons in words.
#pragma once

#include "platform/base/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace platform {

// The handheld's error number closest to a host errno value.
DWORD Win32ErrorFromErrno(int err);

// A short reason a person can act on ("there is no such folder"), for the
// tools' messages.
const char* ErrorReason(DWORD error);

}  // namespace platform
