// Folder and file changes, and free space.

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/base/uniquefd.h"
#include "platform/files/files.h"
#include "platform/files/namespace_internal.h"

using namespace platform;
using namespace platform::files_internal;

namespace {

// Makes, removes and moves files and folders and measures free space by turning each path into a
// host path and making the matching host call. Names that must exist go through ExistingHost and
// new names through ResolveTarget; both return an error number, which the public calls hand to
// Fail to set the last error and return FALSE. A move first tries a plain rename and copies only
// when the host reports two different file systems.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// A mount point itself ("\", "\My Documents", a card root) is never removed
// or moved.
bool IsMountRoot(LPCWSTR path, const MappedPath& mapped) { return path[0] == L'\\' && mapped.names.empty(); }

// Where a new name goes: its parent resolved without regard to case, and
// whether the name is already taken there (in any case).
struct Target {
    std::string host;
    bool taken = false;
};

// Needs at least one name in mapped: with none, size() - 1 would wrap around. Callers deal with an
// empty list first. A taken name is still a success here; the caller decides what it means.
DWORD ResolveTarget(const MappedPath& mapped, Target& target)
{
    std::string parent;
    struct stat st;
    if (!ResolveNoCase(mapped, mapped.names.size() - 1, parent) || stat(parent.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    const std::string& name = mapped.names.back();
    std::string found;
    target.host = parent + '/' + name;
    // lstat makes a dangling link count as taken. The exact spelling is tried before the folder is
    // searched for another case.
    if (lstat(target.host.c_str(), &st) == 0) {
        target.taken = true;
    } else if (FindNameNoCase(parent, name, found)) {
        target.taken = true;
        // The host path takes the spelling found: asked for "Notes" where "notes" exists, it ends
        // in "notes". The move relies on this to recognise a change of case only.
        target.host = parent + '/' + found;
    }
    return ERROR_SUCCESS;
}

// On success mapped is filled too, which the callers need for IsMountRoot. When mapped holds no
// names the base is returned without a check that it exists, so a missing one shows up only in the
// host call that follows.
DWORD ExistingHost(LPCWSTR path, MappedPath& mapped, std::string& host)
{
    if (const DWORD error = MapPath(path, mapped); error != ERROR_SUCCESS)
        return error;
    if (mapped.names.empty()) {
        host = mapped.base;
        return ERROR_SUCCESS;
    }
    host = mapped.Literal();
    struct stat st;
    // The literal spelling wins over a match in another case, and a dangling link counts as
    // existing, so it can still be deleted or moved.
    if (lstat(host.c_str(), &st) == 0 || ResolveNoCase(mapped, mapped.names.size(), host))
        return ERROR_SUCCESS;
    return NotFoundError(mapped);
}

// One write may take only part of the data: if 4096 of 65536 bytes go out, the loop carries on
// with the remaining 61440. On false, errno holds the reason.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller to read.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies a file to a new name on another file system: into a locked copy
// in the making beside the new name, synced, then renamed to it, and only
// then the source removed. On any failure, or a cancel by the progress
// routine, the copy is removed and the source is left as it was; a crash
// leaves at most the copy in the making, which listings clear away.
DWORD CopyAcross(const std::string& from, const std::string& to, LPPROGRESS_ROUTINE progress, void* data)
{
    const UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return Win32ErrorFromErrno(errno);
    struct stat st;
    fstat(in.get(), &st);
    const std::string folder = to.substr(0, to.rfind('/'));
    std::string copy;
    // The copy has to be made in the target's own folder, because the final rename cannot cross
    // file systems. For a target directly under the host's root the folder text is empty, and "/"
    // stands in for it.
    UniqueFd out = MakeCopyInTheMaking(folder.empty() ? "/" : folder, &copy);
    if (!out)
        return Win32ErrorFromErrno(errno);
    ScopeGuard removeCopy([&] { unlink(copy.c_str()); });
    fchmod(out.get(), st.st_mode & 0777);
    const auto total = static_cast<ULONGLONG>(st.st_size);
    ULONGLONG copied = 0;
    int err = 0;
    bool cancelled = false;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out.get(), buffer, static_cast<std::size_t>(n))) {
            err = errno;
            break;
        }
        copied += static_cast<ULONGLONG>(n);
        // Called only after the piece is written. With full reads, a file of 150000 bytes reports
        // 65536, 131072 and 150000.
        if (progress && progress(total, copied, data) == PROGRESS_CANCEL) {
            cancelled = true;
            break;
        }
    }
    if (cancelled)
        return ERROR_REQUEST_ABORTED;
    if (err == 0) {
        // The times are set after the last write, which would change them again, and before fsync,
        // so that they are synced with the data. Only a failed fsync stops the move.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out.get(), times);
        if (fsync(out.get()) != 0)
            err = errno;
    }
    if (err == 0)
        err = RenameNoReplace(copy, to);
    if (err != 0)
        return Win32ErrorFromErrno(err);
    // The copy has its name: from here a failure removes it under that name.
    removeCopy.Dismiss();
    // The old guard's name no longer exists after the rename. If the source cannot be removed, the
    // new file goes, so the move does not end with two files.
    ScopeGuard removeMoved([&] { unlink(to.c_str()); });
    // The new name is synced before the source is unlinked; otherwise a crash could keep the
    // removal and lose the name.
    SyncFolder(folder.empty() ? "/" : folder);
    if (unlink(from.c_str()) != 0)
        return Win32ErrorFromErrno(errno);
    removeMoved.Dismiss();
    return ERROR_SUCCESS;
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR lpPathName, void* /*lpSecurityAttributes*/)
{
    if (!lpPathName)
        return Fail(ERROR_INVALID_PARAMETER);
    MappedPath mapped;
    if (const DWORD error = MapPath(lpPathName, mapped); error != ERROR_SUCCESS)
        return Fail(error);
    if (lpPathName[0] != L'\\') {
        // A host path skips the search for names in another case; mkdir itself reports a name that
        // is taken.
        return mkdir(mapped.base.c_str(), 0777) == 0 ? TRUE
               : errno == ENOENT                     ? Fail(ERROR_PATH_NOT_FOUND)
                                                     : Fail(Win32ErrorFromErrno(errno));
    }
    if (mapped.names.empty())
        return Fail(ERROR_ALREADY_EXISTS);
    Target target;
    if (const DWORD error = ResolveTarget(mapped, target); error != ERROR_SUCCESS)
        return Fail(error);
    if (target.taken)
        return Fail(ERROR_ALREADY_EXISTS);
    if (mkdir(target.host.c_str(), 0777) != 0)
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName)
{
    if (!lpPathName)
        return Fail(ERROR_INVALID_PARAMETER);
    MappedPath mapped;
    std::string host;
    if (const DWORD error = ExistingHost(lpPathName, mapped, host); error != ERROR_SUCCESS)
        return Fail(error);
    if (IsMountRoot(lpPathName, mapped))
        return Fail(ERROR_ACCESS_DENIED);
    if (rmdir(host.c_str()) != 0) {
        switch (errno) {
        // POSIX lets rmdir report a folder that is not empty with either number.
        case ENOTEMPTY:
        case EEXIST: return Fail(ERROR_DIR_NOT_EMPTY);
        case ENOTDIR: return Fail(ERROR_DIRECTORY);
        default: return Fail(Win32ErrorFromErrno(errno));
        }
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName)
{
    if (!lpFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    MappedPath mapped;
    std::string host;
    if (const DWORD error = ExistingHost(lpFileName, mapped, host); error != ERROR_SUCCESS)
        return Fail(error);
    struct stat st;
    // lstat looks at a link itself, so a link to a folder is deleted like a file and the folder
    // stays.
    if (IsMountRoot(lpFileName, mapped) || (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return Fail(ERROR_ACCESS_DENIED);
    if (unlink(host.c_str()) != 0)
        return Fail(Win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName)
{
    return MoveFileWithProgressW(lpExistingFileName, lpNewFileName, nullptr, nullptr, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileWithProgressW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, LPPROGRESS_ROUTINE lpProgressRoutine,
                           void* lpData, DWORD dwFlags)
{
    if (!lpExistingFileName || !lpNewFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    MappedPath from;
    std::string source;
    if (const DWORD error = ExistingHost(lpExistingFileName, from, source); error != ERROR_SUCCESS)
        return Fail(error);
    if (IsMountRoot(lpExistingFileName, from))
        return Fail(ERROR_ACCESS_DENIED);

    MappedPath to;
    if (const DWORD error = MapPath(lpNewFileName, to); error != ERROR_SUCCESS)
        return Fail(error);
    Target target;
    if (lpNewFileName[0] != L'\\') {
        target.host = to.base;
        struct stat st;
        target.taken = lstat(target.host.c_str(), &st) == 0;
    } else if (to.names.empty()) {
        return Fail(ERROR_ALREADY_EXISTS);
    } else if (const DWORD error = ResolveTarget(to, target); error != ERROR_SUCCESS) {
        return Fail(error);
    }
    if (target.taken) {
        // Renaming a file to its own name in another case is allowed.
        struct stat a, b;
        // Device and inode together identify a file, whatever spelling led to it.
        const bool sameFile = lstat(source.c_str(), &a) == 0 && lstat(target.host.c_str(), &b) == 0 &&
                              a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        if (!sameFile || lpNewFileName[0] != L'\\')
            return Fail(ERROR_ALREADY_EXISTS);
        // Puts the requested spelling in place of the one found. Moving "\a.txt" to "\A.TXT" finds
        // "a.txt", and the target becomes "A.TXT" in the same folder. If the result equals the
        // source, nothing would change and the move is refused.
        target.host = target.host.substr(0, target.host.rfind('/') + 1) + to.names.back();
        if (target.host == source)
            return Fail(ERROR_ALREADY_EXISTS);
    }

    const int err = RenameNoReplace(source, target.host);
    if (err == 0)
        return TRUE;
    if (err == EXDEV) {
        struct stat st;
        // A folder is refused even with MOVEFILE_COPY_ALLOWED, since CopyAcross copies a single
        // file.
        if ((lstat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) || !(dwFlags & MOVEFILE_COPY_ALLOWED))
            return Fail(ERROR_NOT_SAME_DEVICE);
        const DWORD error = CopyAcross(source, target.host, lpProgressRoutine, lpData);
        return error == ERROR_SUCCESS ? TRUE : Fail(error);
    }
    return Fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(err));
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                         ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes)
{
    std::string host;
    if (!lpDirectoryName || !*lpDirectoryName) {
        host = DocumentsHostPath();
    } else {
        MappedPath mapped;
        if (const DWORD error = ExistingHost(lpDirectoryName, mapped, host); error != ERROR_SUCCESS)
            return Fail(error);
    }
    struct statvfs vfs;
    if (statvfs(host.c_str(), &vfs) != 0)
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    // Block counts are in units of f_frsize, with f_bsize used when that is zero. 1000 blocks of
    // 4096 bytes give 4096000.
    const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Each result pointer may be null. f_bavail leaves out blocks reserved for privileged users,
    // which f_bfree below includes, so the two free counts can differ.
    if (lpFreeBytesAvailableToCaller)
        lpFreeBytesAvailableToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * unit;
    if (lpTotalNumberOfBytes)
        lpTotalNumberOfBytes->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * unit;
    if (lpTotalNumberOfFreeBytes)
        lpTotalNumberOfFreeBytes->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * unit;
    return TRUE;
}
