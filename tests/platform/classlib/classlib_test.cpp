// Dialogs without a screen: Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QCalendarWidget>
#include <QApplication>
#include <QDateTimeEdit>
#include <QLocale>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "tests/support/ScreenSupport.h"

namespace {

// The template in PrepareScreen, the DDX_Control calls and the message map meet through these
// numbers alone, so a control renumbered in one place must be renumbered through its constant
// here.
constexpr UINT kTestDialog = 900;
constexpr int kGo = 1000;
constexpr int kCheck = 1001;
constexpr int kLabel = 1002;

// Called first in each test, before a dialog is built or run. The template goes in under id 900
// again for each test in the process, so registering the same id twice has to be harmless.
void PrepareScreen()
{
    parlex_test::StartScreen();
    platform::RegisterDialogTemplate({kTestDialog, L"Test", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {
                                          {kGo, L"BUTTON", L"Go", 10, 10, 40, 14, WS_VISIBLE | BS_PUSHBUTTON},
                                          {kCheck, L"BUTTON", L"Check", 10, 30, 60, 10, WS_VISIBLE | BS_AUTOCHECKBOX},
                                          {kLabel, L"STATIC", L"Label", 10, 50, 80, 8, WS_VISIBLE | SS_LEFT},
                                      }});
}

// A dialog whose timer does what the test asks of it.
class TestDialog : public CDialog {
public:
    // Set by a test before DoModal; left empty, the tick or click is counted or ignored and
    // nothing else happens. The callback gets the dialog itself, so a nested dialog's callback
    // can't act on the outer one by mistake.
    std::function<void(TestDialog&)> onTick;
    std::function<void(TestDialog&)> onGo;
    CButton m_check;
    CStatic m_label;
    // Raised before onTick runs, so the first callback sees 1, not 0. Tests use it to do one thing
    // on the first tick and another on the second or third.
    int ticks = 0;

    TestDialog() : CDialog(kTestDialog) {}

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Timer 1 fires about each 10 ms until a callback calls KillTimer(1) or the dialog goes.
        // It starts after the base has set the dialog up, so onTick can use the bound controls
        // from its first call.
        SetTimer(1, 10);
        return TRUE;
    }

protected:
    // The Go button is left unbound on purpose of the tests' needs: they reach it through
    // GetDlgItem(kGo) and its Qt widget, as a tap would.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, kCheck, m_check);
        DDX_Control(pDX, kLabel, m_label);
    }
    const MessageMap* GetMessageMap() const override
    {
        // Built once, on the first call, and chained to the base class's map, which takes whatever
        // has no entry here. Naming the private handlers works because their addresses are taken
        // inside the class.
        static const MessageMap map{CDialog::GetMessageMap(),
                                    {MapCommand(kGo, &TestDialog::OnGoClicked), MapTimer(&TestDialog::OnTick)}};
        return &map;
    }

private:
    void OnGoClicked()
    {
        if (onGo)
            onGo(*this);
    }
    // The timer's id is not looked at, so a second timer started on this dialog would be counted
    // in ticks and run onTick as well.
    void OnTick(UINT_PTR)
    {
        ++ticks;
        if (onTick)
            onTick(*this);
    }
};

// Checks the chain from screen size to dialog units. With base units of 6 by 13, a width converts
// as units x 6 / 4, so 160 becomes 240, the full width of the screen.
TEST(ClassLibTest, DialogUnitsMakeTheSkinTemplateCoverItsBitmap)
{
    PrepareScreen();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    ReleaseDC(nullptr, dc);
    const platform::DialogBaseUnits units = platform::GetDialogBaseUnits();
    EXPECT_EQ(units.cx, 6);
    EXPECT_EQ(units.cy, 13);
    RECT skin{0, 0, 160, 132};
    ASSERT_TRUE(MapDialogRect(nullptr, &skin));
    EXPECT_EQ(skin.right, 240);
    EXPECT_EQ(skin.bottom, 215);  // 132 x 13 / 8 = 214.5, rounded as MulDiv rounds
}

// One tick starts the whole path: the Qt button's click becomes a command, the map leads it to
// OnGoClicked, and that calls onGo, which ends the dialog. The result 42 is neither IDOK nor
// IDCANCEL, so it can come from nowhere but EndDialog.
TEST(ClassLibTest, ACommandFromAButtonEndsTheDialogWithItsResult)
{
    PrepareScreen();
    TestDialog dialog;
    dialog.onTick = [](TestDialog& d) {
        // The user taps "Go".
        if (auto* go = qobject_cast<QAbstractButton*>(d.GetDlgItem(kGo)->Widget()))
            go->click();
    };
    dialog.onGo = [](TestDialog& d) {
        EXPECT_EQ(d.m_label.GetWindowText(), L"Label");  // bound by data exchange
        d.m_check.SetCheck(BST_CHECKED);
        EXPECT_EQ(d.m_check.GetCheck(), static_cast<int>(BST_CHECKED));
        d.m_label.SetWindowText(L"Changed");
        EXPECT_EQ(d.m_label.GetWindowText(), L"Changed");
        d.EndDialog(42);
    };
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_EQ(dialog.m_hWnd, nullptr);          // the window is gone
    EXPECT_EQ(dialog.m_check.m_hWnd, nullptr);  // and its controls
}

TEST(ClassLibTest, NestedModalDialogsEndedFromTimersReturnTheirResults)
{
    PrepareScreen();
    TestDialog outer;
    INT_PTR inner = 0;
    outer.onTick = [&](TestDialog& d) {
        // The nested dialog's loop goes on serving the outer one's timer. Were it left running,
        // the next outer tick would open another nested dialog, and so on.
        d.KillTimer(1);
        TestDialog nested;
        nested.onTick = [](TestDialog& n) {
            // Waiting for the third tick shows that the nested timer repeats while two modal loops
            // are stacked. The results 7 and 8 differ so that a mix-up of the two dialogs would
            // show.
            if (n.ticks == 3)
                n.EndDialog(7);
        };
        inner = nested.DoModal();
        d.EndDialog(8);
    };
    EXPECT_EQ(outer.DoModal(), 8);
    EXPECT_EQ(inner, 7);
}

