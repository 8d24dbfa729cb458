/*
 * Asks before each way of deleting and reports the outcome as an error code; the permanent way is
 * reached only through ERROR_ACCESS_DENIED.
 */
#include "recorder/screens/DeleteRecording.h"

std::optional<DeleteAsked> AskAndDeleteRecording(HWND owner, const std::wstring& path, const std::wstring& name)
{
    // The questions name the memo, so a row selected by mistake is seen.
    DeleteAsked done;
    // Preset so that a memo the Trash cannot take goes straight to the second question.
    done.error = ERROR_ACCESS_DENIED;
    if (recordings::CanTrash(path)) {
        if (MessageBoxW(owner, (L"Move \u201C" + name + L"\u201D to the Trash?").c_str(), nullptr, MB_YESNO) != IDYES)
            return std::nullopt;
        recordings::TrashedRecording trashed;
        done.error = recordings::TrashRecording(path, &trashed);
        if (done.error == ERROR_SUCCESS)
            done.trashed = std::move(trashed);
    }
    // Also true when the Trash itself refused access, so the user may be asked twice. Other errors
    // go back to the caller with nothing deleted for good.
    if (done.error == ERROR_ACCESS_DENIED) {
        const std::wstring question = L"Are you sure you want to delete this recording?\n\n\u201C" + name +
                                      L"\u201D\n\nThis operation cannot be undone.";
        if (MessageBoxW(owner, question.c_str(), nullptr, MB_YESNO) != IDYES)
            return std::nullopt;
        done.error = recordings::DeleteRecording(path);
    }
    return done;
}
