// deviceshell's doors into the session's messages: send a broadcast from a
// shell, and watch the broadcasts that arrive.
#pragma once

#include <string>
#include <vector>

namespace platform {

// send NAME [WPARAM] [LPARAM] | send --today-refresh
int SendCommand(const std::vector<std::string>& args);

// watch NAME...: one line per broadcast of those messages (name, wParam,
// lParam in decimal, tab-separated) until the process ends. The name
// WM_WININICHANGE watches the Today refresh.
int WatchCommand(const std::vector<std::string>& args);

}  // namespace platform