// Whatever had the focus when a dialog opened over its owner has it again
// once the dialog ends, so the owner's keys work as before.
TEST(ClassLibTest, TheFocusComesBackToTheOwnersControlAfterANestedDialog)
{
    PrepareScreen();
    TestDialog outer;
    HWND check = nullptr;
    HWND focusedBefore = nullptr;
    HWND focusedInside = nullptr;
    HWND focusedAfter = nullptr;
    outer.onTick = [&](TestDialog& d) {
        d.KillTimer(1);
        check = d.m_check.m_hWnd;
        d.m_check.SetFocus();
        focusedBefore = GetFocus();
        TestDialog nested;
        nested.onTick = [&](TestDialog& n) {
            // Both dialogs come from template 900, yet this check box is another window than the
            // outer one. Taking the focus here makes sure that there is something to give back
            // when the nested dialog ends.
            n.m_check.SetFocus();
            focusedInside = GetFocus();
            n.EndDialog(IDCANCEL);
        };
        nested.DoModal();
        focusedAfter = GetFocus();
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(outer.DoModal(), IDOK);
    // Without this, a null check box and a null focus would compare equal below and the test would
    // pass having shown nothing.
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(focusedBefore, check);
    EXPECT_NE(focusedInside, check);
    EXPECT_EQ(focusedAfter, check);
}

TEST(ClassLibTest, EnterAndEscapeAreOkAndCancel)
{
    PrepareScreen();
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, IDOK}, std::pair{Qt::Key_Escape, IDCANCEL}}) {
        TestDialog dialog;
        // The init-capture copies the structured binding into a variable of the lambda's own, so
        // it no longer depends on the loop's pair.
        dialog.onTick = [key = key](TestDialog& d) {
            d.KillTimer(1);
            // Sent to the dialog's own widget and not to a control, so the answer comes from the
            // dialog's handling of the key: Return gives IDOK, Escape gives IDCANCEL.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(d.Widget(), &press);
        };
        EXPECT_EQ(dialog.DoModal(), expected);
    }
}

// The number is handed out at run time, during static initialization, and is no compile-time
// constant. That is why the map below takes the address of this variable instead of a value.
const UINT g_ping = RegisterWindowMessageW(L"JotterClassLibPing");

// A broadcast reaches a dialog whichever loop runs.
class PingDialog : public TestDialog {
public:
    int pings = 0;

protected:
    const MessageMap* GetMessageMap() const override
    {
        // The chain runs from here to TestDialog's map and on to CDialog's. Without the middle
        // link, the timer's ticks would not reach onTick and the broadcast would not be sent.
        static const MessageMap map{TestDialog::GetMessageMap(), {MapRegisteredMessage(&g_ping, &PingDialog::OnPing)}};
        return &map;
    }

private:
    // The message's wParam becomes the dialog's result, so the 5 sent with the broadcast comes
    // back from DoModal and proves that the parameter arrived whole.
    LRESULT OnPing(WPARAM wParam, LPARAM)
    {
        ++pings;
        EndDialog(static_cast<int>(wParam));
        return 0;
    }
};

TEST(ClassLibTest, ARegisteredMessageReachesTheDialogThroughItsMap)
{
    PrepareScreen();
    PingDialog dialog;
    // The timer is not killed here: a ping count of 1 afterwards says both that one broadcast is
    // delivered once and that the dialog ends before another tick can send a second.
    dialog.onTick = [](TestDialog&) { SendMessageW(HWND_BROADCAST, g_ping, 5, 0); };
    EXPECT_EQ(dialog.DoModal(), 5);
    EXPECT_EQ(dialog.pings, 1);
}

// Menu 172: the list's context menu, as data.
const platform::MenuResource kFileMenu{
    172,
    {{L"File",
      0,
      {{L"Add Alarm", 32794}, {L"Remove Alarm", 32799}, {L"Delete File", 32779}, {L"Rename File", 32792},
       {L"Move File", 32793}, {L"Append", 32796}, {L"", 0}, {L"Send via E-mail...", 32822}, {L"Beam File...", 32821}}}}};

