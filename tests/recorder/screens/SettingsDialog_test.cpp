// The settings screen, offscreen: what it shows for what is stored, and what
// OK and Cancel write.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/base/text.h"
#include "recorder/resources/Resources.h"
#include "recorder/screens/SettingsDialog.h"
#include "recorder/storage/Settings.h"
#include "recorder/storage/SystemIntegration.h"
#include "shared/registry/RegistryKey.h"
#include "tests/recorder/screens/ScreenScript.h"
#include "tests/support/RegistryFaults.h"
#include "tests/support/ScreenSupport.h"

using namespace resources;

namespace {

// Differs from IDOK (1) and IDCANCEL (2), so a screen ended by the rescue also fails the check of
// what DoModal returned.
constexpr int kRescued = 3;

// A registry value as text: a number, a string, or "-" when it is not there.
std::string Stored(HKEY root, const wchar_t* key, const wchar_t* name)
{
    // A missing key and a missing value both come back as "-", so a test cannot tell them apart by
    // this.
    RegistryKey opened;
    if (opened.Open(root, key) != ERROR_SUCCESS)
        return "-";
    DWORD number = 0;
    if (opened.QueryDword(name, number) == ERROR_SUCCESS)
        return std::to_string(number);
    wchar_t text[260] = {};
    if (opened.QueryString(name, text, 260) == ERROR_SUCCESS)
        return platform::ToUtf8(text);
    return "-";
}

std::string Rate() { return Stored(HKEY_CURRENT_USER, kSettingsKey, L"SampleRate"); }
// The assignment is the key's unnamed default value, hence the null name.
std::string Button() { return Stored(HKEY_LOCAL_MACHINE, kSideButtonKey, nullptr); }
std::string TodayItem() { return Stored(HKEY_LOCAL_MACHINE, kTodayItemKey, L"Enabled"); }

// Runs the real dialog against the registry and compares what is stored afterwards. Run is the
// usual path; a test in which OK must leave the screen open writes its own script, because Run
// expects its command to end the screen.
class SettingsDialogTest : public testing::Test {
protected:
    // Stores no settings itself: a test writes the values it starts from, and those that expect
    // "-" count on the value not being there yet.
    void SetUp() override
    {
        parlex_test::StartScreen();
        RegisterRecorderResources();
    }

    static void StoreRate(DWORD rate) { SetSampleRate(rate); }
    static void MakeButtonKey(const wchar_t* assignment, const wchar_t* reset)
    {
        RegistryKey key;
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kSideButtonKey), ERROR_SUCCESS);
        key.SetString(nullptr, assignment);
        // With a null reset the key has no ResetCmd, as when no earlier assignment was noted.
        if (reset)
            key.SetString(L"ResetCmd", reset);
    }

    // Opens the screen, notes the rate shown and the box, lets change act on
    // the screen, then ends it with the command (IDOK or "Cancel").
    struct Shown {
        std::string rate;
        bool checked = false;
    };
    // The rate and the box are read before change acts, so the result tells what the stored
    // settings led to. A change that checks the box still gets checked == false back.
    static Shown Run(UINT command, const std::function<void(CSettingsDialog&)>& change = {})
    {
        CSettingsDialog dialog;
        Shown shown;
        ScreenScript script;
        // The controls exist only once DoModal has created the window, so the script waits for the
        // handle before it touches them.
        script.WaitFor([&] { return dialog.m_hWnd != nullptr; }, "the settings screen")
            .Do([&] {
                auto* rates = static_cast<CComboBox*>(dialog.GetDlgItem(IDC_SAMPLE_RATE));
                shown.rate = platform::ToUtf8(rates->GetLBText(rates->GetCurSel()));
                shown.checked = static_cast<CButton*>(dialog.GetDlgItem(IDC_SIDE_BUTTON))->GetCheck() == BST_CHECKED;
                if (change)
                    change(dialog);
                dialog.SendMessage(WM_COMMAND, command);
            });
        // Must come before DoModal, which blocks until the screen ends and runs the loop in which
        // the script's timer fires.
        script.Start([&] { dialog.EndDialog(kRescued); });
        EXPECT_EQ(dialog.DoModal(), command == IDOK ? IDOK : IDCANCEL);
        // Catches a screen that closed by itself before the script had sent the command.
        EXPECT_TRUE(script.Done());
        return shown;
    }
};

