// The document list control, as far as it hands one file on: sent
// DLM_SENDEMAIL, it gives the file to the user's mail program as an
// attachment (xdg-email --attach); sent DLM_SENDIR, to a Bluetooth file
// sender where one is installed (bluetooth-sendto, blueman-sendto or
// bluedevil-sendfile, the first on PATH). Each returns TRUE when the
// program was started; FALSE, with the reason in GetLastError, when the
// file is not there, no program for it is on PATH, or (e-mail) the
// desktop has no mail program set up (xdg-email ends at once then:
// ERROR_NO_ASSOCIATION). The file is a device or host path and reaches the
// program as one argument, never through a command shell.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/windows/windows.h"

// The creation record (24 bytes on the handheld).
struct DOCLISTCREATE {
    DWORD dwStructSize;
    HWND hwndParent;
    LPCWSTR pszFolder;
    LPCWSTR pstrFilter;  // pairs of zero-ended texts, ended by an empty one
    WORD wFilterIndex;
    WORD wId;
    DWORD dwFlags;
};

// lParam: the file's path.
constexpr UINT DLM_SENDIR = WM_USER + 617;
constexpr UINT DLM_SENDEMAIL = WM_USER + 618;

// The control's window (destroy it with DestroyWindow), or null.
HWND DocList_Create(const DOCLISTCREATE* create);
