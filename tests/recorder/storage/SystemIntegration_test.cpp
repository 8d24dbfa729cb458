/*
 * Checks how the recorder takes over the device's side button and how it adds itself to the Today
 * screen, both by way of keys under HKEY_LOCAL_MACHINE. The button tests write an assignment,
 * switch recording on or off and read the assignment back. The Today test runs as one sequence in
 * which each step builds on the registry state left by the last. It also creates a window whose
 * procedure counts refresh messages in g_refreshes, so that the broadcasts can be checked along
 * with the stored values.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/windows.h"
#include "recorder/storage/SystemIntegration.h"
#include "shared/registry/RegistryKey.h"
#include "shared/registry/ProductKeys.h"

namespace {

// Returns a marker in place of text when the key or the value can't be read, so a comparison tells
// a missing key, a missing value and an empty string apart. A null name reads the key's default
// value.
std::wstring Text(HKEY root, const wchar_t* path, const wchar_t* name)
{
    RegistryKey key;
    wchar_t text[260] = {};
    if (key.Open(root, path) != ERROR_SUCCESS)
        return L"<no key>";
    if (key.QueryString(name, text, 260) != ERROR_SUCCESS)
        return L"<no value>";
    return text;
}

// The assignment goes into the key's default value. A null reset writes no "ResetCmd", but doesn't
// remove one stored by an earlier call.
void MakeButtonKey(const wchar_t* assignment, const wchar_t* reset)
{
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kSideButtonKey), ERROR_SUCCESS);
    key.SetString(nullptr, assignment);
    if (reset)
        key.SetString(L"ResetCmd", reset);
}

TEST(SideButtonTest, WithoutTheButtonKeyNothingChanges)
{
    EXPECT_FALSE(IsSideButtonRecording());
    SetSideButtonRecording(TRUE);
    SetSideButtonRecording(FALSE);
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kSideButtonKey, nullptr), L"<no key>");
}

TEST(SideButtonTest, TheRecorderTakesAndGivesBackTheButton)
{
    // Quotes, the shortcut's folder and trailing arguments make no difference in these rows, but
    // letter case does.
    const struct {
        const wchar_t* assignment;
        bool recorders;
    } cases[] = {
        {L"\"\\Windows\\Start Menu\\Programs\\Parlex.lnk\"", true},
        {L"\\Windows\\Parlex.lnk -x", true},
        {L"\"\\windows\\start menu\\programs\\parlex.lnk\"", false},  // another case is another program's
        {L"\\Windows\\Voice.lnk", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        MakeButtonKey(c.assignment, nullptr);
        EXPECT_EQ(IsSideButtonRecording(), c.recorders);
    }

    MakeButtonKey(L"\\Windows\\Camera.lnk", nullptr);
    SetSideButtonRecording(TRUE);
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kSideButtonKey, nullptr), L"\"\\Windows\\Start Menu\\Programs\\Parlex.lnk\"");
    // The path has 39 characters and the two quotes make 41.
    EXPECT_EQ(std::wstring(kSideButtonCommand).size(), 41u);
    EXPECT_TRUE(IsSideButtonRecording());
    SetSideButtonRecording(FALSE);  // no "ResetCmd": the button is left unassigned
    // The Camera assignment that was overwritten is not remembered, so giving the button back
    // doesn't restore it.
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kSideButtonKey, nullptr), L"");
    EXPECT_FALSE(IsSideButtonRecording());

    MakeButtonKey(L"\"\\Windows\\Start Menu\\Programs\\Parlex.lnk\"", L"\\Windows\\Camera.lnk");
    SetSideButtonRecording(FALSE);
    // With "ResetCmd" present, its text becomes the assignment again.
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kSideButtonKey, nullptr), L"\\Windows\\Camera.lnk");
}

// Counts the Today refreshes that reach this program's windows.
int g_refreshes = 0;

LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Both parameters must match, so a WM_WININICHANGE sent for some other setting is not counted.
    if (message == WM_WININICHANGE && wParam == 0xF2 && lParam == 0)
        ++g_refreshes;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(TodayItemTest, TheItemIsWrittenWholeRemovedAndEachChangeRefreshesTheTodayScreen)
{
    platform::EnsureEventLoop();
    WNDCLASSW cls{};
    cls.lpfnWndProc = &CountingProc;
    cls.lpszClassName = L"TodayScreen";
    RegisterClassW(&cls);
    HWND today = CreateWindowExW(0, L"TodayScreen", L"Today", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(today, nullptr);

    EXPECT_EQ(IsTodayItemEnabled(), 0u);
    UnregisterTodayItem();  // nothing there: no refresh
    EXPECT_EQ(g_refreshes, 0);

    RegisterTodayItem();  // without "InstallDir"
    // No messages are pumped between the call and this check, so the refresh must have reached the
    // window by the time the call returns.
    EXPECT_EQ(g_refreshes, 1);
    EXPECT_EQ(IsTodayItemEnabled(), 1u);
    // With no install folder to put in front, only the backslash and the library's name are left.
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kTodayItemKey, L"DLL"), L"\\pxplug.dll");
    RegistryKey item;
    ASSERT_EQ(item.Open(HKEY_LOCAL_MACHINE, kTodayItemKey), ERROR_SUCCESS);
    for (const auto& [name, value] : {std::pair{L"Enabled", 1u}, {L"Flags", 0u}, {L"Option", 0u}, {L"Type", 4u},
                                      {L"Order", 20u}}) {
        // None of the expected values is 99, so a read that stores nothing can't pass for a match.
        DWORD stored = 99;
        EXPECT_EQ(item.QueryDword(name, stored), ERROR_SUCCESS);
        EXPECT_EQ(stored, value);
    }
    item.Close();

    // The user switched it off; the recorder's start switches it on again.
    {
        RegistryKey off;
        ASSERT_EQ(off.Open(HKEY_LOCAL_MACHINE, kTodayItemKey), ERROR_SUCCESS);
        off.SetDword(L"Enabled", 0);
    }
    // The key is still there with its other values; the answer follows the stored "Enabled" value.
    EXPECT_EQ(IsTodayItemEnabled(), 0u);
    {
        RegistryKey settings;
        ASSERT_EQ(settings.Create(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS);
        settings.SetString(L"InstallDir", L"\\Program Files\\Parlex");
    }
    // The settings screen's OK: removed, then added, two refreshes.
    g_refreshes = 0;
    UnregisterTodayItem();
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kTodayItemKey, L"DLL"), L"<no key>");
    RegisterTodayItem();
    EXPECT_EQ(g_refreshes, 2);
    EXPECT_EQ(IsTodayItemEnabled(), 1u);
    // "InstallDir" is set by now, so the library's path starts with that folder.
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kTodayItemKey, L"DLL"), L"\\Program Files\\Parlex\\pxplug.dll");
    EXPECT_TRUE(IsTodayItemInstalled());
    // Written while "InstallDir" was missing, or its library value lost:
    // not the installed item, so the recorder's start writes it again.
    for (const wchar_t* library : {L"\\pxplug.dll", static_cast<const wchar_t*>(nullptr)}) {
        // The first pass stores a path without the install folder and the second deletes the
        // value. "Enabled" is untouched in both, so being enabled is not enough to count as
        // installed.
        RegistryKey key;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kTodayItemKey), ERROR_SUCCESS);
        if (library)
            key.SetString(L"DLL", library);
        else
            RegDeleteValueW(key.Handle(), L"DLL");
        EXPECT_FALSE(IsTodayItemInstalled());
    }
    DestroyWindow(today);
}

}  // namespace
