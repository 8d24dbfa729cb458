/*
 * Implements a file object over a POSIX descriptor, with failures reported as Win32 error codes
 * and CFileException causes. Open turns the given name into a host path, checks what it opened and
 * only then fills in the members; a negative m_fd means closed. Reads, writes and seeks keep
 * m_position in step with the descriptor's offset. A file opened unnamed is written under a side
 * path in m_hostPath while m_publishAs holds its final name, and it must go through Publish before
 * Close or Abort, which otherwise delete it.
 */
#include "platform/files/cfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/files.h"
#include "platform/files/namespace_internal.h"

namespace {

// The root keeps its slash and a bare name means the working folder: "/a/b" gives "/a", "/a" gives
// "/" and "a" gives ".".
std::string FolderOf(const std::string& host)
{
    const std::size_t slash = host.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
}

}  // namespace

CFileException::CFileException(int cause, LONG lOsError, LPCWSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName ? lpszFileName : L"")
{
}

BOOL CFileException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (!lpszError || nMaxError == 0)
        return FALSE;
    const std::wstring name = m_strFileName.empty() ? L"an unnamed file" : m_strFileName;
    std::wstring text;
    switch (m_cause) {
    case none: text = L"No error occurred."; break;
    case fileNotFound: text = name + L" was not found."; break;
    case badPath: text = L"All or part of the path " + name + L" is not valid."; break;
    case tooManyOpenFiles: text = L"Too many files are open to open " + name + L"."; break;
    case accessDenied: text = L"Access to " + name + L" was denied."; break;
    case invalidFile: text = L"An incorrect file handle was used for " + name + L"."; break;
    case removeCurrentDir: text = L"The current folder cannot be removed."; break;
    case directoryFull: text = L"There is no room for another entry in the folder of " + name + L"."; break;
    case badSeek: text = L"The position in " + name + L" could not be set."; break;
    case hardIO: text = L"A hardware error occurred while accessing " + name + L"."; break;
    case sharingViolation: text = name + L" is in use by another program."; break;
    case lockViolation: text = L"A locked part of " + name + L" could not be accessed."; break;
    case diskFull: text = L"The storage is full while writing " + name + L"."; break;
    case endOfFile: text = L"An attempt was made to access " + name + L" past its end."; break;
    default: text = L"An unexpected error occurred while accessing " + name + L"."; break;
    }
    // One place is kept for the terminator, so a longer text is cut: nMaxError 10 copies at most 9
    // characters, and 1 yields an empty string and still TRUE.
    const std::size_t n = std::min<std::size_t>(text.size(), nMaxError - 1);
    std::wmemcpy(lpszError, text.data(), n);
    lpszError[n] = L'\0';
    return TRUE;
}

// Many codes share one cause, so the exact reason survives only in m_lOsError. An existing file
// met by a create-new open, for example, becomes accessDenied here.
int CFileException::OsErrorToException(LONG lOsError)
{
    switch (static_cast<DWORD>(lOsError)) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:
    case ERROR_WRITE_PROTECT:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_NOT_READY: return hardIO;
    default: return genericException;
    }
}