// The popup's nine entries count from 0 and include the separator at position 6. Items can be
// named by that position or by command id: position 0 and command 32794 are both "Add Alarm".
TEST(ClassLibTest, MenusGrayAndEnableByPositionOrCommand)
{
    PrepareScreen();
    platform::RegisterMenu(kFileMenu);
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(172));
    EXPECT_FALSE(CMenu().LoadMenu(9999));
    CMenu* file = menu.GetSubMenu(0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file, menu.GetSubMenu(0));  // the same object each time
    EXPECT_EQ(file->GetMenuItemCount(), 9u);
    EXPECT_EQ(file->GetMenuItemID(1), 32799u);
    EXPECT_EQ(file->GetMenuItemID(6), 0u);  // the separator
    EXPECT_EQ(file->GetMenuString(0), L"Add Alarm");

    // EnableMenuItem returns the state the item had before the call. Graying position 0 therefore
    // answers MF_ENABLED, and enabling it again further down answers MF_GRAYED.
    EXPECT_EQ(file->EnableMenuItem(0, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(file->EnableMenuItem(1, MF_BYPOSITION | MF_ENABLED), MF_ENABLED);
    EXPECT_EQ(file->GetMenuState(32794, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(file->GetMenuState(1, MF_BYPOSITION), MF_ENABLED);
    // By command from the top: the item is found inside its popup.
    EXPECT_EQ(menu.EnableMenuItem(32794, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(file->GetMenuState(0, MF_BYPOSITION), MF_ENABLED);
    // Position 42 lies past the nine entries; the failure comes back as -1 in an unsigned type,
    // hence the cast.
    EXPECT_EQ(file->EnableMenuItem(42, MF_BYPOSITION | MF_GRAYED), static_cast<UINT>(-1));
}

// A popup's choice reaches its owner as an ordinary command.
class MenuDialog : public TestDialog {
public:
    CMenu menu;
    UINT chosen = 0;

protected:
    const MessageMap* GetMessageMap() const override
    {
        static const MessageMap map{TestDialog::GetMessageMap(), {MapCommand(32779, &MenuDialog::OnDeleteFile)}};
        return &map;
    }

private:
    void OnDeleteFile()
    {
        chosen = 32779;
        EndDialog(IDOK);
    }
};

TEST(ClassLibTest, APopupsChoiceReachesItsOwnerAsACommand)
{
    PrepareScreen();
    platform::RegisterMenu(kFileMenu);
    MenuDialog dialog;
    ASSERT_TRUE(dialog.menu.LoadMenu(172));
    dialog.onTick = [](TestDialog& d) {
        // The popup is open for at least 20 ms while ticks come about each 10 ms, so a timer left
        // running could open a second popup over the first.
        d.KillTimer(1);
        auto& self = static_cast<MenuDialog&>(d);
        // The user picks "Delete File" while the popup is open.
        QTimer::singleShot(20, [] {
            // A popup menu is a top-level widget of its own, not a child of the dialog, so it is
            // looked for among the application's windows. Hiding it after the trigger closes the
            // popup in case triggering the action by code leaves it open.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* popup = qobject_cast<QMenu*>(w); popup && popup->isVisible())
                    for (QAction* action : popup->actions())
                        if (action->text() == QStringLiteral("Delete File"))
                            action->trigger(), popup->hide();
        });
        // The dialog passed last is the owner, and its map turns command 32779 into OnDeleteFile.
        // The menu is a member of the dialog and so outlives the popup.
        self.menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN, 40, 60, &d);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.chosen, 32779u);
}

constexpr UINT kFormDialog = 904;
constexpr int kRates = 1100;
constexpr int kText = 1101;

// Does its work while it is being set up, without a timer. The test's check must be set before
// DoModal, as calling an empty std::function throws.
class FormDialog : public CDialog {
public:
    CComboBox m_rates;
    CEdit m_text;
    std::vector<UINT> notices;
    std::function<void(FormDialog&)> check;
    FormDialog() : CDialog(kFormDialog) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Runs after the base's OnInitDialog, when the members are bound to their controls. The
        // EndDialog that follows comes before the dialog has waited for input, and DoModal still
        // has to return its IDOK.
        check(*this);
        EndDialog(IDOK);
        return TRUE;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, kRates, m_rates);
        DDX_Control(pDX, kText, m_text);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // A control's notice carries the control's id in the low word and the notice code in the
        // high word. The code is noted and the message still goes to the base class, so normal
        // handling is unchanged.
        if (LOWORD(wParam) == kText || LOWORD(wParam) == kRates)
            notices.push_back(HIWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
};

TEST(ClassLibTest, ComboBoxesKeepTextsWithNumbersAndEditBoxesTheirLines)
{
    PrepareScreen();
    platform::RegisterDialogTemplate({kFormDialog, L"Form", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{kRates, L"COMBOBOX", L"", 10, 10, 80, 60, WS_VISIBLE | CBS_DROPDOWNLIST},
                                       {kText, L"EDIT", L"", 10, 40, 140, 40, WS_VISIBLE | ES_MULTILINE}}});
    FormDialog dialog;
    dialog.check = [](FormDialog& d) {
        const DWORD rates[] = {8000, 16000, 22050, 44100};
        for (DWORD rate : rates) {
            const int index = d.m_rates.AddString(std::to_wstring(rate) + L" Hz");
            // The rate is kept as a number beside the text, so a selection can be read back
            // without parsing "22050 Hz": index 2 gives 22050.
            d.m_rates.SetItemData(index, rate);
        }
        EXPECT_EQ(d.m_rates.GetCount(), 4);
        EXPECT_EQ(d.m_rates.SetCurSel(2), 2);
        EXPECT_EQ(d.m_rates.GetCurSel(), 2);
        EXPECT_EQ(d.m_rates.GetItemData(d.m_rates.GetCurSel()), 22050u);
        EXPECT_EQ(d.m_rates.GetLBText(3), L"44100 Hz");
        // The list has four entries, 0 to 3, so 7 is refused with CB_ERR instead of being cut to
        // the last one.
        EXPECT_EQ(d.m_rates.SetCurSel(7), CB_ERR);

        d.m_text.SetWindowText(L"Call the dentist\nabout Tuesday");
        EXPECT_EQ(d.m_text.GetLineCount(), 2);
        EXPECT_EQ(d.m_text.GetLine(1), L"about Tuesday");
        // The user types: the window's text follows and the parent hears it.
        auto* editor = qobject_cast<QPlainTextEdit*>(d.m_text.Widget());
        // A failed ASSERT returns from this lambda alone; OnInitDialog goes on and ends the
        // dialog, so the test can't hang here.
        ASSERT_NE(editor, nullptr);
        editor->moveCursor(QTextCursor::End);
        // Inserting through the Qt editor goes round SetWindowText, so the line count and the
        // EN_CHANGE notice have to come from the edit box following its widget. Lines count from
        // 0, which makes the new third line number 2.
        editor->insertPlainText(QStringLiteral("\nat ten"));
        EXPECT_EQ(d.m_text.GetLineCount(), 3);
        EXPECT_EQ(d.m_text.GetLine(2), L"at ten");
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(dialog.notices.empty());
    EXPECT_EQ(dialog.notices.back(), EN_CHANGE);
}

// A soft-key bar like the main screen's: a command key and a popup key.
const platform::MenuResource kBarMenu{
    133, {{L"Record New", 32781}, {L"Menu", 0, {{L"Settings", 32791}, {L"", 0}, {L"Add Alarm", 32794}}}}};

class BarDialog : public TestDialog {
public:
    CCommandBar bar;
    // Read once, in OnInitDialog, so a test that wants another bar must set this before DoModal
    // and have the menu registered by then.
    UINT menu = 133;
    std::vector<UINT> commands;
    int popupsPrepared = 0;
    std::function<void(BarDialog&)> afterInit;

    BOOL OnInitDialog() override
    {
        TestDialog::OnInitDialog();
        // The order is full screen first, then the bar, then its keys: InsertMenuBar fills a bar
        // that Create has already made.
        EXPECT_TRUE(SHFullScreen(m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
        EXPECT_TRUE(bar.Create(this));
        EXPECT_TRUE(bar.InsertMenuBar(menu));
        return TRUE;
    }

protected:
    const MessageMap* GetMessageMap() const override
    {
        static const MessageMap map{TestDialog::GetMessageMap(),
                                    {MapCommand(32781, &BarDialog::OnRecordNew), MapCommand(32791, &BarDialog::OnSettings),
                                     MapMessage(WM_INITMENUPOPUP, &BarDialog::OnInitMenuPopup)}};
        return &map;
    }

private:
    void OnRecordNew() { commands.push_back(32781); }
    void OnSettings()
    {
        commands.push_back(32791);
        EndDialog(IDOK);
    }
    // The message's wParam holds a pointer to the popup's CMenu, and what is changed here shows
    // when the popup opens. In kBarMenu's popup, position 2 is "Add Alarm", after "Settings" and
    // the separator. A popup of two items has no position 2, and the call's result is ignored.
    LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM)
    {
        ++popupsPrepared;
        // The owner grays an item before the popup shows.
        reinterpret_cast<CMenu*>(wParam)->EnableMenuItem(2, MF_BYPOSITION | MF_GRAYED);
        return 0;
    }
};

TEST(ClassLibTest, SoftKeysSendCommandsAndOpenPopupsPreparedByTheirOwner)
{
    PrepareScreen();
    platform::RegisterMenu(kBarMenu);
    BarDialog dialog;
    dialog.onTick = [](TestDialog& d) {
        auto& self = static_cast<BarDialog&>(d);
        // The first tick presses the plain command key, whose handler leaves the dialog open, and
        // the second opens the popup. Splitting them over ticks keeps the two presses from running
        // inside one another.
        if (self.ticks == 1) {
            EXPECT_EQ(self.bar.GetKeyTexts(), (std::vector<std::wstring>{L"Record New", L"Menu"}));
            self.bar.PressKey(0);
        } else if (self.ticks == 2) {
            // Ticks would go on arriving while the popup is open. The look at the popup is
            // scheduled before the key is pressed, so it runs once the popup is showing.
            d.KillTimer(1);
            QTimer::singleShot(20, [] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* popup = qobject_cast<QMenu*>(w); popup && popup->isVisible()) {
                        for (QAction* action : popup->actions()) {
                            if (action->text() == QStringLiteral("Add Alarm")) {
                                // The graying was done in OnInitMenuPopup, so finding the action
                                // disabled here proves that the owner was asked before the popup
                                // was shown.
                                EXPECT_FALSE(action->isEnabled());
                            }
                            if (action->text() == QStringLiteral("Settings"))
                                action->trigger();
                        }
                        popup->hide();
                    }
            });
            self.bar.PressKey(1);
        }
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The commands come in the order of the presses. Just one popup was prepared, because the
    // "Record New" key has no popup to prepare.
    EXPECT_EQ(dialog.commands, (std::vector<UINT>{32781, 32791}));
    EXPECT_EQ(dialog.popupsPrepared, 1);
}

// Two popup keys; the right one long, with a submenu at its foot.
const platform::MenuResource kTwoPopupBar{
    908,
    {{L"Folders", 0, {{L"New Folder", 32776}, {L"Delete Folder", 32777}}},
     {L"Menu",
      0,
      {{L"Settings", 32791},
       {L"", 0},
       {L"Add Alarm", 32794},
       {L"Remove Alarm", 32799},
       {L"Delete File", 32779},
       {L"Rename File", 32792},
       {L"Move File", 32793},
       {L"Append", 32796},
       {L"", 0},
       {L"Send via E-mail...", 32822},
       {L"Beam File...", 32821},
       {L"", 0},
       {L"Help", 0, {{L"Check For Update", 32803}, {L"About Jotter", 32800}}}}}}};

// A key's own geometry is relative to its parent, while a popup's is already in display
// coordinates. Mapping the key's corner to the display makes the two comparable.
QRect OnDisplay(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// Gives the first button below the screen whose text matches exactly, or null when there is none;
// the caller checks for that before using it.
QWidget* SoftKey(QWidget* screen, const char* text)
{
    for (QAbstractButton* key : screen->findChildren<QAbstractButton*>())
        if (key->text() == QLatin1String(text))
            return key;
    return nullptr;
}

// A soft key's popup opens upwards from the bar, inside the device screen,
// against the outer side of its key; a submenu opens beside it, inside too.
class SoftKeyPopupTest : public testing::TestWithParam<const char*> {};

TEST_P(SoftKeyPopupTest, PopupsOpenUpwardsInsideTheScreenAgainstTheirKey)
{
    // The parameter gives the screen's size and density, and it is put in the environment before
    // PrepareScreen starts the screen.
    setenv("PARLEX_SCREEN", GetParam(), 1);
    PrepareScreen();
    platform::RegisterMenu(kTwoPopupBar);
    BarDialog dialog;
    dialog.menu = 908;
    // Filled in by the callbacks and compared after DoModal, when the windows are gone. A
    // rectangle that is not reached stays empty, which the assertions after the dialog tell apart
    // from a wrong position.
    QRect screen, leftKey, rightKey, bar, leftPopup, rightPopup, helpRow, submenu;
    dialog.onTick = [&](TestDialog& d) {
        d.KillTimer(1);
        auto& self = static_cast<BarDialog&>(d);
        QWidget* window = d.Widget()->window();
        screen = OnDisplay(window);
        ASSERT_TRUE(SoftKey(window, "Folders") && SoftKey(window, "Menu"));
        leftKey = OnDisplay(SoftKey(window, "Folders"));
        rightKey = OnDisplay(SoftKey(window, "Menu"));
        bar = OnDisplay(SoftKey(window, "Menu")->parentWidget());
        // Set up before PressKey(0) so that it runs while the popup is open. It must hide the
        // popup after measuring, because the right key is pressed straight afterwards.
        QTimer::singleShot(20, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_TRUE(popup);
            leftPopup = popup->geometry();
            popup->hide();
        });
        self.bar.PressKey(0);
        QTimer::singleShot(20, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(popup);
            rightPopup = popup->geometry();
            // actionGeometry is relative to the menu, so the row is moved by the popup's corner to
            // be comparable with the other rectangles.
            helpRow = popup->actionGeometry(popup->actions().back()).translated(rightPopup.topLeft());
            // "Help" is chosen with the keyboard, which opens it at once.
            popup->setActiveAction(popup->actions().back());
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(popup, &right);
            // The submenu gets its own 20 ms to open. The popup is captured by value because it is
            // a local of the enclosing callback, which has returned by then. If the active popup
            // is still the menu itself, no submenu opened and its rectangle stays empty. The
            // submenu is hidden before its menu.
            QTimer::singleShot(20, [&, popup] {
                QWidget* help = QApplication::activePopupWidget();
                if (help && help != popup) {
                    submenu = help->geometry();
                    help->hide();
                }
                popup->hide();
            });
        });
        self.bar.PressKey(1);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);

    ASSERT_FALSE(leftPopup.isEmpty());
    ASSERT_FALSE(rightPopup.isEmpty());
    ASSERT_FALSE(submenu.isEmpty()) << "the submenu did not open";
    for (const QRect& popup : {leftPopup, rightPopup}) {
        EXPECT_TRUE(screen.contains(popup)) << popup.x() << "," << popup.y() << " " << popup.width() << "x" << popup.height();
        // QRect::bottom() is the last row inside the rectangle, so the row below it is bottom() +
        // 1. A popup at top 100 with height 50 has its bottom at 149 and meets a bar that starts
        // at 150.
        EXPECT_EQ(popup.bottom() + 1, bar.top());  // upwards from the bar
    }
    // The left key's popup lines up with the key's left edge and the right key's with its right
    // edge, so both grow towards the middle of the screen.
    EXPECT_EQ(leftPopup.left(), leftKey.left());
    EXPECT_EQ(rightPopup.right(), rightKey.right());
    EXPECT_TRUE(screen.contains(submenu)) << submenu.x() << "," << submenu.y() << " " << submenu.width() << "x"
                                          << submenu.height();
    // On the menu's left where it fits (there is no room on its right),
    // level with "Help" at the menu's foot, so moved up to end where the
    // menu ends; else over the menu, just above "Help", which stays in sight.
    if (rightPopup.left() - screen.left() >= submenu.width()) {
        EXPECT_EQ(submenu.right() + 1, rightPopup.left());
        EXPECT_EQ(submenu.bottom(), rightPopup.bottom());
    } else {
        // Too little room at the side: the submenu lies over the menu, flush with the screen's
        // right edge, and its last row is directly above the "Help" row.
        EXPECT_EQ(submenu.right(), screen.right());
        EXPECT_EQ(submenu.bottom() + 1, helpRow.top());
    }
    EXPECT_FALSE(submenu.intersects(helpRow));
}

// The names are made by index, since googletest allows just letters, digits and underscores in
// them and the parameter strings hold an "@".
INSTANTIATE_TEST_SUITE_P(Screens, SoftKeyPopupTest, testing::Values("240x320@96", "480x640@192"),
                         [](const auto& info) { return info.index == 0 ? std::string("Dpi96") : std::string("Dpi192"); });

TEST(ClassLibTest, DateAndTimePickersKeepASystemTime)
{
    PrepareScreen();
    platform::RegisterDialogTemplate({906, L"When", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{1200, L"SysDateTimePick32", L"", 10, 10, 80, 12, WS_VISIBLE | DTS_SHORTDATEFORMAT},
                                       {1201, L"SysDateTimePick32", L"", 10, 30, 80, 12, WS_VISIBLE | DTS_TIMEFORMAT}}});
    struct Pickers : public CDialog {
        CDateTimeCtrl date, time;
        SYSTEMTIME gotDate{}, gotTime{};
        Pickers() : CDialog(906) {}
        BOOL OnInitDialog() override
        {
            CDialog::OnInitDialog();
            // The day of the week is given as 0, which would be a Sunday; the 2 read back later
            // shows that it is worked out from the date and not kept as passed.
            const SYSTEMTIME when{2006, 8, 0, 15, 8, 6, 30, 0};
            EXPECT_TRUE(date.SetTime(&when));
            EXPECT_TRUE(time.SetTime(&when));
            // 30 February does not exist, so SetTime refuses it. The reads that follow find 15
            // August, which shows that a refused date leaves the earlier value in place.
            const SYSTEMTIME impossible{2006, 2, 0, 30, 8, 6, 0, 0};
            EXPECT_FALSE(date.SetTime(&impossible));
            EXPECT_EQ(date.GetTime(&gotDate), GDT_VALID);
            EXPECT_EQ(time.GetTime(&gotTime), GDT_VALID);
            EndDialog(IDOK);
            return TRUE;
        }
        void DoDataExchange(CDataExchange* pDX) override
        {
            DDX_Control(pDX, 1200, date);
            DDX_Control(pDX, 1201, time);
        }
    } pickers;
    EXPECT_EQ(pickers.DoModal(), IDOK);
    EXPECT_EQ(pickers.gotDate.wYear, 2006);
    EXPECT_EQ(pickers.gotDate.wMonth, 8);
    EXPECT_EQ(pickers.gotDate.wDay, 15);
    EXPECT_EQ(pickers.gotDate.wDayOfWeek, 2);  // a Tuesday
    EXPECT_EQ(pickers.gotTime.wHour, 8);
    EXPECT_EQ(pickers.gotTime.wMinute, 6);
}

// F4 and Alt+Down open a date picker's calendar and leave its day as it
// was (Alt+Down would step the field down); a reader hears each day of the
// calendar as its whole date, the one Qt's own focus events name.
TEST(ClassLibTest, ADatePickersCalendarOpensByKeysAndReadsItsDaysAsDates)
{
    PrepareScreen();
    platform::RegisterDialogTemplate({909, L"When", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{1202, L"SysDateTimePick32", L"", 10, 50, 80, 12,
                                        WS_VISIBLE | DTS_SHORTDATEFORMAT}}});
    struct Picker : public CDialog {
        CDateTimeCtrl date;
        Picker() : CDialog(909) {}
        BOOL OnInitDialog() override
        {
            CDialog::OnInitDialog();
            auto* edit = qobject_cast<QDateTimeEdit*>(date.Widget());
            // The first pass presses F4 without a modifier, the second Down with Alt.
            for (const auto modifiers : {Qt::NoModifier, Qt::AltModifier}) {
                SCOPED_TRACE(modifiers);
                const SYSTEMTIME when{2006, 8, 0, 15, 9, 30, 0, 0};
                // Set again on each pass, so both start from the 15th. Had Alt+Down stepped the
                // field, the day read below would be 14.
                EXPECT_TRUE(date.SetTime(&when));
                edit->setFocus();
                QKeyEvent press(QEvent::KeyPress, modifiers == Qt::NoModifier ? Qt::Key_F4 : Qt::Key_Down, modifiers);
                QApplication::sendEvent(edit, &press);
                QCalendarWidget* calendar = edit->calendarWidget();
                // The window may need events to be served before it shows, so the test pumps them
                // while it waits. EXPECT is used because OnInitDialog returns a value, and
                // googletest's ASSERT works in void functions alone; ReadDays is void and can use
                // it.
                EXPECT_TRUE(parlex_test::PumpUntil([calendar] { return calendar->isVisible(); }))
                    << "the calendar did not open";
                SYSTEMTIME got{};
                EXPECT_EQ(date.GetTime(&got), GDT_VALID);
                EXPECT_EQ(got.wDay, 15);
                calendar->window()->hide();
            }
            ReadDays(edit->calendarWidget());
            EndDialog(IDOK);
            return TRUE;
        }
        // Every day of a month that begins on a Tuesday and of one that
        // begins on the calendar's first day, chosen in turn: the day the
        // keyboard is on is read as its date, and each day shown is named
        // by the date whose number it shows.
        static void ReadDays(QCalendarWidget* calendar)
        {
            // The grid inside a QCalendarWidget has no public accessor, so it is found by the
            // object name that Qt gives it.
            auto* days = calendar->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
            ASSERT_NE(days, nullptr);
            calendar->window()->show();
            days->setFocus();
            ASSERT_TRUE(parlex_test::PumpUntil([days] { return days->hasFocus(); }));
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(days);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->role(), QAccessible::List);
            // The end is left out, so the days run from 1 August to 30 October, 91 in all, and
            // October is still the month shown when the list's own name is checked.
            for (QDate day(2006, 8, 1); day < QDate(2006, 10, 31); day = day.addDays(1)) {
                SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
                calendar->setSelectedDate(day);
                QAccessibleInterface* cell = list->focusChild();
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->text(QAccessible::Name), QLocale().toString(day, QLocale::LongFormat));
                EXPECT_TRUE(cell->state().focused);
                int read = 0;
                for (int i = 0; i < list->childCount(); ++i) {
                    QAccessibleInterface* shown = list->child(i);
                    // The list may have children that are not days; they are passed over and not
                    // counted.
                    if (shown->role() != QAccessible::ListItem)
                        continue;
                    // Two routes to the same cell are compared: the name is parsed back into a
                    // date, and the centre of the reader's rectangle is mapped into the view to
                    // find the cell drawn there. The number in that cell must be the date's day,
                    // so a shift by one cell would show.
                    const QDate date = QLocale().toDate(shown->text(QAccessible::Name), QLocale::LongFormat);
                    const QModelIndex at = days->indexAt(days->viewport()->mapFromGlobal(shown->rect().center()));
                    EXPECT_EQ(at.data().toInt(), date.day()) << shown->text(QAccessible::Name).toStdString();
                    ++read;
                }
                // Six weeks of seven days: the grid also shows days of the neighbouring months,
                // and those must be readable too.
                EXPECT_EQ(read, 42);
            }
            EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("October 2006"));
            calendar->window()->hide();
        }
        void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1202, date); }
    } picker;
    EXPECT_EQ(picker.DoModal(), IDOK);
}

