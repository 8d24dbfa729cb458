// Shared between the files service's sources: the mount table and the
// mapping of device paths onto host paths.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "platform/base/uniquefd.h"
#include "platform/files/files.h"

namespace platform::files_internal {

struct MountTable {
    std::string deviceRoot;
    std::string documents;
    std::vector<StorageCard> cards;
};

// A snapshot of the mounts as the environment and the host's mount table
// stand now.
std::shared_ptr<const MountTable> CurrentMounts();

// A path split into the host folder it starts from and the names below it.
struct MappedPath {
    std::string base;                // host path of the mount (or the whole host path)
    std::vector<std::string> names;  // UTF-8 names below base; empty for host paths
    bool isDeviceRoot = false;       // the path names "\" itself

    std::string Literal() const;     // base and names joined as written
    std::string LiteralParent() const;
};

// Maps a device or host path; returns ERROR_SUCCESS or the error number.
DWORD MapPath(std::wstring_view path, MappedPath& out);

// Follows the first count names below base, each either as written or as
// the existing name that differs only in case. False when one is missing.
bool ResolveNoCase(const MappedPath& path, std::size_t count, std::string& host);

// The name in a host folder equal to name without regard to case, if any.
bool FindNameNoCase(const std::string& folder, const std::string& name, std::string& found);

// The error for a path that was not found: ERROR_PATH_NOT_FOUND when even
// its folder is missing, else ERROR_FILE_NOT_FOUND.
DWORD NotFoundError(const MappedPath& path);

FILETIME FileTimeFromTimespec(const timespec& ts);

// A move's copy in the making carries this name start in its target folder
// and stays locked (flock) by the mover until it has its real name. One
// whose lock is free was left by a mover that died: listings remove it.
inline constexpr std::string_view kCopyInTheMaking = ".~moving.";
// Removes a left-over copy whose mover is gone; one still being made stays.
void RemoveLeftOverCopy(int folder, const char* name);
// A new file in the host folder under a name of kCopyInTheMaking, locked
// for as long as it stays open, with the permissions a new file gets; its
// path in *path. An invalid descriptor with errno set on failure.
UniqueFd MakeCopyInTheMaking(const std::string& folder, std::string* path);
// rename that never replaces: 0 or the errno.
int RenameNoReplace(const std::string& from, const std::string& to);
// Makes a folder's entries (a new name) last a crash.
void SyncFolder(const std::string& folder);

}  // namespace platform::files_internal
