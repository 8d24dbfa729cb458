#include "platform/shell/doclist.h"

#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/shell/spawn.h"

namespace {

constexpr const wchar_t* kClassName = L"DocList";

// How long a launcher is given to find nothing to launch and end.
constexpr int kLauncherPatienceMs = 1500;

// Starts the first of the commands that can be started (each looked up on
// PATH); whether one was, with the reason in GetLastError where none was.
bool StartFirst(const std::vector<std::vector<std::string>>& commands)
{
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (const auto& command : commands)
        if (platform::Spawn(command, &error) > 0)
            return true;
    SetLastError(error);
    return false;
}

// xdg-email ends at once, with a failure, where the desktop has no mail
// program; else it runs on (or ends well) once the program has the file.
bool StartMailProgram(const std::string& file)
{
    DWORD error = ERROR_SUCCESS;
    int ended = -1;
    if (platform::Spawn({"xdg-email", "--attach", file}, &error, kLauncherPatienceMs, &ended) <= 0) {
        SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_NO_ASSOCIATION : error);  // no xdg-email either
        return false;
    }
    if (ended > 0) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return false;
    }
    return true;
}

LRESULT DocListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == DLM_SENDEMAIL || message == DLM_SENDIR) && lParam) {
        const std::string file =
            platform::HostPath(reinterpret_cast<LPCWSTR>(lParam), platform::PathUse::Existing, nullptr);
        if (file.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        if (message == DLM_SENDEMAIL)
            return StartMailProgram(file);
        return StartFirst({{"bluetooth-sendto", file}, {"blueman-sendto", file}, {"bluedevil-sendfile", "-f", file}});
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

HWND DocList_Create(const DOCLISTCREATE* create)
{
    if (!create)
        return nullptr;
    static const bool registered = [] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = &DocListProc;
        cls.lpszClassName = kClassName;
        return RegisterClassW(&cls) != 0;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowExW(0, kClassName, L"", WS_CHILD, 0, 0, 0, 0, create->hwndParent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(create->wId)), nullptr, nullptr);
}