// A time picker shows hours and minutes in the locale's way; the seconds
// stay in its value.
TEST(ClassLibTest, ATimePickerShowsHoursAndMinutesAndKeepsTheSeconds)
{
    PrepareScreen();
    platform::RegisterDialogTemplate({907, L"When", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{1201, L"SysDateTimePick32", L"", 10, 30, 80, 12,
                                        WS_VISIBLE | DTS_TIMEFORMAT}}});
    const struct {
        const char* locale;
        const char* shown;
    } rows[] = {{"C", "11:15"}, {"en_US", "11:15 AM"}, {"de_DE", "11:15"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        // Must come before the picker is made, since a widget takes up the default locale when it
        // is created.
        QLocale::setDefault(QLocale(QString::fromLatin1(row.locale)));
        struct Picker : public CDialog {
            CDateTimeCtrl time;
            QString shown;
            SYSTEMTIME got{};
            Picker() : CDialog(907) {}
            BOOL OnInitDialog() override
            {
                CDialog::OnInitDialog();
                const SYSTEMTIME when{2006, 8, 0, 15, 11, 15, 42, 0};
                EXPECT_TRUE(time.SetTime(&when));
                shown = qobject_cast<QDateTimeEdit*>(time.Widget())->text();
                EXPECT_EQ(time.GetTime(&got), GDT_VALID);
                EndDialog(IDOK);
                return TRUE;
            }
            void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1201, time); }
        } picker;
        EXPECT_EQ(picker.DoModal(), IDOK);
        // Some locale data puts a narrow no-break space before "AM"; it is turned into a plain
        // space so that the expected text holds with either.
        EXPECT_EQ(picker.shown.replace(QChar(0x202F), QLatin1Char(' ')).toStdString(), row.shown);
        EXPECT_EQ(picker.got.wHour, 11);
        EXPECT_EQ(picker.got.wMinute, 15);
        // The 42 seconds appear in none of the expected texts, so they can come back only if the
        // control keeps them beside what it shows.
        EXPECT_EQ(picker.got.wSecond, 42);
    }
    // The default locale belongs to the whole process, and would otherwise stay German for the
    // tests that run after this one.
    QLocale::setDefault(QLocale::c());
}

