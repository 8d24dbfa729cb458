#include "platform/deviceshell/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/base/text.h"
#include "platform/windows/windows.h"

namespace platform {

namespace {

std::map<UINT, std::string> g_watched;

LRESULT WatchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (const auto it = g_watched.find(message); it != g_watched.end()) {
        std::printf("%s\t%llu\t%lld\n", it->second.c_str(), static_cast<unsigned long long>(wParam),
                    static_cast<long long>(lParam));
        std::fflush(stdout);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool ParseUnsigned(const std::string& text, unsigned long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    return !text.empty() && text[0] != '-' && *end == '\0' && errno == 0;
}

bool ParseSigned(const std::string& text, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

}  // namespace

int SendCommand(const std::vector<std::string>& args)
{
    if (args.size() == 1 && args[0] == "--today-refresh") {
        SendMessageW(HWND_BROADCAST, WM_WININICHANGE, 0xF2, 0);
        return 0;
    }
    unsigned long long wParam = 0;
    long long lParam = 0;
    if (args.empty() || args.size() > 3 || args[0].empty() || args[0][0] == '-' ||
        (args.size() > 1 && !ParseUnsigned(args[1], wParam)) || (args.size() > 2 && !ParseSigned(args[2], lParam))) {
        std::fprintf(stderr, "usage: deviceshell send NAME [WPARAM] [LPARAM]   (decimal numbers)\n"
                             "       deviceshell send --today-refresh\n");
        return 2;
    }
    EnsureEventLoop();
    const UINT message = RegisterWindowMessageW(FromUtf8(args[0]).c_str());
    SendMessageW(HWND_BROADCAST, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    return 0;
}

int WatchCommand(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "usage: deviceshell watch NAME...\n");
        return 2;
    }
    EnsureEventLoop();
    for (const std::string& name : args) {
        const UINT message = name == "WM_WININICHANGE" ? WM_WININICHANGE : RegisterWindowMessageW(FromUtf8(name).c_str());
        g_watched[message] = name;
    }
    WNDCLASSW watchClass{};
    watchClass.lpfnWndProc = &WatchProc;
    watchClass.lpszClassName = L"DeviceShellWatch";
    RegisterClassW(&watchClass);
    if (!CreateWindowExW(0, L"DeviceShellWatch", L"", WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "deviceshell: cannot create the watching window\n");
        return 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace platform
