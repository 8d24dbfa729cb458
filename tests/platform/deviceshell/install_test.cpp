#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <future>
#include <sstream>
#include <unistd.h>

#include "platform/base/device.h"
#include "platform/deviceshell/install.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"
#include "tests/support/RegistryFaults.h"
#include "tests/support/TestSupport.h"

namespace {

// A product of the tests' own, as a product's manifest describes it.
const platform::InstallManifest kManifest{
    L"\\Program Files\\Acme",
    {{L"memo.exe", "memo"}, {L"helper.exe", "helper"}, {L"item.dll", "item.so", true}},
    L"\\Windows\\Start Menu\\Programs\\Memo.lnk",
    L"memo.exe",
    L"Software\\Acme\\Memo",
    L"Software\\Microsoft\\Shell\\Keys\\40C1",
    {"memo", "Memo", "Notes by voice", "art/memo.png"},
};

std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name)
{
    platform::ScopedKey key;
    char data[1024];
    DWORD type = 0, size = sizeof data;
    if (key.Open(root, path) != ERROR_SUCCESS ||
        RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return L"<absent>";
    return platform::RegStringText(std::string_view(data, size));
}

// A build tree: everything beside the programs.
platform::Installation Built(const std::string& programs) { return {programs, programs, programs, true}; }

std::string Host(const wchar_t* device) { return platform::HostPath(device, platform::PathUse::Existing, nullptr); }

std::string LinkTarget(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

TEST(InstallTest, ShortcutTextCountsTheTarget)
{
    EXPECT_EQ(platform::ShortcutText(L"\"\\Program Files\\Acme\\memo.exe\""), "30#\"\\Program Files\\Acme\\memo.exe\"");
}

TEST(InstallTest, CreatesTheDeviceAndKeepsTheUsersButtonOnASecondRun)
{
    // Only the main program is built so far; the other two wait.
    const std::string programs = parlex_test::MakeTempFolder("bin");
    parlex_test::WriteFile(programs + "/memo", "#!/bin/sh\n");
    std::ostringstream out, err;
    ASSERT_TRUE(platform::InstallDevice(kManifest, Built(programs), out, err)) << err.str();

    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kManifest.settingsKey, L"InstallDir"), L"\\Program Files\\Acme");
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Acme\\memo.exe")), programs + "/memo");
    EXPECT_TRUE(Host(L"\\Program Files\\Acme\\helper.exe").empty());
    EXPECT_EQ(parlex_test::ReadFile(Host(L"\\Windows\\Start Menu\\Programs\\Memo.lnk")),
              "30#\"\\Program Files\\Acme\\memo.exe\"");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kManifest.buttonKey, L""), L"");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kManifest.buttonKey, L"ResetCmd"), L"");

    // The user gives the button to the program; the helper gets built.
    {
        platform::ScopedKey button;
        ASSERT_EQ(button.Open(HKEY_LOCAL_MACHINE, kManifest.buttonKey), ERROR_SUCCESS);
        button.SetString(L"", L"\"\\Windows\\Start Menu\\Programs\\Memo.lnk\"");
        button.SetString(L"ResetCmd", L"\\Windows\\Voice.exe");
    }
    parlex_test::WriteFile(programs + "/helper", "#!/bin/sh\n");
    ASSERT_TRUE(platform::InstallDevice(kManifest, Built(programs), out, err)) << err.str();
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kManifest.buttonKey, L""), L"\"\\Windows\\Start Menu\\Programs\\Memo.lnk\"");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kManifest.buttonKey, L"ResetCmd"), L"\\Windows\\Voice.exe");
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Acme\\helper.exe")), programs + "/helper");

    // A newer build in another folder moves the links along.
    const std::string moved = parlex_test::MakeTempFolder("bin2");
    parlex_test::WriteFile(moved + "/memo", "#!/bin/sh\n");
    ASSERT_TRUE(platform::InstallDevice(kManifest, Built(moved), out, err)) << err.str();
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Acme\\memo.exe")), moved + "/memo");
}

