// The alarm screen, offscreen: the moment it proposes, the time and the text
// OK hands back, and Cancel.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "alarms/AlarmStore.h"
#include "recorder/resources/Resources.h"
#include "recorder/screens/AlarmDialog.h"
#include "tests/recorder/screens/ScreenScript.h"
#include "tests/support/ScreenSupport.h"

using namespace resources;

namespace {

constexpr int kRescued = 3;

std::int64_t At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    return alarms::FromLocalSystemTime(SYSTEMTIME{year, month, 0, day, hour, minute, second, 0});
}

class AlarmDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        parlex_test::StartScreen();
        RegisterRecorderResources();
    }

    // Opens the screen as at now, lets act work on it, then ends it with the
    // command (IDOK or "Cancel"). Whether the text edit had the focus.
    static bool Run(CAlarmDialog& dialog, std::int64_t now, UINT command,
                    const std::function<void(CAlarmDialog&)>& act = {})
    {
        dialog.SetNow(now);
        bool editFocused = false;
        ScreenScript script;
        script.WaitFor([&] { return dialog.m_hWnd != nullptr; }, "the alarm screen")
            .Do([&] {
                // The widget the screen gives the focus to (offscreen, no window is active).
                editFocused = dialog.Widget()->focusWidget() == dialog.GetDlgItem(IDC_ALARM_TEXT)->Widget();
                if (act)
                    act(dialog);
                dialog.SendMessage(WM_COMMAND, command);
            });
        script.Start([&] { dialog.EndDialog(kRescued); });
        EXPECT_EQ(dialog.DoModal(), command == IDOK ? IDOK : IDCANCEL);
        EXPECT_TRUE(script.Done());
        return editFocused;
    }
};

TEST_F(AlarmDialogTest, AnUnchangedOkIsAnHourAheadWithTheOpeningSeconds)
{
    const struct {
        int line;
        std::int64_t now;
        std::int64_t expected;
    } cases[] = {
        {__LINE__, At(2026, 12, 15, 10, 15, 42), At(2026, 12, 15, 11, 15, 42)},
        // Late in the evening the proposal is tomorrow's, never a past moment.
        {__LINE__, At(2026, 12, 15, 23, 30, 10), At(2026, 12, 16, 0, 30, 10)},
        {__LINE__, At(2026, 12, 31, 23, 0, 0), At(2027, 1, 1, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CAlarmDialog dialog;
        EXPECT_TRUE(Run(dialog, c.now, IDOK));
        EXPECT_EQ(dialog.m_alarmTime, c.expected);
        EXPECT_EQ(dialog.m_alarmText, L"");
    }
}

TEST_F(AlarmDialogTest, TheDateAndTheTimeComeFromTheirOwnPickers)
{
    CAlarmDialog dialog;
    Run(dialog, At(2026, 12, 15, 10, 15, 42), IDOK, [](CAlarmDialog& d) {
        const SYSTEMTIME date{2027, 3, 0, 2, 5, 6, 7, 0};   // its time is not taken
        const SYSTEMTIME time{2020, 1, 0, 1, 18, 45, 0, 0};  // nor this date
        static_cast<CDateTimeCtrl*>(d.GetDlgItem(IDC_ALARM_DATE))->SetTime(&date);
        static_cast<CDateTimeCtrl*>(d.GetDlgItem(IDC_ALARM_TIME))->SetTime(&time);
    });
    EXPECT_EQ(dialog.m_alarmTime, At(2027, 3, 2, 18, 45, 0));
}

TEST_F(AlarmDialogTest, TheTextIsItsLinesUpToTheFirstEmptyOneEachCutTo259)
{
    const std::wstring long300(300, L'x');
    const struct {
        int line;
        std::wstring typed;
        std::wstring expected;
    } cases[] = {
        {__LINE__, L"Call the dentist", L"Call the dentist\n"},
        {__LINE__, L"Call\nthe dentist", L"Call\nthe dentist\n"},
        {__LINE__, L"Call\n\nthe dentist", L"Call\n"},
        {__LINE__, L"", L""},
        {__LINE__, L"\nCall", L""},
        {__LINE__, long300 + L"\nok", std::wstring(259, L'x') + L"\nok\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CAlarmDialog dialog;
        Run(dialog, At(2026, 12, 15, 10, 0, 0), IDOK,
            [&](CAlarmDialog& d) { d.GetDlgItem(IDC_ALARM_TEXT)->SetWindowText(c.typed); });
        EXPECT_EQ(dialog.m_alarmText, c.expected);
    }
}

TEST_F(AlarmDialogTest, CancelHandsNothingBack)
{
    CAlarmDialog dialog;
    Run(dialog, At(2026, 12, 15, 10, 0, 0), ID_CANCEL,
        [](CAlarmDialog& d) { d.GetDlgItem(IDC_ALARM_TEXT)->SetWindowText(L"Call back"); });
    EXPECT_EQ(dialog.m_alarmTime, 0);
    EXPECT_EQ(dialog.m_alarmText, L"");
}

}  // namespace
