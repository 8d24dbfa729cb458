// The program around its windows: the application and its device screen,
// termination signals, message boxes, work beside the screen, and the
// program's title.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/windows/windows.h"

class QWidget;

namespace platform {

// Makes the QApplication and the device screen (once). Programs with
// screens call it first thing in main.
void InitializeApplication(int& argc, char** argv);
// Makes the QApplication without a device screen, for programs that show
// no screen of their own (notifications and message boxes only). Where no
// display answers, the program runs on: notifications go to the desktop's
// notification service alone, and a message box is written to stderr and
// answered as closing it would (OK, or No).
void InitializeWindowlessApplication(int& argc, char** argv);
// True when InitializeWindowlessApplication found no display.
bool RunsWithoutDisplay();

// Programs that end on the termination signals call this first thing in
// main, before any thread starts: SIGINT, SIGTERM and SIGHUP are held in
// every thread until EndOnTerminationSignals takes them, so one that comes
// while the program starts is kept rather than lost or fatal. Programs it
// starts get them as usual.
void HoldTerminationSignals();
// SIGINT, SIGTERM and SIGHUP (Ctrl-C, logging out) end the program as
// closing its window does: every loop hears WM_QUIT, so open screens finish
// what they hold (a recording is stopped and its file completed).
void EndOnTerminationSignals();

// The dialog font's base units in pixels, as MapDialogRect uses them.
struct DialogBaseUnits {
    int cx;
    int cy;
};
DialogBaseUnits GetDialogBaseUnits();

// The screen window itself, for screenshots and tests.
QWidget* DeviceScreen();

// Opens the device's Start menu where the pointer is, a popup of over (the
// device screen; null in a program without one).
void OpenStartMenu(QWidget* over);

// Runs a task once, right after the first window shown on the device screen
// has painted (for start-up measurements).
void CallAfterFirstScreenPaint(std::function<void()> then);

// Runs a task once, right after the window (or one of its children) has
// painted for the first time; nothing runs if the window goes first.
void CallAfterFirstPaint(HWND hwnd, std::function<void()> then);

// Where message boxes go instead of the screen while a hook is set (tests
// answer them so): it gets the text, the caption and the type, and returns
// the button. Returns the previous hook; an empty one shows boxes again.
using MessageBoxHook = std::function<int(const std::wstring& text, const std::wstring& caption, UINT type)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Runs work on a thread of its own and returns once it has ended: the one
// way the program is busy. Its messages and timers go on meanwhile, so its
// windows do not freeze, but no key or tap reaches them, and the requests
// of other programs wait (BroadcastsHeld) until the work has ended. Once
// the work has taken longer than delayMs, a box over the device screen
// shows the text, how far the work is (progress() from 0 to 100, asked from
// time to time on this thread) and "Cancel" (Escape too), which sets the
// flag work is given; so does the program's end. The work looks at the
// flag as often as it can and, once set, ends soon and leaves things as
// they were. True when the work ran without being cancelled.
bool RunWithProgressBox(const std::wstring& text, const std::function<void(const std::atomic<bool>& cancelled)>& work,
                        const std::function<int()>& progress, DWORD delayMs = 500);

// The caption of message boxes that name none and of error reports, and the
// device screen's title; until it is set, the name the program was started
// by.
void SetProgramTitle(const std::wstring& title);
const std::wstring& ProgramTitle();

}  // namespace platform