// Up and Down step a picker's field round within itself: late in the
// evening the hour after 23 is 0 of the same day, so a time can always be
// chosen by stepping its hours.
TEST(ClassLibTest, APickersFieldStepsRoundWithinItself)
{
    PrepareScreen();
    platform::RegisterDialogTemplate({908, L"When", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{1201, L"SysDateTimePick32", L"", 10, 30, 80, 12, WS_VISIBLE | DTS_TIMEFORMAT},
                                       {1202, L"SysDateTimePick32", L"", 10, 50, 80, 12,
                                        WS_VISIBLE | DTS_SHORTDATEFORMAT}}});
    // No step carries into a neighbouring field. 11:59 with a minute up becomes 11:00, not 12:00;
    // the 31st with a day up becomes the 1st of the same August; January with a month down becomes
    // December of the same 2006.
    const struct {
        int line;
        int control;
        QDateTimeEdit::Section field;
        int key;
        SYSTEMTIME from;
        SYSTEMTIME to;
    } cases[] = {
        {__LINE__, 1201, QDateTimeEdit::HourSection, Qt::Key_Up, {2006, 8, 0, 15, 23, 15, 42, 0}, {2006, 8, 0, 15, 0, 15, 42, 0}},
        {__LINE__, 1201, QDateTimeEdit::HourSection, Qt::Key_Down, {2006, 8, 0, 15, 0, 15, 42, 0}, {2006, 8, 0, 15, 23, 15, 42, 0}},
        {__LINE__, 1201, QDateTimeEdit::MinuteSection, Qt::Key_Up, {2006, 8, 0, 15, 11, 59, 0, 0}, {2006, 8, 0, 15, 11, 0, 0, 0}},
        {__LINE__, 1202, QDateTimeEdit::DaySection, Qt::Key_Up, {2006, 8, 0, 31, 9, 30, 0, 0}, {2006, 8, 0, 1, 9, 30, 0, 0}},
        {__LINE__, 1202, QDateTimeEdit::MonthSection, Qt::Key_Down, {2006, 1, 0, 15, 9, 30, 0, 0}, {2006, 12, 0, 15, 9, 30, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        struct Picker : public CDialog {
            CDateTimeCtrl time, date;
            // The row's struct has no name, so its type is taken from the loop variable. It is
            // held by reference, which is fine as the table outlives the dialog.
            const decltype(c)& step;
            SYSTEMTIME got{};
            explicit Picker(const decltype(c)& s) : CDialog(908), step(s) {}
            BOOL OnInitDialog() override
            {
                CDialog::OnInitDialog();
                CDateTimeCtrl& picker = step.control == 1201 ? time : date;
                EXPECT_TRUE(picker.SetTime(&step.from));
                auto* edit = qobject_cast<QDateTimeEdit*>(picker.Widget());
                edit->setFocus();
                // The key steps whichever field is current, so the field is chosen after the focus
                // is set and before the key is sent.
                edit->setCurrentSection(step.field);
                QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
                QApplication::sendEvent(edit, &press);
                EXPECT_EQ(picker.GetTime(&got), GDT_VALID);
                EndDialog(IDOK);
                return TRUE;
            }
            void DoDataExchange(CDataExchange* pDX) override
            {
                DDX_Control(pDX, 1201, time);
                DDX_Control(pDX, 1202, date);
            }
        } picker(c);
        EXPECT_EQ(picker.DoModal(), IDOK);
        // Compared as lists so that a failure prints the whole time. The day of the week is left
        // out, because the table gives 0 there and does not state the real one.
        EXPECT_EQ(std::vector<int>({picker.got.wYear, picker.got.wMonth, picker.got.wDay, picker.got.wHour,
                                    picker.got.wMinute, picker.got.wSecond}),
                  std::vector<int>({c.to.wYear, c.to.wMonth, c.to.wDay, c.to.wHour, c.to.wMinute, c.to.wSecond}));
    }
}

TEST(ClassLibTest, ImageListsMaskOutPureGreen)
{
    PrepareScreen();
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 5));
    CBitmap microphone, clock;
    ASSERT_TRUE(microphone.LoadBitmap(175));
    ASSERT_TRUE(clock.LoadBitmap(176));
    // Add returns the index of the first picture it added. The colour passed with it is the one to
    // be treated as see-through, here pure green.
    EXPECT_EQ(images.Add(&microphone, RGB(0, 255, 0)), 0);
    EXPECT_EQ(images.Add(&clock, RGB(0, 255, 0)), 1);
    EXPECT_EQ(images.GetImageCount(), 2);
    EXPECT_FALSE(images.IsOpaque(0, 0, 0));   // the green ground
    EXPECT_TRUE(images.IsOpaque(0, 8, 5));    // the microphone's head
    // Two pictures have indexes 0 and 1, so 2 is out of range and answers false instead of
    // failing.
    EXPECT_FALSE(images.IsOpaque(2, 8, 8));   // no such picture
    CBitmap skin;
    ASSERT_TRUE(skin.LoadBitmap(141));
    EXPECT_EQ(images.Add(&skin, RGB(0, 255, 0)), 2);  // a wide bitmap gives several pictures
    // The skin is 240 pixels wide and is cut into pictures of 16, which gives 15, so the list
    // holds 17 afterwards.
    EXPECT_EQ(images.GetImageCount(), 2 + 240 / 16);
}

