// Installing the device: the folders, links, shortcut and registry entries
// that the handheld's installer would have left behind for a product.
// Idempotent: running it again repairs what is missing and keeps the user's
// choices.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/base/installation.h"

namespace platform {

// What a product installs: its programs (the name in the install folder,
// and the file the link points at: in the installation's programs folder,
// or its libraries folder for a library), the
// Start-menu shortcut and the program it starts, the settings key (below
// HKEY_CURRENT_USER) that is told the install folder as "InstallDir", and
// the key of the hardware button it may be given (below HKEY_LOCAL_MACHINE;
// its command and "ResetCmd" are made empty where missing).
struct InstallManifest {
    struct Program {
        std::wstring deviceName;
        std::string builtName;
        bool library = false;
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
    // file in the resources folder.
    struct DesktopEntry {
        std::string id;
        std::string name;
        std::string comment;
        std::string iconFile;
    } desktop;
};

// A build tree's desktop entries go to $XDG_DATA_HOME/applications/<id>.desktop
// and $XDG_CONFIG_HOME/autostart/<id>-deviceshell.desktop (by default below
// ~/.local/share and ~/.config); both start the programs on this device
// (PARLEX_HOME, made absolute). An installed product has the system's entries of the same
// names: it writes none, and takes away the ones a build tree left.

// The manifest `deviceshell install` installs: defined by the product that
// is linked into the device shell.
const InstallManifest& DeviceInstallManifest();

// The handheld's shortcut text: the length of the target, "#", the target.
std::string ShortcutText(const std::wstring& target);

// Which of a build tree's desktop entries an install writes: both (the
// install a user asks for), or those that start no other device (a
// program's first start, which may be on a scratch device the user removes
// afterwards: the user's entries keep starting the device they start).
enum class DesktopEntries { write, leaveAnotherDevices };

// Links the device to the installation's programs; those not built are
// skipped. Reports what it did on out; returns false with a message on err
// when the device cannot be installed.
bool InstallDevice(const InstallManifest& manifest, const Installation& installation, std::ostream& out,
                   std::ostream& err, DesktopEntries entries = DesktopEntries::write);

// Whether the device is installed with links to that installation (each
// of its programs there linked, the Start-menu shortcut in place).
bool DeviceInstalledFor(const InstallManifest& manifest, const Installation& installation);

// A program's first start: installs or repairs the device when it is not
// installed for this installation, one program at a time; quiet when it
// is. The user's button assignment, alarms and settings are kept. False,
// with a message on err, when the device cannot be installed.
bool EnsureDeviceInstalled(const InstallManifest& manifest, const Installation& installation, std::ostream& err);

// Starts the installation's resident device shell ("deviceshell run", in
// the background, its output appended to deviceshell.log in the device
// home) unless one runs for this device, or PARLEX_NO_AUTOSTART is set.
// True when one runs or was started.
bool StartResidentShell(const Installation& installation);

// The lock the resident shell of this device holds while it runs.
std::string ResidentShellLockPath();

}  // namespace platform
