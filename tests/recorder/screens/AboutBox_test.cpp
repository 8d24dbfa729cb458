// The about box and the update check, offscreen: the labels, the link that
// opens the home page and ends the box, and the addresses on the maker's
// site (a setting).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/text.h"
#include "recorder/resources/Resources.h"
#include "recorder/screens/AboutBox.h"
#include "recorder/storage/Settings.h"
#include "shared/registry/RegistryKey.h"
#include "tests/recorder/screens/ScreenScript.h"
#include "tests/support/ScreenSupport.h"
#include "tests/support/TestSupport.h"

using namespace resources;

namespace {

// The result that the callback given to the script's Start ends the box with. It differs from both
// results the tests expect, IDOK (1) and 0, so a box ended that way fails its test.
constexpr int kRescued = 3;

class AboutBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        parlex_test::StartScreen();
        RegisterRecorderResources();
        // The browser outside a desktop is $BROWSER: a probe that notes the address.
        const std::string folder = parlex_test::MakeTempFolder("browser");
        m_opened = folder + "/opened";
        const std::string probe = folder + "/browser";
        // The probe writes to a temporary name and then renames it, because Opened takes the mere
        // existence of the file as the sign that it is complete. The echo adds the newline that
        // the expected addresses end with.
        parlex_test::WriteFile(probe, "#!/bin/sh\necho \"$1\" > '" + m_opened + ".tmp'\nmv '" + m_opened + ".tmp' '" +
                                          m_opened + "'\n");
        chmod(probe.c_str(), 0755);
        setenv("BROWSER", probe.c_str(), 1);
        // With this variable left set, a test run inside a desktop session could bypass the probe
        // in $BROWSER.
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    // Waits for the probe, which runs as a separate process. If it never reports, the expectation
    // fails and an empty string comes back instead of a read of a missing file.
    std::string Opened()
    {
        EXPECT_TRUE(parlex_test::WaitUntil([&] { return access(m_opened.c_str(), F_OK) == 0; }));
        return access(m_opened.c_str(), F_OK) == 0 ? parlex_test::ReadFile(m_opened) : std::string();
    }

    static void SetWebSite(const wchar_t* site)
    {
        RegistryKey settings;
        // A failed assertion returns from this helper only; the calling test goes on.
        ASSERT_EQ(settings.Create(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS);
        settings.SetString(L"WebSite", site);
    }

    std::string m_opened;
};

TEST_F(AboutBoxTest, TheLabelsAndOkEndingTheBoxWithOne)
{
    CAboutBox box;
    std::wstring version;
    LOGFONTW title{}, label{};
    ScreenScript script;
    // The steps are set up and started before DoModal, which does not return until the box has
    // ended. Texts and fonts are copied inside a step, while the controls still exist.
    script.WaitFor([&] { return box.m_hWnd != nullptr; }, "the about box")
        .Do([&] {
            version = box.GetDlgItem(IDC_VERSION)->GetWindowText();
            box.GetDlgItem(IDC_PRODUCT_NAME)->GetFont()->GetLogFont(&title);
            box.GetDlgItem(IDC_VERSION)->GetFont()->GetLogFont(&label);
            box.SendMessage(WM_COMMAND, ID_ABOUT_OK);
        });
    script.Start([&] { box.EndDialog(kRescued); });
    EXPECT_EQ(box.DoModal(), IDOK);
    EXPECT_EQ(version, L"     Version 5.0");
    EXPECT_EQ(label.lfWeight, FW_BOLD);
    // Negative heights give the character height, so the signs are turned before comparing: -24
    // against -13 becomes 24 > 13.
    EXPECT_GT(-title.lfHeight, -label.lfHeight);  // the title is the larger
}

TEST_F(AboutBoxTest, TheLinkOpensTheHomePageAndEndsTheBoxWithZero)
{
    CAboutBox box;
    ScreenScript script;
    script.WaitFor([&] { return box.m_hWnd != nullptr; }, "the about box").Do([&] {
        // Has the form of a real button click: control id in the low word, notification code in
        // the high word, the control's window in lParam.
        box.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_HOME_PAGE, BN_CLICKED),
                        reinterpret_cast<LPARAM>(box.GetDlgItem(IDC_HOME_PAGE)->m_hWnd));
    });
    script.Start([&] { box.EndDialog(kRescued); });
    EXPECT_EQ(box.DoModal(), 0);
    EXPECT_EQ(Opened(), "https://www.halvane.example/t/index.jsp\n");
}

TEST_F(AboutBoxTest, TheUpdateCheckOpensTheUpdatePageOfTheSiteSet)
{
    // The order matters: the unset row comes first because a site, once written, stays for later
    // rows. The empty one overwrites the mirror and gives the default address again.
    const struct {
        int line;
        const wchar_t* site;  // null: not set
        std::wstring update;
    } cases[] = {
        {__LINE__, nullptr, L"https://www.halvane.example/update.jsp?prod=Parlex_Linux&ver=5.0"},
        {__LINE__, L"https://mirror.example.org/", L"https://mirror.example.org/update.jsp?prod=Parlex_Linux&ver=5.0"},
        {__LINE__, L"", L"https://www.halvane.example/update.jsp?prod=Parlex_Linux&ver=5.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.site)
            SetWebSite(c.site);
        EXPECT_EQ(UpdateAddress(), c.update);
    }
    // No trailing slash this time, unlike the table's mirror row, yet the address must come out
    // the same.
    SetWebSite(L"https://mirror.example.org");
    CheckForUpdate();
    EXPECT_EQ(Opened(), "https://mirror.example.org/update.jsp?prod=Parlex_Linux&ver=5.0\n");
}

}  // namespace
