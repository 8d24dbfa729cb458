// Installing the device: the folders, links, shortcut and registry entries
// that the handheld's installer would have left behind. Idempotent: running
// it again repairs what is missing and keeps the user's choices.
#pragma once

#include <iosfwd>
#include <string>

namespace platform {

inline constexpr const wchar_t* kInstallDir = L"\\Program Files\\Parlex";
inline constexpr const wchar_t* kShortcutPath = L"\\Windows\\Start Menu\\Programs\\Parlex.lnk";
inline constexpr const wchar_t* kSideButtonKey = L"Software\\Microsoft\\Shell\\Keys\\40C6";

// The handheld's shortcut text: the length of the target, "#", the target.
std::string ShortcutText(const std::wstring& target);

// programsFolder holds the built programs (parlex, pxnotif, pxplug.so);
// those not built are skipped. Reports what it did on out; returns false
// with a message on err when the device cannot be installed.
bool InstallDevice(const std::string& programsFolder, std::ostream& out, std::ostream& err);

}  // namespace platform
