#include "platform/base/uniquefd.h"
#include "platform/deviceshell/install.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include "platform/base/device.h"
#include "platform/base/environment.h"
#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"

namespace platform {

namespace {

// What the messages begin with: the program that says them (every program
// of the product sets the device up at its start).
std::string Who() { return std::string(program_invocation_short_name) + ": "; }

// How long a program waits for another one setting up the device.
constexpr auto kInstallLockPatience = std::chrono::seconds(10);

bool MakeDeviceFolder(const std::wstring& path, std::ostream& err)
{
    if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    err << Who() << "cannot create " << ToUtf8(path) << ": " << ErrorReason(GetLastError()) << "\n";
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
        err << Who() << link << " is not a link; left as it is\n";
        return true;
    }
    const std::string temporary = link + ".new";
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), link.c_str()) != 0) {
        err << Who() << "cannot link " << link << " to " << target << '\n';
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
        err << Who() << "cannot write " << path << '\n';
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

std::string ReadLink(const std::string& link)
{
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

std::string BuiltFile(const InstallManifest::Program& program, const Installation& installation)
{
    return (program.library ? installation.libraries : installation.programs) + "/" + program.builtName;
}

std::string FolderOf(const char* variable, const char* fallback)
{
    if (const char* set = std::getenv(variable); set && *set == '/')
        return set;
    const char* home = std::getenv("HOME");
    return home ? std::string(home) + fallback : std::string();
}

// Folders that are missing (~/.config, ~/.local/share/applications) are
// made private, as the XDG rules have a missing base folder made.
bool MakeHostFolders(const std::string& path)
{
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Where a build tree's desktop entries go.
struct EntryFiles {
    std::string applications, autostart, entry, started;
};

EntryFiles EntryFilesOf(const InstallManifest::DesktopEntry& desktop)
{
    EntryFiles files;
    files.applications = FolderOf("XDG_DATA_HOME", "/.local/share") + "/applications";
    files.autostart = FolderOf("XDG_CONFIG_HOME", "/.config") + "/autostart";
    files.entry = files.applications + "/" + desktop.id + ".desktop";
    files.started = files.autostart + "/" + desktop.id + "-deviceshell.desktop";
    return files;
}

// An installed product's menu entry and login start are the system's: a
// build tree's entries of the same names (which would hide them, and may
// lead into a build that is gone) are taken away; files of those names
// that a build did not write are left.
// A desktop entry's text; empty where there is none.
std::string EntryContent(const std::string& path)
{
    std::string content;
    if (const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)); fd) {
        char buffer[512];
        for (ssize_t n; (n = read(fd.get(), buffer, sizeof buffer)) > 0 && content.size() < 65536;)
            content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

void RemoveBuildEntries(const InstallManifest& manifest, std::ostream& out)
{
    const EntryFiles files = EntryFilesOf(manifest.desktop);
    for (const std::string& path : {files.entry, files.started}) {
        if (EntryContent(path).find("\nExec=env PARLEX_HOME=") != std::string::npos && unlink(path.c_str()) == 0)
            out << "Removed the build's desktop entry " << path << '\n';
    }
}

// The device's folder as the entries name it: a relative one is taken from
// the current folder, where the program was started.
std::string AbsoluteDeviceHome()
{
    std::string home = DeviceHomePath();
    if (home.empty() || home.front() == '/')
        return home;
    char current[4096];
    if (!getcwd(current, sizeof current))
        return home;
    while (home.starts_with("./"))
        home.erase(0, 2);
    return std::string(current) + (home == "." ? "" : "/" + home);
}

bool WriteDesktopEntries(const InstallManifest& manifest, const Installation& installation, DesktopEntries which,
                         std::ostream& out, std::ostream& err)
{
    const InstallManifest::DesktopEntry& desktop = manifest.desktop;
    if (desktop.id.empty() || manifest.programs.empty())
        return true;
    if (!installation.built) {
        RemoveBuildEntries(manifest, out);
        return true;
    }
    const std::string& programsFolder = installation.programs;
    const std::string device = "PARLEX_HOME=" + AbsoluteDeviceHome();
    const std::string program = BuiltFile(manifest.programs.front(), installation);
    const auto [applications, autostart, entry, started] = EntryFilesOf(desktop);
    if (applications.front() != '/' || !MakeHostFolders(applications) || !MakeHostFolders(autostart)) {
        err << Who() << "cannot create " << applications << " or " << autostart << '\n';
        return false;
    }
    // An entry that starts this device is kept up to date; one that starts
    // another device is left to it unless the user asked for this install.
    const auto ours = [&](const std::string& path) {
        const std::string content = EntryContent(path);
        return which == DesktopEntries::write || content.empty() ||
               content.find("\nExec=env " + ExecArgument(device) + " ") != std::string::npos;
    };
    if (!ours(entry) || !ours(started)) {
        out << "Desktop entries left as they are: they start another device\n";
        return true;
    }
    bool ok = WriteFileIfChanged(entry,
                                 "[Desktop Entry]\nType=Application\nName=" + EntryText(desktop.name) +
                                     "\nComment=" + EntryText(desktop.comment) + "\nExec=env " + ExecArgument(device) +
                                     " " + ExecArgument(program) + "\nIcon=" + EntryText(installation.resources + "/" + desktop.iconFile) +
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

bool InstallDevice(const InstallManifest& manifest, const Installation& installation, std::ostream& out,
                   std::ostream& err, DesktopEntries entries)
{
    if (DeviceRootHostPath().empty()) {
        err << Who() << "cannot create the device in " << DeviceHomePath() << '\n';
        return false;
    }
    for (const std::wstring& folder : {std::wstring(L"\\Program Files"), manifest.installDir, std::wstring(L"\\Windows"),
                                       std::wstring(L"\\Windows\\Start Menu"), std::wstring(L"\\Windows\\Start Menu\\Programs")}) {
        if (!MakeDeviceFolder(folder, err))
            return false;
    }

    bool ok = true;
    for (const InstallManifest::Program& program : manifest.programs) {
        const std::string built = BuiltFile(program, installation);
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
        err << Who() << "cannot write the registry: " << ErrorReason(static_cast<DWORD>(result)) << "\n";
        return false;
    }
    ok = WriteDesktopEntries(manifest, installation, entries, out, err) && ok;
    out << "Device installed in " << DeviceHomePath() << '\n';
    return ok;
}

namespace {

// The registry holds what the install wrote: an install folder under the
// settings key, and the button's key with both its values. A registry
// deleted or reset, or an install cut off before its registry writes,
// leaves them missing while the links are in place.
bool RegistryInstalledFor(const InstallManifest& manifest)
{
    ScopedKey settings, button;
    if (settings.Open(HKEY_CURRENT_USER, manifest.settingsKey) != ERROR_SUCCESS ||
        button.Open(HKEY_LOCAL_MACHINE, manifest.buttonKey) != ERROR_SUCCESS || !button.Has(L"ResetCmd") ||
        !button.Has(L""))
        return false;
    // A folder set there by hand stays; only a missing one is written again.
    char data[2 * (MAX_PATH + 1)];
    DWORD type = 0, size = sizeof data;
    return RegQueryValueExW(settings.get(), L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
               ERROR_SUCCESS &&
           type == REG_SZ && !RegStringText(std::string_view(data, size)).empty();
}

}  // namespace

bool DeviceInstalledFor(const InstallManifest& manifest, const Installation& installation)
{
    if (DeviceRootHostPath().empty() || !RegistryInstalledFor(manifest))
        return false;
    for (const InstallManifest::Program& program : manifest.programs) {
        const std::string built = BuiltFile(program, installation);
        if (access(built.c_str(), F_OK) != 0)
            continue;
        const std::string link = HostPath(manifest.installDir + L"\\" + program.deviceName, PathUse::Existing, nullptr);
        if (link.empty() || ReadLink(link) != built)
            return false;
    }
    return !HostPath(manifest.shortcutPath, PathUse::Existing, nullptr).empty();
}

bool EnsureDeviceInstalled(const InstallManifest& manifest, const Installation& installation, std::ostream& err)
{
    if (DeviceInstalledFor(manifest, installation))
        return true;
    const std::string home = DeviceHomePath();
    if (home.empty() || !EnsureDeviceHome(home)) {
        err << Who() << "cannot create the device in " << home << '\n';
        return false;
    }
    // Programs started together install it once: the others wait, then
    // find it done. A program stopped while it installs (Ctrl-Z) holds the
    // lock: the wait is said after a second and given up after a while.
    const std::string lockPath = home + "/install.lock";
    const UniqueFd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    const auto start = std::chrono::steady_clock::now();
    bool said = false;
    while (lock && flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= kInstallLockPatience) {
            err << Who() << "gave up waiting for another program setting up the device (it holds " << lockPath
                << "; a program stopped with Ctrl-Z does: end or continue it)\n";
            return DeviceInstalledFor(manifest, installation);
        }
        if (!said && waited >= std::chrono::seconds(1)) {
            err << Who() << "waiting for another program setting up the device (it holds " << lockPath << ")\n";
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (DeviceInstalledFor(manifest, installation))
        return true;
    std::ostringstream done;
    return InstallDevice(manifest, installation, done, err, DesktopEntries::leaveAnotherDevices);
}

std::string ResidentShellLockPath() { return DeviceHomePath() + "/deviceshell.lock"; }

bool StartResidentShell(const Installation& installation)
{
    if (const char* off = std::getenv("PARLEX_NO_AUTOSTART"); off && *off)
        return false;
    const std::string home = DeviceHomePath();
    if (home.empty() || !EnsureDeviceHome(home))
        return false;
    // A shell that runs holds the lock.
    {
        const UniqueFd lock(open(ResidentShellLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock)
            return false;
        if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK;
    }
    // Everything the child needs is made before it forks: between fork and
    // exec only the system is called.
    const std::string program = installation.programs + "/deviceshell";
    const std::string log = home + "/deviceshell.log";
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("run"), nullptr};
    const StartedProgramsEnvironment environment;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // In a session of its own, and once more forked, so that it is
        // nobody's child and outlives this program.
        setsid();
        if (fork() != 0)
            _exit(0);
        // Signals this program holds are not the shell's.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execve(program.c_str(), argv, environment.Entries());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
