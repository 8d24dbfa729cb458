// The notifier: the shell starts it at an alarm's time with the alarm's id
// as its command line; it shows the alarm as a notification, acts on the
// user's choice and ends.
#pragma once

#include <string>

#include "platform/windows/windows.h"

namespace notifier {

// Runs the notifier for its command line (the alarm id in decimal) until
// the user's choice is done; the program's exit code, 0 in every case.
int NotifierMain(HINSTANCE instance, const std::wstring& commandLine);

}  // namespace notifier