// Work beside the screen: the program's timers go on, no key reaches a
// window, and the progress box shows only after its delay, with how far the
// work is.
TEST(ClassLibTest, WorkBesideTheScreenKeepsItsTimersAndHoldsInput)
{
    PrepareScreen();
    // In milliseconds. With a tick about each 10 ms, this leaves many ticks before the box shows,
    // in which the keys are tried.
    constexpr DWORD kDelay = 300;
    // Shared by two threads: the work waits for it on its own thread while the dialog's tick sets
    // it on the screen's.
    std::atomic<bool> release{false};
    bool running = false, seenEarly = false, keyArrived = false;
    int ticksDuring = 0, shownValue = -1;
    QString shownText;
    std::chrono::steady_clock::time_point started;
    TestDialog dialog;
    dialog.onTick = [&](TestDialog& d) {
        // Before the work begins, a tick just clicks "Go". That click leads into
        // RunWithProgressBox, and later ticks arrive from inside it. Once the work is over,
        // running is false again, but ticksDuring is above 0, so "Go" is not clicked a second
        // time.
        if (!running) {
            if (auto* go = qobject_cast<QAbstractButton*>(d.GetDlgItem(kGo)->Widget()); go && ticksDuring == 0)
                go->click();
            return;
        }
        ++ticksDuring;
        QProgressDialog* box = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QProgressDialog*>(top); found && found->isVisible())
                box = found;
        if (!box) {
            // Space on the check box would tick it, were it let through.
            QWidget* check = d.m_check.Widget();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(check, &press);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(check, &up);
            // Gathered over the ticks, because a second Space would untick the box again and hide
            // that the first had come through.
            keyArrived = keyArrived || d.m_check.GetCheck() == BST_CHECKED;
            return;
        }
        seenEarly = seenEarly || std::chrono::steady_clock::now() - started < std::chrono::milliseconds(kDelay);
        shownValue = box->value();
        shownText = box->labelText();
        // Comes last: it lets the work end, and the box with it, so its value and text must have
        // been read by then.
        release = true;
    };
    dialog.onGo = [&](TestDialog& d) {
        running = true;
        started = std::chrono::steady_clock::now();
        platform::RunWithProgressBox(
            L"Moving memo.wav...",
            [&](const std::atomic<bool>&) {
                // The flag handed to the work is left unnamed and unread; the work ends when the
                // tick releases it, which can happen only if timers are served meanwhile.
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [] { return 40; }, kDelay);
        running = false;
        d.EndDialog(7);
    };
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_TRUE(release.load());
    EXPECT_GT(ticksDuring, 1);  // the dialog's timer went on meanwhile
    EXPECT_FALSE(keyArrived);
    EXPECT_FALSE(seenEarly);
    EXPECT_EQ(shownValue, 40);
    EXPECT_EQ(shownText, QStringLiteral("Moving memo.wav..."));
}

