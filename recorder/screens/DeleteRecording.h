// Delete File as the user is asked it: to the Trash ("Move ... to the
// Trash?"), or, where no trash can take the memo (a read-only card, a
// volume without one), deleted for good once asked as such.
#pragma once

#include <optional>
#include <string>

#include "platform/classlib/classlib.h"
#include "recorder/storage/RecordingFiles.h"

struct DeleteAsked {
    DWORD error = ERROR_SUCCESS;
    // Where it went to the Trash, what brings it back.
    std::optional<recordings::TrashedRecording> trashed;
};
// name: the memo's name as listed. None when the user answered No.
std::optional<DeleteAsked> AskAndDeleteRecording(HWND owner, const std::wstring& path, const std::wstring& name);
