// The calling thread's last error number, the mapping from the host's errno
// values to the handheld's error numbers, and their reasons in words.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

// The system's reason for an error number, as a sentence ("The storage is
// full."), into the buffer. Only FORMAT_MESSAGE_FROM_SYSTEM (inserts are
// never expanded); the characters written without the terminating zero, or
// 0 (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER) with nothing
// written.
DWORD FormatMessageW(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, void* Arguments);

namespace platform {

// The handheld's error number closest to a host errno value.
DWORD Win32ErrorFromErrno(int err);

// A short reason a person can act on ("there is no such folder"), for the
// tools' messages.
const char* ErrorReason(DWORD error);
// The same as a sentence, for a message box's line ("There is no such
// folder.").
std::wstring ErrorSentence(DWORD error);

}  // namespace platform
