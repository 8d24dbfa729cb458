#include "platform/shell/doclist.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/shell/spawn.h"

namespace {

constexpr const wchar_t* kClassName = L"DocList";

// Whether a program of that name is on PATH.
bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The command that hands the file on, or none.
std::vector<std::string> SendCommand(UINT message, const std::string& file)
{
    if (message == DLM_SENDEMAIL)
        return OnPath("xdg-email") ? std::vector<std::string>{"xdg-email", "--attach", file} : std::vector<std::string>{};
    const std::vector<std::vector<std::string>> senders = {
        {"bluetooth-sendto", file}, {"blueman-sendto", file}, {"bluedevil-sendfile", "-f", file}};
    for (const auto& sender : senders)
        if (OnPath(sender[0]))
            return sender;
    return {};
}

LRESULT DocListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == DLM_SENDEMAIL || message == DLM_SENDIR) && lParam) {
        const std::string file =
            platform::HostPath(reinterpret_cast<LPCWSTR>(lParam), platform::PathUse::Existing, nullptr);
        const std::vector<std::string> command = file.empty() ? std::vector<std::string>{} : SendCommand(message, file);
        DWORD error = ERROR_SUCCESS;
        return !command.empty() && platform::Spawn(command, &error) > 0;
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
