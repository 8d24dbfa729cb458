// What the product puts on the device: its programs' names in its install
// folder, and the Start-menu shortcut that starts the recorder.
#pragma once

inline constexpr const wchar_t* kDefaultInstallDir = L"\\Program Files\\Parlex";
inline constexpr const wchar_t* kRecorderProgram = L"parlex.exe";
inline constexpr const wchar_t* kNotifierProgram = L"pxnotif.exe";
inline constexpr const wchar_t* kTodayItemLibrary = L"pxplug.dll";

#define PX_SHORTCUT L"\\Windows\\Start Menu\\Programs\\Parlex.lnk"
inline constexpr const wchar_t* kRecorderShortcutName = L"Parlex.lnk";
inline constexpr const wchar_t* kRecorderShortcut = PX_SHORTCUT;
// The side button's command while the recorder owns it: the shortcut in
// quotes.
inline constexpr const wchar_t* kSideButtonCommand = L"\"" PX_SHORTCUT L"\"";
#undef PX_SHORTCUT

#include <iosfwd>

// Each program's start: the device is installed, or repaired, for the
// installation the program runs from when it is not. False, with a message
// on err, when that cannot be done.
bool SetUpDeviceAtStart(std::ostream& err);
