// deviceshell run: the resident part of the handheld's shell, one per
// device. It starts the time triggers' programs when they fall due, hosts
// the Today items (loads each registered and enabled library, calls its
// InitializeCustomItem with the Today window, loads them again on the Today
// refresh) and answers the session's requests to the shell.
#pragma once

#include <string>
#include <vector>

namespace platform {

int RunCommand(const std::vector<std::string>& args, int& argc, char** argv);

// deviceshell press-button: one press of the side button, for whichever
// program holds it (WM_HOTKEY with the Windows modifier and the key 0xC6).
int PressButtonCommand(const std::vector<std::string>& args);

}  // namespace platform
