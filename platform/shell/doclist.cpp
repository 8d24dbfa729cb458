#include "platform/shell/doclist.h"

#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/shell/spawn.h"

namespace {

constexpr const wchar_t* kClassName = L"DocList";

// Starts the first of the commands that can be started (each looked up on
// PATH); whether one was.
bool StartFirst(const std::vector<std::vector<std::string>>& commands)
{
    DWORD error = ERROR_SUCCESS;
    for (const auto& command : commands)
        if (platform::Spawn(command, &error) > 0)
            return true;
    return false;
}

LRESULT DocListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == DLM_SENDEMAIL || message == DLM_SENDIR) && lParam) {
        const std::string file =
            platform::HostPath(reinterpret_cast<LPCWSTR>(lParam), platform::PathUse::Existing, nullptr);
        if (file.empty())
            return FALSE;
        if (message == DLM_SENDEMAIL)
            return StartFirst({{"xdg-email", "--attach", file}});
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
