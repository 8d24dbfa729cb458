#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <unistd.h>

#include "platform/deviceshell/install.h"
#include "platform/files/files.h"
#include "shared/registry/RegistryKey.h"
#include "tests/support/TestSupport.h"

namespace {

std::wstring ReadString(HKEY root, const wchar_t* path, const wchar_t* name)
{
    RegistryKey key;
    WCHAR buffer[MAX_PATH] = {};
    if (key.Open(root, path) != ERROR_SUCCESS || key.QueryString(name, buffer, MAX_PATH) != ERROR_SUCCESS)
        return L"<absent>";
    return buffer;
}

std::string Host(const wchar_t* device) { return platform::HostPath(device, platform::PathUse::Existing, nullptr); }

std::string LinkTarget(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

TEST(InstallTest, ShortcutTextCountsTheTarget)
{
    EXPECT_EQ(platform::ShortcutText(L"\"\\Program Files\\Parlex\\parlex.exe\""),
              "34#\"\\Program Files\\Parlex\\parlex.exe\"");
}

TEST(InstallTest, CreatesTheDeviceAndKeepsTheUsersButtonOnASecondRun)
{
    // Only the recorder is built so far; the other two wait.
    const std::string programs = parlex_test::MakeTempFolder("bin");
    parlex_test::WriteFile(programs + "/parlex", "#!/bin/sh\n");
    std::ostringstream out, err;
    ASSERT_TRUE(platform::InstallDevice(programs, out, err)) << err.str();

    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\Halvane\\Parlex\\1.0", L"InstallDir"),
              L"\\Program Files\\Parlex");
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Parlex\\parlex.exe")), programs + "/parlex");
    EXPECT_TRUE(Host(L"\\Program Files\\Parlex\\pxnotif.exe").empty());
    EXPECT_EQ(parlex_test::ReadFile(Host(L"\\Windows\\Start Menu\\Programs\\Parlex.lnk")),
              "34#\"\\Program Files\\Parlex\\parlex.exe\"");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, platform::kSideButtonKey, L""), L"");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, platform::kSideButtonKey, L"ResetCmd"), L"");

    // The user gives the button to the recorder; the notifier gets built.
    {
        RegistryKey button;
        ASSERT_EQ(button.Open(HKEY_LOCAL_MACHINE, platform::kSideButtonKey), ERROR_SUCCESS);
        button.SetString(L"", L"\"\\Windows\\Start Menu\\Programs\\Parlex.lnk\"");
        button.SetString(L"ResetCmd", L"\\Windows\\Voice.exe");
    }
    parlex_test::WriteFile(programs + "/pxnotif", "#!/bin/sh\n");
    ASSERT_TRUE(platform::InstallDevice(programs, out, err)) << err.str();
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, platform::kSideButtonKey, L""),
              L"\"\\Windows\\Start Menu\\Programs\\Parlex.lnk\"");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, platform::kSideButtonKey, L"ResetCmd"), L"\\Windows\\Voice.exe");
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Parlex\\pxnotif.exe")), programs + "/pxnotif");

    // A newer build in another folder moves the links along.
    const std::string moved = parlex_test::MakeTempFolder("bin2");
    parlex_test::WriteFile(moved + "/parlex", "#!/bin/sh\n");
    ASSERT_TRUE(platform::InstallDevice(moved, out, err)) << err.str();
    EXPECT_EQ(LinkTarget(Host(L"\\Program Files\\Parlex\\parlex.exe")), moved + "/parlex");
}

TEST(InstallTest, TheCommandInstallsWhatWasBuiltBesideIt)
{
    parlex_test::Child install({parlex_test::BuiltProgram("deviceshell"), "install"});
    std::string line, all;
    while (install.ReadLine(line))
        all += line + "\n";
    EXPECT_EQ(install.Wait(), 0);
    EXPECT_NE(all.find("Device installed in "), std::string::npos) << all;
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\Halvane\\Parlex\\1.0", L"InstallDir"),
              L"\\Program Files\\Parlex");

    parlex_test::Child wrong({parlex_test::BuiltProgram("deviceshell"), "instal"});
    EXPECT_EQ(wrong.Wait(), 2);
}

}  // namespace
