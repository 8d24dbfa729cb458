// A memo sent on from the main screen, through the document list control:
// by e-mail, as it is or as the smaller Opus copy "Send e-mail as" asks for;
// or beamed. E-mail that finds no mail program, or a copy that cannot be
// made, is said; beaming that finds no sender is silent.
#pragma once

#include <string>

#include "platform/classlib/classlib.h"

// name: the memo's name as listed (its ".wav" included).
void MailRecording(HWND owner, const std::wstring& path, const std::wstring& name);
void BeamRecording(HWND owner, const std::wstring& path);
