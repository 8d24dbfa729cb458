// Installing the device: the folders, links, shortcut and registry entries
// that the handheld's installer would have left behind for a product.
// Idempotent: running it again repairs what is missing and keeps the user's
// choices.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace platform {

// What a product installs: its programs (the name in the install folder,
// and the built file in the programs folder the link points at), the
// Start-menu shortcut and the program it starts, the settings key (below
// HKEY_CURRENT_USER) that is told the install folder as "InstallDir", and
// the key of the hardware button it may be given (below HKEY_LOCAL_MACHINE;
// its command and "ResetCmd" are made empty where missing).
struct InstallManifest {
    struct Program {
        std::wstring deviceName;
        std::string builtName;
    };
    std::wstring installDir;
    std::vector<Program> programs;
    std::wstring shortcutPath;
    std::wstring shortcutProgram;
    std::wstring settingsKey;
    std::wstring buttonKey;
    // The desktop's menu entry for the main program, and the entry that
    // starts the device shell at each login (freedesktop desktop entries):
    // the file names' stem, the name and comment shown, and the icon, a
    // built file in the programs folder.
    struct DesktopEntry {
        std::string id;
        std::string name;
        std::string comment;
        std::string iconFile;
    } desktop;
};

// The desktop entries go to $XDG_DATA_HOME/applications/<id>.desktop and
// $XDG_CONFIG_HOME/autostart/<id>-deviceshell.desktop (by default below
// ~/.local/share and ~/.config); both start the programs on this device
// (PARLEX_HOME).

// The manifest `deviceshell install` installs: defined by the product that
// is linked into the device shell.
const InstallManifest& DeviceInstallManifest();

// The handheld's shortcut text: the length of the target, "#", the target.
std::string ShortcutText(const std::wstring& target);

// programsFolder holds the built programs; those not built are skipped.
// Reports what it did on out; returns false with a message on err when the
// device cannot be installed.
bool InstallDevice(const InstallManifest& manifest, const std::string& programsFolder, std::ostream& out,
                   std::ostream& err);

}  // namespace platform