// Exceptions are thrown as pointers to heap objects, so a handler must catch CFileException* and
// takes over freeing it.
void CFileException::ThrowOsError(LONG lOsError, LPCWSTR lpszFileName)
{
    throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

CFile::~CFile() { Abort(); }

// Reports failure by return value, through pError if given and through the last error, rather than
// by throwing CFileException. Whatever was open before is dropped first, even if the new open then
// fails.
BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    Abort();
    auto fail = [&](DWORD error) {
        if (pError) {
            pError->m_cause = CFileException::OsErrorToException(static_cast<LONG>(error));
            pError->m_lOsError = static_cast<LONG>(error);
            pError->m_strFileName = lpszFileName ? lpszFileName : L"";
        }
        SetLastError(error);
        return FALSE;
    };
    if (!lpszFileName)
        return fail(ERROR_INVALID_PARAMETER);

    int flags = O_CLOEXEC;
    switch (nOpenFlags & 3) {
    case modeWrite: flags |= O_WRONLY; break;
    case modeReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    const bool create = nOpenFlags & modeCreate;
    // modeCreateNew counts only together with modeCreate. Plain modeCreate empties an existing
    // file unless modeNoTruncate is set; create-new needs no truncation, as the file must not
    // exist yet.
    const bool createNew = create && (nOpenFlags & modeCreateNew);
    if (create && !createNew && !(nOpenFlags & modeNoTruncate))
        flags |= O_TRUNC;
    // O_NONBLOCK keeps a stray FIFO from hanging the caller; regular files
    // ignore it.
    flags |= O_NONBLOCK;

    // The name as written is tried first, which is all an existing file
    // needs; only a miss looks further (other case, a new file).
    platform::files_internal::MappedPath mapped;
    if (const DWORD error = platform::files_internal::MapPath(lpszFileName, mapped); error != ERROR_SUCCESS)
        return fail(error);
    std::string host = mapped.Literal();
    // Needs modeCreate and modeCreateNew as well; without them modeCreateUnnamed has no effect and
    // the open goes on as usual.
    if (createNew && (nOpenFlags & modeCreateUnnamed)) {
        const DWORD error = OpenUnnamed(lpszFileName);
        return error == ERROR_SUCCESS ? TRUE : fail(error);
    }
    // This first try never passes O_CREAT, so a miss shows up as ENOENT and leads to the lookup
    // below. Create-new skips it, because success here would mean the name is already taken.
    int fd = createNew ? -1 : open(host.c_str(), flags);
    if (createNew || (fd < 0 && errno == ENOENT)) {
        DWORD error = ERROR_SUCCESS;
        host = platform::HostPath(lpszFileName, create ? platform::PathUse::Create : platform::PathUse::Existing, &error);
        if (host.empty())
            return fail(error);
        // O_EXCL makes the test for an existing file and its creation one step, so of two programs
        // creating the same name only one succeeds.
        fd = open(host.c_str(), flags | (create ? O_CREAT : 0) | (createNew ? O_EXCL : 0), 0666);
    }
    if (fd < 0) {
        if (errno == EISDIR)
            return fail(ERROR_DIRECTORY);
        if (errno == ENOENT && create)
            return fail(ERROR_PATH_NOT_FOUND);  // the file would have been made: its folder is missing
        return fail(errno == EEXIST ? ERROR_FILE_EXISTS : platform::Win32ErrorFromErrno(errno));
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(S_ISDIR(st.st_mode) ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
    }
    // An advisory lock, so that only programs that ask for it are kept out.
    if ((nOpenFlags & 0x70) == shareExclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        close(fd);
        return fail(err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : platform::Win32ErrorFromErrno(err));
    }
    // The members are set only after every check has passed, so a failed open leaves the object
    // closed.
    m_fd = fd;
    m_position.store(0, std::memory_order_relaxed);
    m_path = lpszFileName;
    m_hostPath = std::move(host);
    return TRUE;
}

// Returns a Win32 code and leaves reporting to Open. On success the object writes to the side
// file, and the wanted name stays unused until Publish.
DWORD CFile::OpenUnnamed(LPCWSTR lpszFileName)
{
    DWORD error = ERROR_SUCCESS;
    const std::string host = platform::HostPath(lpszFileName, platform::PathUse::Create, &error);
    if (host.empty())
        return error;
    struct stat st;
    // lstat does not follow links, so even a dangling symbolic link counts as a taken name. A file
    // that appears after this check is dealt with by Publish.
    if (lstat(host.c_str(), &st) == 0)
        return ERROR_FILE_EXISTS;
    // Found out now, not when the whole file is written and takes its name.
    if (host.size() - host.rfind('/') - 1 > NAME_MAX)
        return ERROR_FILENAME_EXCED_RANGE;
    std::string side;
    // The side file is made in the target's own folder, since a rename cannot cross file systems.
    platform::UniqueFd fd = platform::files_internal::MakeCopyInTheMaking(FolderOf(host), &side);
    if (!fd)
        return errno == ENOENT ? ERROR_PATH_NOT_FOUND : platform::Win32ErrorFromErrno(errno);
    m_fd = fd.release();
    m_position.store(0, std::memory_order_relaxed);
    m_path = lpszFileName;
    m_hostPath = std::move(side);
    m_publishAs = host;
    return ERROR_SUCCESS;
}

// Gives an unnamed file its final name and does nothing for one that already has it. After a
// failed rename m_publishAs is kept, so the call can be repeated, while closing still discards the
// file.
BOOL CFile::Publish()
{
    if (m_fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (m_publishAs.empty())
        return TRUE;
    if (const int err = platform::files_internal::RenameNoReplace(m_hostPath, m_publishAs); err != 0) {
        SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : platform::Win32ErrorFromErrno(err));
        return FALSE;
    }
    platform::files_internal::SyncFolder(FolderOf(m_publishAs));
    // From here on the object is an ordinary named file: with m_publishAs empty, Close and Abort
    // no longer delete it.
    m_hostPath = std::move(m_publishAs);
    m_publishAs.clear();
    return TRUE;
}

// Must run while m_fd is still open, because a closed object is taken to have no side file to
// delete.
void CFile::RemoveIfUnnamed()
{
    if (m_fd >= 0 && !m_publishAs.empty())
        unlink(m_hostPath.c_str());
    m_publishAs.clear();
}

// Compares device and inode, which together identify a file, so a file renamed away or replaced by
// another of the same name gives false. A closed object gives false too.
bool CFile::IsStillAtItsPath() const
{
    struct stat open{}, there{};
    return m_fd >= 0 && fstat(m_fd, &open) == 0 && stat(m_hostPath.c_str(), &there) == 0 &&
           open.st_dev == there.st_dev && open.st_ino == there.st_ino;
}

// A negative cause means that it is derived from err; callers pass one where the operation says
// more than the error code, as Read does with hardIO.
void CFile::ThrowErrno(int err, int cause) const
{
    const auto error = static_cast<LONG>(platform::Win32ErrorFromErrno(err));
    throw new CFileException(cause >= 0 ? cause : CFileException::OsErrorToException(error), error, m_path.c_str());
}

// Returns fewer than nCount bytes only at the end of the file, and 0 when already there. If a
// later pass fails, the exception hides the bytes already read, but m_position includes them.
UINT CFile::Read(void* lpBuf, UINT nCount)
{
    if (m_fd < 0)
        throw new CFileException(CFileException::invalidFile, static_cast<LONG>(ERROR_INVALID_HANDLE), m_path.c_str());
    UINT total = 0;
    auto* out = static_cast<char*>(lpBuf);
    while (total < nCount) {
        const ssize_t n = read(m_fd, out + total, nCount - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(errno, CFileException::hardIO);
        total += static_cast<UINT>(n);
        m_position.fetch_add(static_cast<ULONGLONG>(n), std::memory_order_relaxed);
        // A regular file reads short only at its end.
        if (n == 0 || static_cast<UINT>(n) < nCount - (total - static_cast<UINT>(n)))
            break;
    }
    return total;
}

// Writes everything or throws. Bytes written before a failure stay in the file and are counted in
// m_position.
void CFile::Write(const void* lpBuf, UINT nCount)
{
    if (m_fd < 0)
        throw new CFileException(CFileException::invalidFile, static_cast<LONG>(ERROR_INVALID_HANDLE), m_path.c_str());
    UINT total = 0;
    const auto* in = static_cast<const char*>(lpBuf);
    while (total < nCount) {
        const ssize_t n = write(m_fd, in + total, nCount - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(errno);
        // Treated as a full disk, since a write that makes no progress would otherwise repeat
        // forever.
        if (n == 0)
            ThrowErrno(ENOSPC);
        total += static_cast<UINT>(n);
        m_position.fetch_add(static_cast<ULONGLONG>(n), std::memory_order_relaxed);
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    if (m_fd < 0)
        throw new CFileException(CFileException::invalidFile, static_cast<LONG>(ERROR_INVALID_HANDLE), m_path.c_str());
    const int whence = nFrom == end ? SEEK_END : nFrom == current ? SEEK_CUR : SEEK_SET;
    // A seek to the present position needs no system call. The sign is tested before the cast, as
    // -1 would otherwise turn into a huge unsigned offset. This relies on m_position matching the
    // descriptor's real offset.
    if ((whence == SEEK_SET && lOff >= 0 && static_cast<ULONGLONG>(lOff) == m_position.load(std::memory_order_relaxed)) ||
        (whence == SEEK_CUR && lOff == 0))
        return m_position.load(std::memory_order_relaxed);
    const off_t pos = lseek(m_fd, static_cast<off_t>(lOff), whence);
    if (pos < 0)
        throw new CFileException(CFileException::badSeek, static_cast<LONG>(ERROR_NEGATIVE_SEEK), m_path.c_str());
    m_position.store(static_cast<ULONGLONG>(pos), std::memory_order_relaxed);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const
{
    if (m_fd < 0)
        ThrowErrno(EBADF, CFileException::badSeek);
    return m_position.load(std::memory_order_relaxed);
}

// Asks the system each time, so growth or truncation through other handles shows up.
ULONGLONG CFile::GetLength() const
{
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        ThrowErrno(m_fd >= 0 ? errno : EBADF);
    return static_cast<ULONGLONG>(st.st_size);
}

// The position does not move, so after shrinking it may lie past the end. Growth reads back as
// zeros.
void CFile::SetLength(ULONGLONG dwNewLen)
{
    if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(dwNewLen)) != 0)
        ThrowErrno(m_fd >= 0 ? errno : EBADF);
}

// Waits until the data has been handed to the storage device; Write alone may leave it in the
// system's cache.
void CFile::Flush()
{
    if (m_fd < 0 || fdatasync(m_fd) != 0)
        ThrowErrno(m_fd >= 0 ? errno : EBADF);
}

void CFile::Close()
{
    if (m_fd < 0)
        return;
    RemoveIfUnnamed();
    const int fd = m_fd;
    // Cleared before close, so that if the error below is thrown the object already counts as
    // closed and the destructor does not close the same number again.
    m_fd = -1;
    if (close(fd) != 0 && errno != EINTR)
        ThrowErrno(errno);
}

// Like Close, but ignores a failing close, which lets the destructor and Open call it without an
// exception.
void CFile::Abort()
{
    RemoveIfUnnamed();
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

// Turns the last error left by DeleteFileW into an exception, and works on the name alone without
// needing an open object.
void CFile::Remove(LPCWSTR lpszFileName)
{
    if (!DeleteFileW(lpszFileName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), lpszFileName);
}