// The desktop's menu entry and the device shell's start at login, both on
// this device, in the folders the desktop names; a programs folder with a
// space and a quote is quoted in their command lines.
TEST(InstallTest, TheDesktopMenuAndTheLoginStartTheProgramsOnThisDevice)
{
    const std::string programs = parlex_test::MakeTempFolder("my \"bin\"");
    parlex_test::WriteFile(programs + "/memo", "#!/bin/sh\n");
    const std::string data = parlex_test::MakeTempFolder("data");
    const std::string config = parlex_test::TestRoot() + "/config";  // made by the installer
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::ostringstream out, err;
    ASSERT_TRUE(platform::InstallDevice(kManifest, Built(programs), out, err)) << err.str();

    const std::string home = "PARLEX_HOME=" + parlex_test::TestRoot() + "/home";
    const std::string quoted = "\"" + programs.substr(0, programs.find('"')) + "\\\\\"bin\\\\\"";
    EXPECT_EQ(parlex_test::ReadFile(data + "/applications/memo.desktop"),
              "[Desktop Entry]\nType=Application\nName=Memo\nComment=Notes by voice\nExec=env " + home + " " + quoted +
                  "/memo\"\nIcon=" + programs + "/art/memo.png\nTerminal=false\nCategories=Audio;AudioVideo;Recorder;\n"
                  "StartupNotify=false\n");
    EXPECT_EQ(parlex_test::ReadFile(config + "/autostart/memo-deviceshell.desktop"),
              "[Desktop Entry]\nType=Application\nName=Memo device shell\nComment=Alarms and the side button of Memo\n"
              "Exec=env " + home + " " + quoted + "/deviceshell\" run\nTerminal=false\nNoDisplay=true\n"
              "X-GNOME-Autostart-enabled=true\n");
    // What the desktop runs: the Exec line read back by the entry's rules
    // (the string's escapes, then quoting as a shell's double quotes).
    parlex_test::WriteFile(parlex_test::TestRoot() + "/exec.py",
                           "import shlex, sys\n"
                           "line = [l for l in open(sys.argv[1]) if l.startswith('Exec=')][0][5:].rstrip('\\n')\n"
                           "print('|'.join(shlex.split(line.replace('\\\\\\\\', '\\\\'))), end='')\n");
    EXPECT_EQ(parlex_test::RunShell("python3 '" + parlex_test::TestRoot() + "/exec.py' '" + data + "/applications/memo.desktop'"),
              "env|" + home + "|" + programs + "/memo");
    // The folders the installer made are the user's alone, as the XDG
    // rules have a missing base folder made.
    for (const std::string& made : {config, config + "/autostart", data + "/applications"}) {
        struct stat st{};
        ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
}

// A program's first start on another device (a scratch PARLEX_HOME, which
// the user removes afterwards) leaves the entries that start the user's
// device; where there are none yet, it writes its own, its folder made
// absolute. The install a user asks for writes them whatever they held.
TEST(InstallTest, AFirstStartOnAnotherDeviceLeavesTheEntriesOfTheUsersDevice)
{
    const std::string programs = parlex_test::MakeTempFolder("bin-entries");
    parlex_test::WriteFile(programs + "/memo", "#!/bin/sh\n");
    const std::string data = parlex_test::MakeTempFolder("data-entries");
    const std::string config = parlex_test::MakeTempFolder("config-entries");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string menu = data + "/applications/memo.desktop", login = config + "/autostart/memo-deviceshell.desktop";
    const auto starts = [](const std::string& entry) {
        const std::string content = parlex_test::ReadFile(entry);
        const std::size_t at = content.find("PARLEX_HOME=");
        return at == std::string::npos ? std::string("<none>") : content.substr(at + 12, content.find(' ', at) - at - 12);
    };
    const std::string root = parlex_test::TestRoot();
    std::ostringstream out, err;
    ASSERT_TRUE(platform::InstallDevice(kManifest, Built(programs), out, err)) << err.str();
    ASSERT_EQ(starts(menu), root + "/home");

    ASSERT_EQ(chdir(root.c_str()), 0);
    const struct {
        int line;
        const char* device;  // PARLEX_HOME, from the test's root
        bool removeEntries;  // before the start
        bool asked;          // deviceshell install rather than a first start
        const char* started; // what the entries start after it
    } cases[] = {
        {__LINE__, "scratch", false, false, "/home"},
        {__LINE__, "./scratch-two", true, false, "/scratch-two"},
        {__LINE__, "scratch-three", false, false, "/scratch-two"},
        {__LINE__, "home", false, true, "/home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        setenv("PARLEX_HOME", c.device, 1);
        if (c.removeEntries)
            unlink(menu.c_str()), unlink(login.c_str());
        if (c.asked)
            ASSERT_TRUE(platform::InstallDevice(kManifest, Built(programs), out, err)) << err.str();
        else
            ASSERT_TRUE(platform::EnsureDeviceInstalled(kManifest, Built(programs), err)) << err.str();
        EXPECT_EQ(starts(menu), root + c.started);
        EXPECT_EQ(starts(login), root + c.started);
    }
    setenv("PARLEX_HOME", (root + "/home").c_str(), 1);
}

// An installed product: programs, library and resources each in their
// folder; the desktop's entries are the system's, so the device gets none,
// and those a build tree left under the same names go (a file of that name
// the build did not write stays).
TEST(InstallTest, AnInstalledProductLinksItsFoldersAndLeavesTheDesktopToTheSystem)
{
    const std::string root = parlex_test::MakeTempFolder("usr");
    const platform::Installation installed{root + "/bin", root + "/lib/acme", root + "/share/acme", false};
    for (const std::string& folder : {installed.programs, installed.libraries, installed.resources})
        ASSERT_EQ(parlex_test::RunShell("mkdir -p '" + folder + "' && echo ok"), "ok\n");
    parlex_test::WriteFile(installed.programs + "/memo", "#!/bin/sh\n");
    parlex_test::WriteFile(installed.libraries + "/item.so", "");
    const std::string data = parlex_test::MakeTempFolder("data-installed");
    const std::string config = parlex_test::MakeTempFolder("config-installed");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::ostringstream out, err;
    ASSERT_TRUE(platform::InstallDevice(kManifest, Built(parlex_test::MakeTempFolder("old-build")), out, err)) << err.str();
    ASSERT_FALSE(parlex_test::ReadFile(data + "/applications/memo.desktop").empty());
    parlex_test::WriteFile(config + "/autostart/memo-deviceshell.desktop", "[Desktop Entry]\nName=the user's own\n");

    ASSERT_TRUE(platform::InstallDevice(kManifest, installed, out, err)) << err.str();
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Acme\\memo.exe")), installed.programs + "/memo");
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Acme\\item.dll")), installed.libraries + "/item.so");
    EXPECT_EQ(access((data + "/applications/memo.desktop").c_str(), F_OK), -1);
    EXPECT_EQ(parlex_test::ReadFile(config + "/autostart/memo-deviceshell.desktop"), "[Desktop Entry]\nName=the user's own\n");
    EXPECT_TRUE(platform::DeviceInstalledFor(kManifest, installed));
}

// A program's start installs a device that is missing, repairs one whose
// links lead into a build that is gone (the user's button and settings
// kept), and leaves one that is right alone.
TEST(InstallTest, AProgramsStartInstallsOrRepairsTheDeviceForItsInstallation)
{
    setenv("PARLEX_HOME", (parlex_test::TestRoot() + "/fresh-home").c_str(), 1);
    const std::string gone = parlex_test::MakeTempFolder("gone-build");
    parlex_test::WriteFile(gone + "/memo", "#!/bin/sh\n");
    const std::string running = parlex_test::MakeTempFolder("running-build");
    parlex_test::WriteFile(running + "/memo", "#!/bin/sh\n");
    parlex_test::WriteFile(running + "/item.so", "");
    std::ostringstream err;
    EXPECT_FALSE(platform::DeviceInstalledFor(kManifest, Built(gone)));
    ASSERT_TRUE(platform::EnsureDeviceInstalled(kManifest, Built(gone), err)) << err.str();
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Acme\\memo.exe")), gone + "/memo");
    {
        platform::ScopedKey button, settings;
        ASSERT_EQ(button.Open(HKEY_LOCAL_MACHINE, kManifest.buttonKey), ERROR_SUCCESS);
        button.SetString(L"", L"\"\\Windows\\Start Menu\\Programs\\Memo.lnk\"");
        ASSERT_EQ(settings.Open(HKEY_CURRENT_USER, kManifest.settingsKey), ERROR_SUCCESS);
        settings.SetString(L"Folder", L"\\My Documents\\Memos");
        platform::ScopedKey alarm;
        ASSERT_EQ(alarm.Create(HKEY_CURRENT_USER, kManifest.settingsKey + L"\\Alarms\\105"), ERROR_SUCCESS);
        alarm.SetString(L"Text", L"Call Bob");
    }
    ASSERT_EQ(parlex_test::RunShell("rm -r '" + gone + "' && echo ok"), "ok\n");

    EXPECT_FALSE(platform::DeviceInstalledFor(kManifest, Built(running)));
    ASSERT_TRUE(platform::EnsureDeviceInstalled(kManifest, Built(running), err)) << err.str();
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Acme\\memo.exe")), running + "/memo");
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Acme\\item.dll")), running + "/item.so");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kManifest.buttonKey, L""), L"\"\\Windows\\Start Menu\\Programs\\Memo.lnk\"");
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kManifest.settingsKey, L"Folder"), L"\\My Documents\\Memos");
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kManifest.settingsKey + L"\\Alarms\\105", L"Text"), L"Call Bob");
    EXPECT_TRUE(platform::DeviceInstalledFor(kManifest, Built(running)));

    // The registry lost what the install wrote (reset by the user, or an
    // install cut off before it wrote it): the next start writes it again.
    const struct {
        int line;
        HKEY root;
        std::wstring key;
        const wchar_t* value;  // nullptr: the whole key goes
    } losses[] = {
        {__LINE__, HKEY_CURRENT_USER, kManifest.settingsKey, L"InstallDir"},
        {__LINE__, HKEY_LOCAL_MACHINE, kManifest.buttonKey, nullptr},
        {__LINE__, HKEY_LOCAL_MACHINE, kManifest.buttonKey, L"ResetCmd"},
    };
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.line);
        if (loss.value) {
            platform::ScopedKey key;
            ASSERT_EQ(key.Open(loss.root, loss.key), ERROR_SUCCESS);
            ASSERT_EQ(RegDeleteValueW(key.get(), loss.value), ERROR_SUCCESS);
        } else {
            ASSERT_EQ(RegDeleteKeyW(loss.root, loss.key.c_str()), ERROR_SUCCESS);
        }
        EXPECT_FALSE(platform::DeviceInstalledFor(kManifest, Built(running)));
        ASSERT_TRUE(platform::EnsureDeviceInstalled(kManifest, Built(running), err)) << err.str();
        EXPECT_TRUE(platform::DeviceInstalledFor(kManifest, Built(running)));
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kManifest.settingsKey, L"InstallDir"), L"\\Program Files\\Acme");
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kManifest.buttonKey, L"ResetCmd"), L"");
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kManifest.settingsKey, L"Folder"), L"\\My Documents\\Memos");
    }
    setenv("PARLEX_HOME", (parlex_test::TestRoot() + "/home").c_str(), 1);
}

