/*
 * Runs the built deviceshell program as a child process and then inspects what its install command
 * left behind: registry values, a link to the recorder program and a shortcut file. Device paths
 * are turned into host paths by platform::HostPath before the files are looked at.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/files/files.h"
#include "shared/install/ProductInstall.h"
#include "shared/registry/ProductKeys.h"
#include "shared/registry/RegistryKey.h"
#include "tests/support/TestSupport.h"

namespace {

// A missing key and a failed read give the same marker, which differs from the empty string a
// present value may hold.
std::wstring ReadString(HKEY root, const wchar_t* path, const wchar_t* name)
{
    RegistryKey key;
    WCHAR buffer[MAX_PATH] = {};
    if (key.Open(root, path) != ERROR_SUCCESS || key.QueryString(name, buffer, MAX_PATH) != ERROR_SUCCESS)
        return L"<absent>";
    return buffer;
}

// The device shell built for the product installs the product's programs,
// its shortcut and its keys.
TEST(ProductInstallTest, TheDeviceShellInstallsTheProductBuiltBesideIt)
{
    parlex_test::Child install({parlex_test::BuiltProgram("deviceshell"), "install"});
    std::string line, all;
    while (install.ReadLine(line))
        all += line + "\n";
    ASSERT_EQ(install.Wait(), 0) << all;
    EXPECT_NE(all.find("Device installed in "), std::string::npos) << all;

    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kSettingsKey, L"InstallDir"), kDefaultInstallDir);
    const std::wstring recorder = std::wstring(kDefaultInstallDir) + L"\\" + kRecorderProgram;
    const std::string link = platform::HostPath(recorder, platform::PathUse::Existing, nullptr);
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    // readlink adds no terminator and returns -1 on failure, so the string is built from n, and a
    // failure compares as empty.
    EXPECT_EQ(std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0), parlex_test::BuiltProgram("parlex"));
    const std::string shortcut = platform::HostPath(kRecorderShortcut, platform::PathUse::Existing, nullptr);
    // The 34 is the length of the quoted path after the #: 32 characters and two quotes.
    EXPECT_EQ(parlex_test::ReadFile(shortcut), "34#\"\\Program Files\\Parlex\\parlex.exe\"");
    // The value must exist and be empty; a missing one would read as "<absent>".
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kSideButtonKey, L"ResetCmd"), L"");

    // An unknown command must end with exit code 2.
    parlex_test::Child wrong({parlex_test::BuiltProgram("deviceshell"), "instal"});
    EXPECT_EQ(wrong.Wait(), 2);
}

}  // namespace
