// The device's file namespace and the file-system calls the system makes.
//
// Contract
// - A path that begins with "\" is a device path: "\" or "/" separate its
//   names, empty names are skipped, and "." and ".." are refused
//   (ERROR_INVALID_NAME) so that no device path leads out of its mount. A
//   device path of MAX_PATH (260) characters or more fails with
//   ERROR_FILENAME_EXCED_RANGE. Any other path is a host path, used as it
//   is (only the command-line tools pass them).
// - Mounts: "\" is $PARLEX_HOME/device; "\My Documents" is $PARLEX_DOCUMENTS,
//   else the user's documents folder (XDG user dirs), else ~/Documents;
//   "\Storage Card", "\Storage Card2", ... are the folders listed in
//   $PARLEX_STORAGE_CARDS (colon-separated), else the removable volumes
//   mounted under /media/$USER or /run/media/$USER, in mount order. A
//   listing of "\" shows the mounts as directories, the cards with
//   FILE_ATTRIBUTE_TEMPORARY. The environment is read on every call and the
//   card list follows mounts and unmounts as they happen.
// - Names compare without regard to case, as on the handheld: a path whose
//   names differ from the host's only in case reaches the same file, and no
//   call creates a second name that differs from an existing one only in
//   case. Patterns in FindFirstFileExW take "*" and "?".
// - A listing leaves out what no device path can reach as itself: a host
//   name holding "\" (it would be read as two names, leading to another
//   file) and a name whose device path would be MAX_PATH characters or
//   more. Each is said once a process on stderr, with its host path.
// - Failures return FALSE (or INVALID_HANDLE_VALUE) and set GetLastError to
//   the handheld's error number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/wintypes.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x0001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x0002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x0004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x0010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x0020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x0080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x0100;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};

enum FINDEX_INFO_LEVELS { FindExInfoStandard = 0 };

enum FINDEX_SEARCH_OPS {
    FindExSearchNameMatch = 0,
    FindExSearchLimitToDirectories = 1,
};

// Lists the entries of a folder whose names match the last name of
// lpFileName, never "." or "..". With FindExSearchLimitToDirectories only
// folders are listed. No match: INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when the folder is missing).
HANDLE FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                        FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags);
HANDLE FindFirstFileW(LPCWSTR lpFileName, WIN32_FIND_DATAW* lpFindFileData);
// FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileW(HANDLE hFindFile, WIN32_FIND_DATAW* lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// ERROR_ALREADY_EXISTS when the name is taken, ERROR_PATH_NOT_FOUND when
// the parent is missing.
BOOL CreateDirectoryW(LPCWSTR lpPathName, void* lpSecurityAttributes);
// Only an empty folder: ERROR_DIR_NOT_EMPTY otherwise.
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
// Only a file: a folder gives ERROR_ACCESS_DENIED.
BOOL DeleteFileW(LPCWSTR lpFileName);
// Moves or renames a file or folder. Never replaces anything
// (ERROR_ALREADY_EXISTS). A file moved to another file system is copied,
// synced and only then deleted at its source; when the copy fails the
// source is untouched and no partial copy remains. A folder cannot move to
// another file system (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);

// What a move across file systems tells of its copy as it goes: called
// after each piece with the file's size and the bytes copied so far, on
// the thread that moves. PROGRESS_CANCEL stops the copy (the move fails
// with ERROR_REQUEST_ABORTED and nothing is changed).
constexpr DWORD PROGRESS_CONTINUE = 0;
constexpr DWORD PROGRESS_CANCEL = 1;
using LPPROGRESS_ROUTINE = DWORD (*)(ULONGLONG TotalFileSize, ULONGLONG TotalBytesTransferred, void* lpData);
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;

// MoveFileW, telling the copy's progress. The copy is made under a
// temporary name in the target folder, synced, and only then given its
// name, so a move cut off at any moment (a crash, a pulled plug) never
// leaves a partial file under the new name; the next listing of that
// folder removes such a left-over copy, and no listing shows one.
// Without MOVEFILE_COPY_ALLOWED a move to another file system fails
// (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileWithProgressW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, LPPROGRESS_ROUTINE lpProgressRoutine,
                           void* lpData, DWORD dwFlags);
// Free bytes available to the caller, total bytes and free bytes of the file
// system holding the folder; a null folder means the main store
// ("\My Documents").
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                         ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes);

namespace platform {

enum class PathUse {
    Existing,  // the file or folder must exist
    Create,    // the last name may be new; its parent must exist
};

// The host path behind a device or host path, following differences of case
// to an existing name. Empty with *error set when the path cannot be mapped
// or (for Existing) is missing.
std::string HostPath(std::wstring_view path, PathUse use, DWORD* error);

struct StorageCard {
    std::wstring name;  // "Storage Card", "Storage Card2", ...
    std::string hostPath;
};
std::vector<StorageCard> StorageCards();

// The folders mounted directly below /media/USER or /run/media/USER, in the
// order of a /proc/self/mountinfo text.
std::vector<std::string> RemovableMounts(std::string_view mountinfo, std::string_view user);

// The host folders of the device root and of "\My Documents".
std::string DeviceRootHostPath();
std::string DocumentsHostPath();

// What a folder is, whatever path or link reaches it: its file system and
// its number there.
struct FolderId {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

// The folder a device or host path names, links followed; false when it
// names no folder.
bool GetFolderId(std::wstring_view path, FolderId& id);
// The folder a path names and every folder above it on the host, from the
// folder up to the host's root (the real folders, links resolved); empty
// when the path names no folder.
std::vector<FolderId> FolderAndAncestors(std::wstring_view path);

// Whether a name matches a pattern of "*" and "?", without regard to case.
bool MatchesPattern(std::wstring_view pattern, std::wstring_view name);

}  // namespace platform
