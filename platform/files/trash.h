// The desktop's Trash, laid out as freedesktop.org file managers read it: a
// file on the home's file system goes to the home trash ($XDG_DATA_HOME/Trash),
// one on another volume to that volume's own .Trash-UID, each with the
// .trashinfo that says where it came from and when, so the desktop's file
// manager lists it and can put it back.
//
// Contract
// - Paths are device or host paths, as in files.h.
// - MoveToTrash moves the file in one rename: cut off anywhere, the file is
//   in exactly one place, whole (a .trashinfo without its file is one that
//   file managers pass over). On failure nothing has
//   moved and GetLastError-style numbers come back: ERROR_FILE_NOT_FOUND,
//   or ERROR_ACCESS_DENIED where no trash can take it (a read-only or full
//   volume, one whose trash cannot be made, a folder the user may not
//   change, a name too long for its .trashinfo's name: over 240 bytes).
// - RestoreFromTrash puts a trashed file back, never over another file
//   (ERROR_ALREADY_EXISTS: both stay as they are), and removes its .trashinfo.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

namespace platform {

struct TrashedFile {
    std::string hostPath;  // where the file lies in the trash
    std::string infoPath;  // its .trashinfo
};

// Whether the Trash can be asked to take the file at all: false for what
// MoveToTrash refuses without trying (no home trash can be made, a long
// name, a read-only or full volume, a folder the user may not change, a
// missing file). A true answer can still meet a volume whose own trash
// cannot be made.
bool TrashCanTake(std::wstring_view path);
DWORD MoveToTrash(std::wstring_view path, TrashedFile* trashed);
DWORD RestoreFromTrash(const TrashedFile& trashed, std::wstring_view path);

}  // namespace platform
