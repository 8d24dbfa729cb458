/*
 * Carries failures from the host's errno values to words a user can read. Win32ErrorFromErrno
 * picks an error number, ErrorReason gives its phrase, ErrorSentence makes that phrase a sentence,
 * and FormatMessageW copies the sentence into a caller's buffer. The last error is separate state
 * that callers set themselves; the mapping does not touch it.
 */
#include "platform/base/lasterror.h"

#include <cerrno>
#include <cwctype>

namespace {
// One value per thread, so a failure on one thread cannot overwrite the number another is about to
// read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

namespace platform {

DWORD Win32ErrorFromErrno(int err)
{
    // Several errno values share one number, so the mapping cannot be reversed: a full disk, an
    // exhausted quota and a file over the size limit all become ERROR_DISK_FULL.
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_BUSY;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENODEV:
    case ENXIO: return ERROR_NOT_READY;
    case ELOOP: return ERROR_BAD_PATHNAME;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EFBIG: return ERROR_DISK_FULL;
    default: return ERROR_WRITE_FAULT;  // EIO and the rest: the device failed
    }
}

const char* ErrorReason(DWORD error)
{
    // Phrases start in lower case and have no full stop, so they fit inside a longer message;
    // ErrorSentence adds both. Keep them in ASCII, since it widens them byte by byte.
    switch (error) {
    case ERROR_SUCCESS: return "no error";
    case ERROR_FILE_NOT_FOUND: return "there is no such file";
    case ERROR_PATH_NOT_FOUND: return "there is no such folder";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_WRITE_PROTECT: return "the storage is read-only";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "a file of that name already exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the storage is full";
    case ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
    case ERROR_DIRECTORY: return "it is a folder";
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME: return "the name is not valid";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many files are open";
    case ERROR_NOT_READY: return "the storage is not there";
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT: return "the storage failed (input/output error)";
    case ERROR_NO_ASSOCIATION: return "no program is set up for it";
    default: return "the system refused it";
    }
}

std::wstring ErrorSentence(DWORD error)
{
    std::wstring sentence;
    for (const char* c = ErrorReason(error); *c; ++c)
        sentence += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    // Indexing the first character relies on ErrorReason never returning an empty phrase, its
    // default included.
    sentence[0] = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(sentence[0])));
    return sentence + L".";
}

}  // namespace platform

DWORD FormatMessageW(DWORD dwFlags, const void* /*lpSource*/, DWORD dwMessageId, DWORD /*dwLanguageId*/,
                     LPWSTR lpBuffer, DWORD nSize, void* /*Arguments*/)
{
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring sentence = platform::ErrorSentence(dwMessageId);
    // The terminating zero needs room too: "The storage is full." has 20 characters, so a size of
    // 20 is refused and 21 is enough.
    if (sentence.size() >= nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    sentence.copy(lpBuffer, sentence.size());
    // copy adds no zero of its own.
    lpBuffer[sentence.size()] = L'\0';
    return static_cast<DWORD>(sentence.size());
}
