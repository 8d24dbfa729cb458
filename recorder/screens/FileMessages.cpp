/*
 * Turns error codes of file and alarm operations into message boxes with an OK button, adding the
 * system's reason where there is one.
 */
#include "recorder/screens/FileMessages.h"

#include <cwchar>

#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "recorder/storage/RecordingFiles.h"

// Gives an empty string when the system has no text for the code or it does not fit, so callers
// can append the result unconditionally.
std::wstring ReasonLine(DWORD error)
{
    wchar_t reason[160];
    // System texts may hold placeholders such as %1; without IGNORE_INSERTS they would call for
    // arguments that are not passed here.
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason, 160,
                        nullptr))
        return {};
    return std::wstring(L"\n") + reason;
}

void ShowMoveError(HWND owner, DWORD error, const std::wstring& name)
{
    wchar_t message[64];
    std::swprintf(message, 64, L"MoveFile: error %ld", static_cast<long>(error));
    // Only a refused name gets this extra line; for other errors the name is not the cause.
    const std::wstring why = error == ERROR_INVALID_NAME ? recordings::WhyNameIsRefused(name) : std::wstring();
    MessageBoxW(owner, (message + ReasonLine(error) + (why.empty() ? L"" : L"\n" + why)).c_str(), nullptr, MB_OK);
}

void ShowDeleteError(HWND owner, DWORD error, const std::wstring& path)
{
    wchar_t message[600];
    std::swprintf(message, 600, L"Error: %ld\n%ls", static_cast<long>(error), path.c_str());
    MessageBoxW(owner, (message + ReasonLine(error)).c_str(), nullptr, MB_OK);
}

// The reason is set inside a sentence, so it comes from ErrorReason and not from ReasonLine, which
// begins with a line break.
void SayNotBroughtBack(HWND owner, DWORD error)
{
    MessageBoxW(owner,
                (L"The memo could not be brought back: " + platform::FromUtf8(platform::ErrorReason(error)) +
                 L". It is in the Trash, where the file manager can restore it.")
                    .c_str(),
                nullptr, MB_OK);
}

void SayAlarmNotSaved(HWND owner, DWORD error)
{
    MessageBoxW(owner, (L"The alarm could not be saved: " + platform::FromUtf8(platform::ErrorReason(error)) + L".").c_str(),
                nullptr, MB_OK);
}

void SayAlarmRecordingGone(HWND owner)
{
    MessageBoxW(owner, L"The recording of this alarm is no longer there.", nullptr, MB_OK);
}
