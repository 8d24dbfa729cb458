/*
 * Checks a recordings list: its context menu, which depends on the alarm of the row held, and the
 * rows that a folder scan puts in it. ListDialog fills the list in OnInitDialog, and a one-shot
 * timer then runs the test's body inside the dialog's message loop. For the menu, WatchPopup is
 * armed first and Hold then sends the click; the watcher notes the popup's items, makes a choice
 * and closes it. Results gather in Shown, and a posted IDOK closes the dialog.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QAbstractItemView>

#include <map>
#include <string>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "recorder/resources/Resources.h"
#include "platform/files/files.h"
#include "recorder/skin/MyListCtrl.h"
#include "recorder/skin/RecordingListRows.h"
#include "recorder/storage/RecordingsLibrary.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"
#include "alarms/AlarmStore.h"
#include "shared/registry/RegistryKey.h"
#include "tests/support/ScreenSupport.h"

using namespace resources;

namespace {

constexpr UINT kDialog = 930;
const std::wstring kFolder = L"\\My Documents\\Parlex\\";

// Builds a dialog around the first item of the main screen's template, so the list has the same
// styles as there. The recorder's resources must be registered first for that template to be
// found. A failed ASSERT leaves this helper only, not the test that called it.
void PrepareScreen()
{
    parlex_test::StartScreen();
    resources::RegisterRecorderResources();
    const platform::DialogTemplate* main = platform::FindDialogTemplate(resources::IDD_MAIN);
    ASSERT_NE(main, nullptr);
    platform::RegisterDialogTemplate({kDialog, L"List", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE, {main->items[0]}});
}

// Writes to the one subkey 100, so a second call replaces the file name and does not add another
// alarm.
void AddAlarmFor(const std::wstring& file)
{
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\100").c_str()), ERROR_SUCCESS);
    key.SetString(L"FileName", file.c_str());
}

// What the shown popup offered: each item's text and whether it is enabled.
struct Shown {
    int popups = 0;
    // Looking up a text that the popup did not have gives false, the same as a disabled item.
    std::map<QString, bool> enabled;
    int commands = 0;
    UINT lastCommand = 0;
};

// Looks at the popup once it is open, then closes it choosing `choose`.
void WatchPopup(Shown& shown, const QString& choose)
{
    QTimer::singleShot(50, [&shown, choose] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* popup = qobject_cast<QMenu*>(w); popup && popup->isVisible()) {
                ++shown.popups;
                // All items are noted before one is triggered, so the choice can't change what is
                // recorded.
                for (QAction* action : popup->actions())
                    if (!action->isSeparator())
                        shown.enabled[action->text()] = action->isEnabled();
                for (QAction* action : popup->actions())
                    if (action->text() == choose)
                        action->trigger();
                // Closes the popup even when no item matched, so that Hold can return.
                popup->hide();
            }
    });
}

// The body must be set before DoModal. It runs from the timer, after OnInitDialog has returned and
// the list is filled.
class ListDialog : public CDialog {
public:
    CMyListCtrl m_list;
    Shown shown;
    std::function<void(ListDialog&)> body;

    ListDialog() : CDialog(kDialog) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        auto menu = std::make_unique<CMenu>();
        menu->LoadMenu(resources::IDR_FILE_MENU);
        // The list takes ownership of the menu; passing nullptr later takes it away again.
        m_list.SetContextMenu(std::move(menu));
        m_list.InsertColumn(0, L"File Name", LVCFMT_LEFT, 150);
        m_list.InsertColumn(1, L"Duration", LVCFMT_RIGHT, 40);
        // No width, so the path is not seen, but each row carries the full name of its file.
        m_list.InsertColumn(2, L"File Path", LVCFMT_LEFT, 0);
        for (const wchar_t* name : {L"alarmed", L"plain"}) {
            // Use the row that InsertItem returns, not the 0 asked for: the list sorts its rows,
            // so "alarmed" ends up at row 0 although "plain" is inserted at 0 after it.
            const int row = m_list.InsertItem(0, name);
            m_list.SetItemText(row, 2, kFolder + name + L".wav");
        }
        m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        SetTimer(1, 10);
        return TRUE;
    }

    // A right click (a hold at once) at the list's client point.
    void Hold(POINT at)
    {
        // An item view receives its mouse events on its viewport, so the click is sent there and
        // not to the list widget.
        QWidget* viewport = static_cast<QAbstractItemView*>(m_list.Widget())->viewport();
        const QPoint where(at.x, at.y);  // client points are the viewport's
        QMouseEvent press(QEvent::MouseButtonPress, where, viewport->mapToGlobal(where), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, where, viewport->mapToGlobal(where), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
    }

    // Takes the middle of the row's height, so the point is inside the row whatever its height; x
    // is used as given.
    POINT RowPoint(int row, int x)
    {
        RECT rect{};
        m_list.GetItemRect(row, &rect, LVIR_BOUNDS);
        return POINT{x, (rect.top + rect.bottom) / 2};
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_RECORDINGS, m_list); }
    const MessageMap* GetMessageMap() const override
    {
        static const MessageMap map{CDialog::GetMessageMap(), {MapTimer(&ListDialog::OnTick)}};
        return &map;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // The popup's commands are counted and stop here. IDOK and IDCANCEL go on to the base
        // class, which closes the dialog.
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) {
            ++shown.commands;
            shown.lastCommand = LOWORD(wParam);
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }

private:
    void OnTick(UINT_PTR)
    {
        // Stopped before the body runs: the body can run event loops of its own, and a timer still
        // ticking every 10 ms would enter it again.
        KillTimer(1);
        body(*this);
        // After whatever the popup posted.
        PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
};

TEST(MyListCtrlTest, TheHeldRowsAlarmDecidesWhichAlarmCommandIsOffered)
{
    PrepareScreen();
    AddAlarmFor(L"\\MY DOCUMENTS\\Parlex\\ALARMED.wav");  // any case names it
    struct Case {
        int row;
        bool addEnabled;
        bool removeEnabled;
    };
    // Row 0 is "alarmed" and row 1 is "plain". Each gets a dialog of its own, so the counts start
    // from zero.
    for (const Case& c : {Case{0, false, true}, Case{1, true, false}}) {
        SCOPED_TRACE(c.row);
        ListDialog dialog;
        dialog.body = [&c](ListDialog& d) {
            WatchPopup(d.shown, QStringLiteral("Delete File"));
            d.Hold(d.RowPoint(c.row, 40));
        };
        dialog.DoModal();
        EXPECT_EQ(dialog.shown.popups, 1);
        EXPECT_EQ(dialog.shown.enabled[QStringLiteral("Add Alarm")], c.addEnabled);
        EXPECT_EQ(dialog.shown.enabled[QStringLiteral("Remove Alarm")], c.removeEnabled);
        EXPECT_TRUE(dialog.shown.enabled[QStringLiteral("Beam File...")]);  // the others as they were
        // The choice reaches the screen as a command.
        EXPECT_EQ(dialog.shown.commands, 1);
        // The command arrives although it was posted from the popup, because IDOK is queued behind
        // it.
        EXPECT_EQ(dialog.shown.lastCommand, ID_DELETE_FILE);
    }
}

TEST(MyListCtrlTest, NoMenuBelowTheRowsOrWithoutAMenuButOneAtTheLeftEdge)
{
    PrepareScreen();
    ListDialog dialog;
    dialog.body = [](ListDialog& d) {
        RECT last{};
        d.m_list.GetItemRect(1, &last, LVIR_BOUNDS);
        WatchPopup(d.shown, QString());
        // Six pixels under row 1, the last row, where no item is hit.
        d.Hold(POINT{40, last.bottom + 6});
        // Waits longer than the watcher's 50 ms, so it has run before the next one is armed. One
        // still pending could count the next popup as well.
        parlex_test::PumpFor(std::chrono::milliseconds(100));  // no popup may come
        EXPECT_EQ(d.shown.popups, 0);

        // Client x 0 hit-tests at that same point: the row is there.
        WatchPopup(d.shown, QString());
        d.Hold(d.RowPoint(0, 0));
        EXPECT_EQ(d.shown.popups, 1);

        d.m_list.SetContextMenu(nullptr);
        WatchPopup(d.shown, QString());
        d.Hold(d.RowPoint(0, 40));
        parlex_test::PumpFor(std::chrono::milliseconds(100));  // no popup may come
        // The count is running: still 1 means that no popup came after the menu was taken away.
        EXPECT_EQ(d.shown.popups, 1);
    };
    dialog.DoModal();
}

// The recordings library's rows land in the list as the main screen shows
// them: sorted by name, duration and path in their columns, tenths as data,
// the alarm image where an alarm names the recording.
TEST(MyListCtrlTest, ScannedRecordingsBecomeSortedRowsWithTheirColumns)
{
    PrepareScreen();
    EnsureRecordingFolders();
    const std::string folder = platform::HostPath(L"\\My Documents\\Parlex", platform::PathUse::Existing, nullptr);
    // Written out of name order, so the order of the rows must come from the list. At 16000
    // samples a second of 16-bit mono, 64000 bytes last 2 seconds: "00:02" in the column and 20
    // tenths as the item data.
    for (const char* name : {"zebra.wav", "Apple.wav", "mango.wav"})
        parlex_test::WriteFile(folder + "/" + name, audio_test::Wav(16000, 1, 16, std::string(64000, '\0')));
    AddAlarmFor(L"\\My Documents\\Parlex\\mango.wav");

    ListDialog dialog;
    dialog.body = [](ListDialog& d) {
        // Removes the two rows that OnInitDialog added, so only scanned ones are counted.
        d.m_list.DeleteAllItems();
        RecordingListRows rows(d.m_list);
        ScanFolder(rows, L"\\My Documents\\Parlex", FALSE);
        ASSERT_EQ(d.m_list.GetItemCount(), 3);
        EXPECT_EQ(d.m_list.GetItemText(0, 0), L"Apple.wav");
        EXPECT_EQ(d.m_list.GetItemText(1, 0), L"mango.wav");
        EXPECT_EQ(d.m_list.GetItemText(2, 0), L"zebra.wav");
        EXPECT_EQ(d.m_list.GetItemText(1, 1), L"00:02");
        EXPECT_EQ(d.m_list.GetItemText(1, 2), L"\\My Documents\\Parlex\\mango.wav");
        EXPECT_EQ(d.m_list.GetItemData(1), 20u);
        for (int row = 0; row < 3; ++row) {
            // The image starts at -1, so a GetItem that left it unset would match neither expected
            // value. Only mango.wav, at row 1, has an alarm.
            LVITEMW item{LVIF_IMAGE, row, 0, 0, 0, nullptr, 0, -1, 0};
            ASSERT_TRUE(d.m_list.GetItem(&item));
            EXPECT_EQ(item.iImage, row == 1 ? 1 : 0) << row;
        }
    };
    dialog.DoModal();
}

}  // namespace
