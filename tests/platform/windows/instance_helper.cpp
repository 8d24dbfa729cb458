// A program for the window tests.
//   instance_helper [ARGS]   single instance: the first prints "first" and
//       "activated" when brought forward; a second start prints that it
//       found one and ends
//   instance_helper --hotkey tries to take the Win+0xC6 hot key
//   instance_helper --broadcast sends two broadcasts, then says "sent"
#include <cstdio>
#include <string>

#include "platform/windows/windows.h"

namespace {

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ACTIVATE && wParam == WA_ACTIVE) {
        std::printf("activated\n");
        std::fflush(stdout);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeWindow()
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = &Proc;
    cls.lpszClassName = L"InstanceHelper";
    RegisterClassW(&cls);
    return CreateWindowExW(0, L"InstanceHelper", L"helper", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                           nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    platform::EnsureEventLoop();
    if (argc > 1 && std::string(argv[1]) == "--broadcast") {
        const UINT message = RegisterWindowMessageW(L"JotterRecord");
        SendMessageW(HWND_BROADCAST, message, 0, 0);
        SendMessageW(HWND_BROADCAST, message, 0, 0);
        std::printf("sent\n");
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--hotkey") {
        HWND hwnd = MakeWindow();
        std::printf(RegisterHotKey(hwnd, 1, MOD_WIN, 0xC6) ? "hotkey registered\n" : "hotkey taken\n");
        return 0;
    }
    if (!platform::ClaimSingleInstance()) {
        std::printf("second: another instance runs\n");
        return 0;
    }
    HWND hwnd = MakeWindow();
    platform::SetMainWindow(hwnd);
    std::printf("first\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
