// What the file commands do to a recording, below the screens that ask for
// them: rename (the name rules), move (never over another file; its alarms
// follow), delete (with its alarms) or move to the desktop's Trash and back,
// and whether it has an alarm. Paths are
// device paths; errors are the system's numbers, ERROR_SUCCESS when done.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/files/trash.h"

namespace recordings {

// The name with ".wav" added where it does not end so (in any case).
std::wstring WithWavExtension(const std::wstring& name);
// The name without its ".wav" (in any case), as a name is said.
std::wstring WithoutWavExtension(const std::wstring& name);

// The last name of a device path ("Work" of "\My Documents\Parlex\Work"); the
// path itself where it has none after its last "\".
std::wstring LastNameOf(const std::wstring& path);

// Whether a name (with its extension) may be a recording's new name: no
// folder separator (it would move the recording elsewhere), not hidden (a
// leading "."), not blank before its ".wav". ERROR_SUCCESS or
// ERROR_INVALID_NAME.
DWORD CheckNewName(const std::wstring& name);
// Why CheckNewName refuses the name, in a sentence for the user; empty
// where it does not.
std::wstring WhyNameIsRefused(const std::wstring& name);

// Moves a file; false with the system's error set.
using FileMover = std::function<BOOL(const std::wstring& from, const std::wstring& to)>;

// Moves a recording's file (never over another file) with the mover, and
// lets the alarms of the recording follow it; nothing changes on an error.
DWORD MoveRecording(const std::wstring& from, const std::wstring& to, const FileMover& mover);

// A rename in the recording's own folder: the new name with ".wav" added
// where missing. Refused names change nothing; an unchanged name is done
// at once.
struct Rename {
    DWORD error;
    std::wstring name;  // the name with its extension
    std::wstring path;  // the recording's path after it
};
Rename RenameRecording(const std::wstring& path, const std::wstring& typed);

// Deletes a recording and then its alarms.
DWORD DeleteRecording(const std::wstring& path);

// A recording moved to the Trash, with what it takes to bring it back.
struct TrashedRecording {
    std::wstring path;  // where it was
    platform::TrashedFile file;
    struct Alarm {
        std::int64_t time;
        std::wstring text;
    };
    std::vector<Alarm> alarms;  // removed with it
};
// Whether a delete can offer the Trash (see platform::TrashCanTake).
bool CanTrash(const std::wstring& path);
// Moves a recording to the Trash, then removes its alarms (kept in
// *trashed); nothing changes on an error (the Trash cannot take it).
DWORD TrashRecording(const std::wstring& path, TrashedRecording* trashed);
// Brings it back into its folder with its alarms: under its own name, or,
// where a memo has taken that name meanwhile, under the first free
// "NAME (2).wav", "NAME (3).wav"...; the path it came back to in
// *restored. On an error it stays in the Trash.
DWORD RestoreRecording(const TrashedRecording& trashed, std::wstring* restored);

bool HasAlarm(const std::wstring& path);

// Keeps the part of a recording from frame from to frame to, under its name
// and with its alarms and the marks in that part; the recording as it was
// goes to the Trash where there is one (*inTrash says whether it did). The
// part is written beside it and takes its place only once whole, so a trim
// cut off at any moment loses nothing. progress gets the share done and
// answers false to cancel: ERROR_REQUEST_ABORTED, nothing changed. Other
// errors (no room for the part, a read-only medium) change nothing either.
DWORD TrimRecording(const std::wstring& path, ULONGLONG from, ULONGLONG to, const std::function<bool(double)>& progress,
                    bool* inTrash);

}  // namespace recordings