TEST_F(SettingsDialogTest, TheStoredRateIsShownAndOkStoresTheOneSelected)
{
    const struct {
        int line;
        DWORD stored;  // 0: none stored
        std::string shown;
        std::string afterOk;
    } cases[] = {
        {__LINE__, 0, "16000", "16000"},
        {__LINE__, 44100, "44100", "44100"},
        {__LINE__, 8000, "8000", "8000"},
        {__LINE__, 12345, "8000", "8000"},  // not offered: the first entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A rate left from before would hide the default, so the case with 0 deletes the value; if
        // the key is not there, there is nothing to delete.
        if (c.stored)
            StoreRate(c.stored);
        else if (RegistryKey settings; settings.Open(HKEY_CURRENT_USER, kSettingsKey) == ERROR_SUCCESS)
            RegDeleteValueW(settings.Handle(), L"SampleRate");
        // OK without a change writes back the rate on show, not the one stored: 12345 is not in
        // the list, entry 0 shows 8000, and 8000 replaces 12345.
        EXPECT_EQ(Run(IDOK).rate, c.shown);
        EXPECT_EQ(Rate(), c.afterOk);
    }
}

// Settings the registry refuses to keep (a full disk) are said, in words,
// and the screen stays with the choices made: nothing is dropped silently.
TEST_F(SettingsDialogTest, SettingsThatCannotBeSavedAreSaidAndTheScreenStays)
{
    // Stored before writes are refused, as this write would otherwise be refused too. It is also
    // the value that must still be there at the end.
    StoreRate(16000);
    ASSERT_NO_FATAL_FAILURE(parlex_test::RefuseRegistryWrites("samplerate"));

    AnsweredMessageBoxes boxes;
    CSettingsDialog dialog;
    ScreenScript script;
    std::string shownAfter;
    script.WaitFor([&] { return dialog.m_hWnd != nullptr; }, "the settings screen")
        .Do([&] {
            static_cast<CComboBox*>(dialog.GetDlgItem(IDC_SAMPLE_RATE))->SetCurSel(3);  // 44100
            dialog.SendMessage(WM_COMMAND, IDOK);
        })
        .WaitFor([&] { return !boxes.texts.empty(); }, "the message")
        .Do([&] {
            auto* rates = static_cast<CComboBox*>(dialog.GetDlgItem(IDC_SAMPLE_RATE));
            shownAfter = platform::ToUtf8(rates->GetLBText(rates->GetCurSel()));
            // The refused OK left the screen open, so the script has to close it for DoModal to
            // return.
            dialog.SendMessage(WM_COMMAND, ID_CANCEL);
        });
    script.Start([&] { dialog.EndDialog(kRescued); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(boxes.texts[0].rfind("The settings could not be saved: ", 0), 0u) << boxes.texts[0];
    EXPECT_EQ(boxes.texts[0].find("error"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(shownAfter, "44100");
    EXPECT_EQ(Rate(), "16000");
}

TEST_F(SettingsDialogTest, AnotherRateChosenIsStored)
{
    StoreRate(16000);
    Run(IDOK, [](CSettingsDialog& dialog) { static_cast<CComboBox*>(dialog.GetDlgItem(IDC_SAMPLE_RATE))->SetCurSel(3); });
    EXPECT_EQ(Rate(), "44100");
    // Checks the reading side too: the value in the registry and the one the program gets back
    // must agree.
    EXPECT_EQ(GetSampleRate(), 44100u);
}

// "Send e-mail as": the stored choice is shown (WAV when none or another
// value is stored), OK stores the one chosen, Cancel nothing.
TEST_F(SettingsDialogTest, TheSendFormatIsShownAndStoredAsChosen)
{
    const auto format = [] { return Stored(HKEY_CURRENT_USER, kSettingsKey, L"SendFormat"); };
    const auto shown = [](CSettingsDialog& dialog) {
        auto* formats = static_cast<CComboBox*>(dialog.GetDlgItem(IDC_SEND_FORMAT));
        return platform::ToUtf8(formats->GetLBText(formats->GetCurSel()));
    };
    const auto choose = [](int entry) {
        // The entry is captured by value because choose has returned by the time Run calls the
        // lambda.
        return [entry](CSettingsDialog& dialog) {
            static_cast<CComboBox*>(dialog.GetDlgItem(IDC_SEND_FORMAT))->SetCurSel(entry);
        };
    };
    std::string seen;
    // Nothing is stored yet and the lambda only reads, so the "0" found afterwards comes from OK
    // writing the default on show.
    Run(IDOK, [&](CSettingsDialog& dialog) { seen = shown(dialog); });
    EXPECT_EQ(seen, "WAV");
    EXPECT_EQ(format(), "0");
    Run(IDOK, choose(1));
    EXPECT_EQ(format(), "1");
    EXPECT_EQ(GetSendFormat(), SendFormat::opus);
    Run(IDOK, [&](CSettingsDialog& dialog) { seen = shown(dialog); });
    EXPECT_EQ(seen, "Opus (smaller)");
    // Opus (1) is stored and WAV (0) selected, so a Cancel that saved would turn the value into
    // "0".
    Run(ID_CANCEL, choose(0));
    EXPECT_EQ(format(), "1");
    // The list has no entry for 7, so it reads as WAV; the OK below then replaces it with 0.
    SetSendFormat(static_cast<SendFormat>(7));  // written by something else
    EXPECT_EQ(GetSendFormat(), SendFormat::wav);
    Run(IDOK, [&](CSettingsDialog& dialog) { seen = shown(dialog); });
    EXPECT_EQ(seen, "WAV");
    EXPECT_EQ(format(), "0");
}

TEST_F(SettingsDialogTest, TheTwoChoiceBoxesLineUpAtOneWidth)
{
    // Measured inside the change, while the windows exist. Equal left and right edges mean equal
    // widths as well; the heights are not compared.
    Run(ID_CANCEL, [](CSettingsDialog& dialog) {
        RECT rates{}, formats{};
        dialog.GetDlgItem(IDC_SAMPLE_RATE)->GetWindowRect(&rates);
        dialog.GetDlgItem(IDC_SEND_FORMAT)->GetWindowRect(&formats);
        EXPECT_EQ(rates.left, formats.left);
        EXPECT_EQ(rates.right, formats.right);
    });
}

TEST_F(SettingsDialogTest, CancelWritesNothing)
{
    // A rate the list does not offer shows any write by Cancel: the screen starts at 8000 and the
    // change selects 44100, so saving either would replace 12345.
    StoreRate(12345);
    MakeButtonKey(L"\\Windows\\Camera.lnk", nullptr);
    const Shown shown = Run(ID_CANCEL, [](CSettingsDialog& dialog) {
        static_cast<CComboBox*>(dialog.GetDlgItem(IDC_SAMPLE_RATE))->SetCurSel(3);
        static_cast<CButton*>(dialog.GetDlgItem(IDC_SIDE_BUTTON))->SetCheck(BST_CHECKED);
    });
    EXPECT_EQ(shown.rate, "8000");
    EXPECT_FALSE(shown.checked);
    EXPECT_EQ(Rate(), "12345");
    EXPECT_EQ(Button(), "\\Windows\\Camera.lnk");
    EXPECT_EQ(TodayItem(), "-");
}

TEST_F(SettingsDialogTest, OkRewritesTheButtonAndTheTodayItemEvenUnchanged)
{
    // The recorder has the button: the box starts checked; OK unchanged
    // writes the assignment again and registers the Today item afresh.
    MakeButtonKey(kSideButtonCommand, L"\\Windows\\Camera.lnk");
    EXPECT_TRUE(Run(IDOK).checked);
    EXPECT_EQ(Button(), platform::ToUtf8(kSideButtonCommand));
    EXPECT_EQ(TodayItem(), "1");
    // No rate was stored in this test: OK wrote the default that the screen showed.
    EXPECT_EQ(Rate(), "16000");

    // Unchecked: the button goes back to what it did before.
    Run(IDOK, [](CSettingsDialog& dialog) {
        static_cast<CButton*>(dialog.GetDlgItem(IDC_SIDE_BUTTON))->SetCheck(BST_UNCHECKED);
    });
    // The link comes from ResetCmd, so the first OK must not have overwritten it with the
    // recorder's own command, which held the button at that time.
    EXPECT_EQ(Button(), "\\Windows\\Camera.lnk");

    // Checked: the recorder takes it.
    EXPECT_FALSE(Run(IDOK, [](CSettingsDialog& dialog) {
                     static_cast<CButton*>(dialog.GetDlgItem(IDC_SIDE_BUTTON))->SetCheck(BST_CHECKED);
                 }).checked);
    EXPECT_EQ(Button(), platform::ToUtf8(kSideButtonCommand));
}

TEST_F(SettingsDialogTest, WithoutTheButtonKeyTheBoxChangesNothingButTheTodayItemIsRenewed)
{
    // MakeButtonKey is not called here, so the "-" below also shows that OK does not create the
    // key, even with the box checked.
    const Shown shown = Run(IDOK, [](CSettingsDialog& dialog) {
        static_cast<CButton*>(dialog.GetDlgItem(IDC_SIDE_BUTTON))->SetCheck(BST_CHECKED);
    });
    EXPECT_FALSE(shown.checked);
    EXPECT_EQ(Button(), "-");
    EXPECT_EQ(TodayItem(), "1");
}

}  // namespace