// A dialog ended while the progress box's loop runs (a request from
// another program, a test's script) ends as soon as the work is over, also
// when the work began from outside the dialog's messages (a Qt timer's
// call inside its loop's wait): the wake-up its end posted was taken by the
// progress box's loop.
TEST(ClassLibTest, ADialogEndedDuringAProgressBoxEndsWhenTheWorkIsOver)
{
    PrepareScreen();
    std::atomic<bool> release{false};
    bool running = false, clicked = false;
    TestDialog dialog;
    dialog.onTick = [&](TestDialog& d) {
        if (!running) {
            // The click is put off to a Qt timer, so the work begins from outside the dialog's own
            // messages. Naming the button as the timer's context drops the call if the button is
            // gone. The clicked flag keeps later ticks from queuing another.
            auto* go = qobject_cast<QAbstractButton*>(d.GetDlgItem(kGo)->Widget());
            if (go && !clicked)
                QTimer::singleShot(0, go, [go] { go->click(); });
            clicked = true;
            return;
        }
        d.KillTimer(1);  // nothing else will come to wake its loop
        // The end is asked for before the work is released, so it falls while the progress box's
        // loop is still the one running.
        d.EndDialog(9);
        release = true;
    };
    dialog.onGo = [&](TestDialog&) {
        running = true;
        platform::RunWithProgressBox(
            L"Making memo.opus to send...",
            [&](const std::atomic<bool>&) {
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [] { return 0; });
        running = false;
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog.DoModal(), 9);
    // A correct result alone would not show a loop that slept on after the work, so the time is
    // limited as well.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A message box wider than the device screen wraps its text, long paths
// too, and stands inside the screen.
TEST(ClassLibTest, AMessageBoxWrapsToFitTheDeviceScreen)
{
    PrepareScreen();
    const std::wstring text = L"A hardware error occurred while accessing "
                              L"\\Storage Card\\Parlex\\Meetings\\2026 Dec 16 02-26 planning with the whole team.wav.\n"
                              L"The recording stopped; everything before is kept.";
    bool asked = false;
    int answer = 0, labelHeight = 0, lineHeight = 0;
    QRect box, screen;
    TestDialog dialog;
    dialog.onTick = [&](TestDialog& d) {
        // The first tick opens the message box and stays inside that call until the box is
        // answered. The flag is set before the call, so that the ticks served by the box's loop go
        // on to the part below, which measures and closes it.
        if (!asked) {
            asked = true;
            answer = MessageBoxW(d.m_hWnd, text.c_str(), nullptr, MB_OK);
            d.EndDialog(5);
            return;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* shown = qobject_cast<QMessageBox*>(top);
            if (!shown || !shown->isVisible() || !shown->parentWidget())
                continue;
            box = shown->frameGeometry();
            // The box's parent stands for the device screen, and its corner is mapped to the
            // display to match frameGeometry, which counts the window's frame too.
            screen = QRect(shown->parentWidget()->mapToGlobal(QPoint(0, 0)), shown->parentWidget()->size());
            const auto* label = shown->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            labelHeight = label ? label->height() : 0;
            lineHeight = label ? label->fontMetrics().height() : 1;
            // Comes after the measuring, since the click closes the box and lets MessageBoxW
            // return IDOK to the first tick.
            shown->button(QMessageBox::Ok)->click();
        }
    };
    EXPECT_EQ(dialog.DoModal(), 5);
    EXPECT_EQ(answer, IDOK);
    // Still empty if no visible box with a parent was met, in which case the comparisons that
    // follow would mean nothing.
    ASSERT_FALSE(screen.isEmpty());
    EXPECT_LE(box.width(), screen.width());
    EXPECT_GE(box.left(), screen.left());
    EXPECT_LE(box.right(), screen.right());
    EXPECT_GE(labelHeight, 4 * lineHeight);  // the three sentences wrap into four lines or more
}

TEST(ClassLibTest, AMissingTemplateGivesMinusOne)
{
    PrepareScreen();
    // No template is registered under this id. DoModal has to report that by its result, -1, which
    // none of the other tests uses as a dialog's answer.
    CDialog missing(12345);
    EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace
