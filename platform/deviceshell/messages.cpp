/*
 * Sends and prints broadcast window messages from the command line. Both commands check their
 * arguments first (exit 2), then the session bus (exit 1), and only then turn names into message
 * numbers. Sending broadcasts once and returns; watching records the numbers in a map, creates a
 * window to receive broadcasts and pumps its messages, with the window procedure looking each one
 * up in that map.
 */
#include "platform/deviceshell/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/base/text.h"
#include "platform/windows/windows.h"

namespace platform {

namespace {

// Message number to the name given on the command line. Global because a window procedure gets no
// context of its own; filled before the window exists.
std::map<UINT, std::string> g_watched;

LRESULT WatchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (const auto it = g_watched.find(message); it != g_watched.end()) {
        // wParam prints unsigned and lParam signed, the same forms the send command accepts.
        std::printf("%s\t%llu\t%lld\n", it->second.c_str(), static_cast<unsigned long long>(wParam),
                    static_cast<long long>(lParam));
        // Into a pipe or file stdout is block buffered, so without the flush a reader would see
        // broadcasts late.
        std::fflush(stdout);
        return 0;
    }
    // Needed for window creation too: returning 0 to WM_NCCREATE would make CreateWindowExW fail.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Decimal digits only: no space, no plus, no second sign (strtoull would
// take " -1" as the largest number).
bool ParseUnsigned(const std::string& text, unsigned long long& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Overflow shows only in errno, which success does not clear: 18446744073709551616 sets ERANGE
    // and is refused.
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

bool ParseSigned(const std::string& text, long long& value)
{
    // One leading minus is skipped before the digit check; "" and "-" are both refused because no
    // digit follows.
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0;
}

// Broadcasts leave this program only over the session bus: without one,
// sending or watching would do nothing and say nothing.
bool RequireSessionBus()
{
    if (SessionBusConnected())
        return true;
    std::fprintf(stderr, "deviceshell: no D-Bus session bus answers (DBUS_SESSION_BUS_ADDRESS); "
                         "run inside a desktop session or under dbus-run-session\n");
    return false;
}

}  // namespace

int SendCommand(const std::vector<std::string>& args)
{
    if (args.size() == 1 && args[0] == "--today-refresh") {
        if (!RequireSessionBus())
            return 1;
        SendMessageW(HWND_BROADCAST, WM_WININICHANGE, 0xF2, 0);
        return 0;
    }
    unsigned long long wParam = 0;
    long long lParam = 0;
    // A name starting with a minus is refused, so a mistyped option is not broadcast as a message.
    // Values left out stay 0.
    if (args.empty() || args.size() > 3 || args[0].empty() || args[0][0] == '-' ||
        (args.size() > 1 && !ParseUnsigned(args[1], wParam)) || (args.size() > 2 && !ParseSigned(args[2], lParam))) {
        // Parses again only to find which value to name; the usage text follows in every case.
        if (args.size() > 1 && !ParseUnsigned(args[1], wParam))
            std::fprintf(stderr, "deviceshell: WPARAM \"%s\" is not a number from 0 up\n", args[1].c_str());
        else if (args.size() > 2 && !ParseSigned(args[2], lParam))
            std::fprintf(stderr, "deviceshell: LPARAM \"%s\" is not a whole number\n", args[2].c_str());
        std::fprintf(stderr, "usage: deviceshell send NAME [WPARAM] [LPARAM]   (decimal numbers)\n"
                             "       deviceshell send --today-refresh\n");
        return 2;
    }
    if (!RequireSessionBus())
        return 1;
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
    if (!RequireSessionBus())
        return 1;
    for (const std::string& name : args) {
        // WM_WININICHANGE has a fixed number, while registering its name would give a different
        // one. With this case, "watch WM_WININICHANGE" shows what "send --today-refresh" sends.
        const UINT message = name == "WM_WININICHANGE" ? WM_WININICHANGE : RegisterWindowMessageW(FromUtf8(name).c_str());
        g_watched[message] = name;
    }
    WNDCLASSW watchClass{};
    watchClass.lpfnWndProc = &WatchProc;
    watchClass.lpszClassName = L"DeviceShellWatch";
    RegisterClassW(&watchClass);
    // A top-level window, since broadcasts do not reach message-only ones; without WS_VISIBLE it
    // stays unseen.
    if (!CreateWindowExW(0, L"DeviceShellWatch", L"", WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "deviceshell: cannot create the watching window\n");
        return 1;
    }
    MSG msg;
    // Above 0 rather than nonzero, because GetMessageW returns -1 on an error and 0 on WM_QUIT;
    // both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace platform
