#include "recorder/app/ParlexApp.h"

#include <cwchar>
#include <optional>
#include <cwctype>

#include "alarms/AlarmStore.h"
#include "platform/base/device.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/windows/windows.h"
#include "recorder/screens/MainDialog.h"
#include "recorder/screens/RequestMessages.h"
#include "recorder/storage/Outbox.h"
#include "recorder/storage/SystemIntegration.h"

void CParlexApp::InitInstance(const std::wstring& commandLine)
{
    // A Today item the user switched off is switched on again, and one
    // whose library is not the installed one's (a registry reset) is
    // written anew.
    if (IsTodayItemEnabled() == 0 || !IsTodayItemInstalled())
        RegisterTodayItem();
    // A device on a read-only disk is said once, before a change fails.
    if (platform::RegistryReadOnly()) {
        const std::wstring text = L"The device's folder " + platform::FromUtf8(platform::DeviceHomePath()) +
                                  L" cannot be written: memos can be played, but settings and alarms cannot be changed.";
        MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONWARNING);
    }
    SendTodayRefresh();
    // Copies made to be sent stay a day for the mail program to read.
    outbox::RemoveOldCopies();
    g_recordMessage = RegisterWindowMessageW(kRecordMessageName);
    g_playMessage = RegisterWindowMessageW(kPlayMessageName);

    CMainDialog mainScreen;
    if (!commandLine.empty()) {
        if (platform::EqualsNoCase(commandLine, L"R")) {
            mainScreen.m_bRecordAtStart = TRUE;
        } else if (const std::optional<std::wstring> path =
                       alarms::TakeAlarmRecording(std::wcstoll(commandLine.c_str(), nullptr, 10))) {
            mainScreen.m_bPlayAtStart = TRUE;
            mainScreen.m_playAtStartPath = *path;
        }
    }
    mainScreen.DoModal();
}
