#include "recorder/screens/SendRecording.h"

#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/shell/doclist.h"
#include "recorder/screens/BusyWork.h"
#include "recorder/storage/RecordingFiles.h"
#include "recorder/storage/RecordingsLibrary.h"
#include "recorder/storage/Settings.h"

namespace {

// A memo that no mail program took is said, with what to do.
void SayNotSent(HWND owner)
{
    const DWORD error = GetLastError();
    const std::wstring text =
        error == ERROR_NO_ASSOCIATION
            ? std::wstring(L"No mail program is set up to send the memo. Install one, or choose one for e-mail in the "
                           L"desktop's settings.")
            : L"The memo could not be handed to a mail program: " + platform::FromUtf8(platform::ErrorReason(error)) +
                  L".";
    MessageBoxW(owner, text.c_str(), nullptr, MB_OK);
}

void SendDocument(HWND owner, UINT message, const std::wstring& path)
{
    std::wstring filter = L"*.wav||";
    for (wchar_t& c : filter)
        if (c == L'|')
            c = L'\0';
    const DOCLISTCREATE create{24, owner, kStoreRecordingsFolder, filter.c_str(), 1, 0xE40A, 1};
    if (HWND list = DocList_Create(&create)) {
        const LRESULT sent = ::SendMessageW(list, message, 0, reinterpret_cast<LPARAM>(path.c_str()));
        const DWORD error = GetLastError();
        ::DestroyWindow(list);
        if (!sent && message == DLM_SENDEMAIL) {
            SetLastError(error);
            SayNotSent(owner);
        }
    }
}

}  // namespace

void MailRecording(HWND owner, const std::wstring& path, const std::wstring& name)
{
    if (GetSendFormat() != SendFormat::opus) {
        SendDocument(owner, DLM_SENDEMAIL, path);
        return;
    }
    // The smaller copy goes into the cache, where it stays for the mail
    // program to read; a copy that fails sends nothing.
    const std::optional<outbox::CopyToSend> copy =
        MakeCopyToSendBesideTheScreen(path, recordings::WithoutWavExtension(name));
    if (!copy)
        return;  // cancelled: nothing is sent
    if (copy->path.empty()) {
        MessageBoxW(owner,
                    (L"The memo could not be made smaller to send; nothing was sent.\n" + copy->failure).c_str(),
                    nullptr, MB_OK);
        return;
    }
    SendDocument(owner, DLM_SENDEMAIL, copy->path);
}

void BeamRecording(HWND owner, const std::wstring& path) { SendDocument(owner, DLM_SENDIR, path); }