// Another program holds the install's lock (one stopped with Ctrl-Z during
// its first start): the wait is said after a second; the lock let go, the
// install goes on; never let go, the wait is given up with a message
// rather than kept for ever.
TEST(InstallTest, AHeldInstallLockIsSaidAndWaitedForABoundedTime)
{
    setenv("PARLEX_HOME", (parlex_test::TestRoot() + "/locked-home").c_str(), 1);
    const std::string programs = parlex_test::MakeTempFolder("locked-build");
    parlex_test::WriteFile(programs + "/memo", "#!/bin/sh\n");
    ASSERT_TRUE(platform::EnsureDeviceHome(platform::DeviceHomePath()));
    const auto hold = [] {
        const int fd = open((platform::DeviceHomePath() + "/install.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(flock(fd, LOCK_EX), 0);
        return fd;
    };

    int held = hold();
    std::ostringstream err;
    EXPECT_FALSE(platform::EnsureDeviceInstalled(kManifest, Built(programs), err));
    EXPECT_NE(err.str().find("waiting for another program setting up the device"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("gave up waiting"), std::string::npos) << err.str();
    EXPECT_FALSE(platform::DeviceInstalledFor(kManifest, Built(programs)));

    // Let go while the next start waits: it installs.
    std::ostringstream waited;
    auto installing = std::async(std::launch::async,
                                 [&] { return platform::EnsureDeviceInstalled(kManifest, Built(programs), waited); });
    ASSERT_EQ(installing.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
    close(held);
    EXPECT_TRUE(installing.get());
    EXPECT_NE(waited.str().find("waiting for another program"), std::string::npos) << waited.str();
    EXPECT_EQ(waited.str().find("gave up"), std::string::npos) << waited.str();
    EXPECT_TRUE(platform::DeviceInstalledFor(kManifest, Built(programs)));
    setenv("PARLEX_HOME", (parlex_test::TestRoot() + "/home").c_str(), 1);
}

// A registry that refuses the install's values (a full disk) is said in
// words, under the name of the program that set the device up.
TEST(InstallTest, ARegistryThatRefusesTheInstallIsSaidInWords)
{
    setenv("PARLEX_HOME", (parlex_test::TestRoot() + "/refusing-home").c_str(), 1);
    const std::string programs = parlex_test::MakeTempFolder("refusing-build");
    parlex_test::WriteFile(programs + "/memo", "#!/bin/sh\n");
    {
        platform::ScopedKey made;
        ASSERT_EQ(made.Create(HKEY_CURRENT_USER, L"Software"), ERROR_SUCCESS);  // the database is there
    }
    ASSERT_NO_FATAL_FAILURE(parlex_test::RefuseRegistryWrites("installdir"));
    std::ostringstream out, err;
    EXPECT_FALSE(platform::InstallDevice(kManifest, Built(programs), out, err));
    EXPECT_EQ(err.str().rfind(std::string(program_invocation_short_name) + ": cannot write the registry: ", 0), 0u)
        << err.str();
    EXPECT_EQ(err.str().find("error"), std::string::npos) << err.str();
    setenv("PARLEX_HOME", (parlex_test::TestRoot() + "/home").c_str(), 1);
}

}  // namespace
