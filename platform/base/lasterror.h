// The calling thread's last error number, and the mapping from the host's
// errno values to the handheld's error numbers.
#pragma once

#include "platform/base/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace platform {

// The handheld's error number closest to a host errno value.
DWORD Win32ErrorFromErrno(int err);

}  // namespace platform
