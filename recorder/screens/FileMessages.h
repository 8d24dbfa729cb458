// What the main screen says when a command on a memo cannot be done: the
// error's number, the system's reason under it, and what is wrong with a
// refused name.
#pragma once

#include <string>

#include "platform/classlib/classlib.h"

// The system's reason for an error, as the line under its number (with
// its line break); empty when there is none.
std::wstring ReasonLine(DWORD error);

// "MoveFile: error N" (a move or a rename), with why the name was refused.
void ShowMoveError(HWND owner, DWORD error, const std::wstring& name = {});
// "Error: N" and the memo's path.
void ShowDeleteError(HWND owner, DWORD error, const std::wstring& path);
// Undo that found no way back (its folder gone, say): the memo stays in the
// Trash.
void SayNotBroughtBack(HWND owner, DWORD error);
// An alarm the registry would not take.
void SayAlarmNotSaved(HWND owner, DWORD error);
// An alarm asked to play a recording deleted or moved away outside the
// program; the alarm itself is gone by then.
void SayAlarmRecordingGone(HWND owner);
