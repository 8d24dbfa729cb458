// The recorder program's start: the Today item kept registered, the two
// request messages registered, the main screen run with what the command
// line asked for ("R": record at once; an alarm id: play its recording).
#pragma once

#include <string>

class CParlexApp {
public:
    // The start-up sequence; returns when the main screen has ended.
    // commandLine is the text after the program's name.
    void InitInstance(const std::wstring& commandLine);
};
