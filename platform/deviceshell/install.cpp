#include "platform/base/uniquefd.h"
#include "platform/deviceshell/install.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/device.h"
#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"

namespace platform {

namespace {

bool MakeDeviceFolder(const std::wstring& path, std::ostream& err)
{
    if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    err << "deviceshell: cannot create " << ToUtf8(path) << " (error " << GetLastError() << ")\n";
    return false;
}

// Points a device link at a built program, replacing an older link but never
// a real file.
bool LinkProgram(const std::string& link, const std::string& target, std::ostream& err)
{
    char current[4096];
    const ssize_t n = readlink(link.c_str(), current, sizeof current - 1);
    if (n >= 0 && std::string(current, static_cast<std::size_t>(n)) == target)
        return true;
    struct stat st;
    if (n < 0 && lstat(link.c_str(), &st) == 0) {
        err << "deviceshell: " << link << " is not a link; left as it is\n";
        return true;
    }
    const std::string temporary = link + ".new";
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), link.c_str()) != 0) {
        err << "deviceshell: cannot link " << link << " to " << target << '\n';
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool WriteFileIfChanged(const std::string& path, const std::string& content, std::ostream& err)
{
    std::string existing;
    if (const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)); fd) {
        char buffer[512];
        for (ssize_t n; (n = read(fd.get(), buffer, sizeof buffer)) > 0;)
            existing.append(buffer, static_cast<std::size_t>(n));
        if (existing == content)
            return true;
    }
    const std::string temporary = path + ".new";
    ScopeGuard failed([&] {
        unlink(temporary.c_str());
        err << "deviceshell: cannot write " << path << '\n';
    });
    UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || write(fd.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        fsync(fd.get()) != 0 || fd.Close() != 0 || rename(temporary.c_str(), path.c_str()) != 0)
        return false;
    failed.Dismiss();
    return true;
}

// An argument of a desktop entry's Exec line: quoted where it must be, with
// the quoting's escapes, then the string value's own.
std::string ExecArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c == '%' ? std::string("%%") : std::string(1, c);  // not a field code
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted)
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return value;
}

// A single-line string value of a desktop entry.
std::string EntryText(const std::string& text)
{
    std::string value;
    for (const char c : text)
        value += c == '\n' ? std::string(" ") : std::string(1, c);
    return value;
}

std::string FolderOf(const char* variable, const char* fallback)
{
    if (const char* set = std::getenv(variable); set && *set == '/')
        return set;
    const char* home = std::getenv("HOME");
    return home ? std::string(home) + fallback : std::string();
}

bool MakeHostFolders(const std::string& path)
{
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool WriteDesktopEntries(const InstallManifest& manifest, const std::string& programsFolder, std::ostream& out,
                         std::ostream& err)
{
    const InstallManifest::DesktopEntry& desktop = manifest.desktop;
    if (desktop.id.empty() || manifest.programs.empty())
        return true;
    const std::string device = "PARLEX_HOME=" + DeviceHomePath();
    const std::string program = programsFolder + "/" + manifest.programs.front().builtName;
    const std::string applications = FolderOf("XDG_DATA_HOME", "/.local/share") + "/applications";
    const std::string autostart = FolderOf("XDG_CONFIG_HOME", "/.config") + "/autostart";
    if (applications.front() != '/' || !MakeHostFolders(applications) || !MakeHostFolders(autostart)) {
        err << "deviceshell: cannot create " << applications << " or " << autostart << '\n';
        return false;
    }
    const std::string entry = applications + "/" + desktop.id + ".desktop";
    const std::string started = autostart + "/" + desktop.id + "-deviceshell.desktop";
    bool ok = WriteFileIfChanged(entry,
                                 "[Desktop Entry]\nType=Application\nName=" + EntryText(desktop.name) +
                                     "\nComment=" + EntryText(desktop.comment) + "\nExec=env " + ExecArgument(device) +
                                     " " + ExecArgument(program) + "\nIcon=" + EntryText(programsFolder + "/" + desktop.iconFile) +
                                     "\nTerminal=false\nCategories=Audio;AudioVideo;Recorder;\nStartupNotify=false\n",
                                 err);
    ok = WriteFileIfChanged(started,
                            "[Desktop Entry]\nType=Application\nName=" + EntryText(desktop.name) +
                                " device shell\nComment=Alarms and the side button of " + EntryText(desktop.name) +
                                "\nExec=env " + ExecArgument(device) + " " + ExecArgument(programsFolder + "/deviceshell") +
                                " run\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n",
                            err) &&
         ok;
    out << "Desktop entry " << entry << "\nStarted at login: " << started << '\n';
    return ok;
}

}  // namespace

std::string ShortcutText(const std::wstring& target)
{
    return std::to_string(target.size()) + "#" + ToUtf8(target);
}

bool InstallDevice(const InstallManifest& manifest, const std::string& programsFolder, std::ostream& out,
                   std::ostream& err)
{
    if (DeviceRootHostPath().empty()) {
        err << "deviceshell: cannot create the device in " << DeviceHomePath() << '\n';
        return false;
    }
    for (const std::wstring& folder : {std::wstring(L"\\Program Files"), manifest.installDir, std::wstring(L"\\Windows"),
                                       std::wstring(L"\\Windows\\Start Menu"), std::wstring(L"\\Windows\\Start Menu\\Programs")}) {
        if (!MakeDeviceFolder(folder, err))
            return false;
    }

    bool ok = true;
    for (const InstallManifest::Program& program : manifest.programs) {
        const std::string built = programsFolder + "/" + program.builtName;
        if (access(built.c_str(), F_OK) != 0)
            continue;  // not built yet
        const std::wstring device = manifest.installDir + L"\\" + program.deviceName;
        ok = LinkProgram(HostPath(device, PathUse::Create, nullptr), built, err) && ok;
        out << ToUtf8(device) << " -> " << built << '\n';
    }

    const std::wstring started = L"\"" + manifest.installDir + L"\\" + manifest.shortcutProgram + L"\"";
    ok = WriteFileIfChanged(HostPath(manifest.shortcutPath, PathUse::Create, nullptr), ShortcutText(started), err) && ok;

    ScopedKey settings;
    LONG result = settings.Create(HKEY_CURRENT_USER, manifest.settingsKey.c_str());
    if (result == ERROR_SUCCESS)
        result = settings.SetString(L"InstallDir", manifest.installDir.c_str());
    // The button's assignment is the user's: only missing values are added.
    ScopedKey button;
    if (result == ERROR_SUCCESS)
        result = button.Create(HKEY_LOCAL_MACHINE, manifest.buttonKey.c_str());
    for (const wchar_t* name : {L"ResetCmd", L""}) {
        if (result == ERROR_SUCCESS && !button.Has(name))
            result = button.SetString(name, L"");
    }
    if (result != ERROR_SUCCESS) {
        err << "deviceshell: cannot write the registry (error " << result << ")\n";
        return false;
    }
    ok = WriteDesktopEntries(manifest, programsFolder, out, err) && ok;
    out << "Device installed in " << DeviceHomePath() << '\n';
    return ok;
}

}  // namespace platform
