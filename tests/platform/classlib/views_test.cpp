// List and tree views on a dialog, driven as the user and the screens drive
// them (Qt's offscreen platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QAbstractItemView>

#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "tests/support/ScreenSupport.h"

namespace {

using parlex_test::PumpFor;
using parlex_test::PumpUntil;

// The ids tie three places together: the template in PrepareScreen creates the controls under
// them, DoDataExchange attaches the members by them, and the message map routes notices by them.
constexpr UINT kViewsDialog = 920;
constexpr int kList = 2000;
constexpr int kTree = 2001;

// What the parent heard, in order.
struct Heard {
    UINT code;
    // For notices from the tree this holds the item's data instead of a row, so each test gives
    // its items numbers it can tell apart.
    int item;            // row, or -1
    std::wstring text;   // end of label editing: the text, "<null>" when cancelled
    // Filled by OnKey alone; the other handlers leave it at zero.
    WORD key;
    // Filled by OnHold alone, in screen coordinates; a test must turn it back with ScreenToClient
    // before comparing it with a point in the list.
    POINT point;
};

// A test sets the answers and the body, then calls DoModal. The first timer tick runs the body
// against live controls, the handlers append to heard and give the chosen answers, and the dialog
// closes itself. The object outlives the modal loop, so heard can be checked after DoModal
// returns, when the controls may no longer be used.
class ViewsDialog : public CDialog {
public:
    CListCtrl m_list;
    CTreeCtrl m_tree;
    std::vector<Heard> heard;
    // Answer to both begin-edit notices: nonzero refuses the edit, zero lets the editor open.
    LRESULT beginResult = 0;
    // Answer to both end-edit notices: by the controls' convention nonzero accepts the new text
    // and zero leaves the old label.
    LRESULT endResult = 0;
    // Answer to the list's key notice: nonzero keeps the key from the list, zero lets the list act
    // on it. A body may change it between two keys.
    LRESULT keyResult = 0;
    std::wstring editorTextAtEnd;
    // Runs once, inside the modal loop. A failed ASSERT in it returns from the lambda only, so the
    // dialog still closes and the checks after DoModal still run.
    std::function<void(ViewsDialog&)> body;

    ViewsDialog() : CDialog(kViewsDialog) {}

    BOOL OnInitDialog() override
    {
        // The base call comes first because, as in MFC, it runs the data exchange that attaches
        // m_list and m_tree.
        CDialog::OnInitDialog();
        // The body waits for a tick instead of running here, so that initialisation has finished
        // and the modal loop is delivering events.
        SetTimer(1, 10);
        return TRUE;
    }

    // Gives the codes alone, so one comparison checks which notices came, how many and in what
    // order.
    std::vector<UINT> Codes() const
    {
        std::vector<UINT> codes;
        for (const Heard& h : heard)
            codes.push_back(h.code);
        return codes;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, kList, m_list);
        DDX_Control(pDX, kTree, m_tree);
    }
    const MessageMap* GetMessageMap() const override
    {
        // Built on the first call and shared by every dialog of this class; it holds member
        // pointers, no object, so that is sound. The base map comes first as the link to CDialog's
        // own handlers. Both controls send NM_RETURN to OnPlain, and what is recorded does not
        // tell which one sent it.
        static const MessageMap map{
            CDialog::GetMessageMap(),
            {MapTimer(&ViewsDialog::OnTick), MapNotify(kList, LVN_BEGINLABELEDITW, &ViewsDialog::OnListBegin),
             MapNotify(kList, LVN_ENDLABELEDITW, &ViewsDialog::OnListEnd),
             MapNotify(kList, LVN_KEYDOWN, &ViewsDialog::OnKey), MapNotify(kList, NM_RETURN, &ViewsDialog::OnPlain),
             MapNotify(kList, GN_CONTEXTMENU, &ViewsDialog::OnHold), MapNotify(kTree, NM_RETURN, &ViewsDialog::OnPlain),
             MapNotify(kTree, TVN_SELCHANGEDW, &ViewsDialog::OnTreeSelection),
             MapNotify(kTree, TVN_BEGINLABELEDITW, &ViewsDialog::OnTreeBegin),
             MapNotify(kTree, TVN_ENDLABELEDITW, &ViewsDialog::OnTreeEnd)}};
        return &map;
    }

private:
    void OnTick(UINT_PTR)
    {
        // The timer must stop before the body runs: bodies pump events while they wait, and a
        // timer still ticking every 10 ms would enter OnTick again and start the body a second
        // time inside itself.
        KillTimer(1);
        if (body)
            body(*this);
        EndDialog(IDOK);
    }
    void OnListBegin(NMHDR* header, LRESULT* result)
    {
        // The cast holds because the map sends this handler just the label-edit code, whose
        // structure begins with the NMHDR. The other casting handlers rest on the same pairing of
        // code and structure, so a new map entry must keep to it.
        heard.push_back({header->code, reinterpret_cast<NMLVDISPINFOW*>(header)->item.iItem, {}, 0, {}});
        *result = beginResult;
    }
    void OnListEnd(NMHDR* header, LRESULT* result)
    {
        const LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
        // A cancelled edit arrives with a null text, which must be tested before a wstring is made
        // from it. The marker keeps it apart from an edit confirmed with an empty text.
        heard.push_back({header->code, item.iItem, item.pszText ? item.pszText : L"<null>", 0, {}});
        // The editor is read here, during the notice, because it is gone soon afterwards; the
        // fallback text makes a missing editor show up as a failed comparison instead of a crash.
        CEdit* editor = m_list.GetEditControl();
        editorTextAtEnd = editor ? editor->GetWindowText() : L"<no editor>";
        *result = endResult;
    }
    void OnKey(NMHDR* header, LRESULT* result)
    {
        heard.push_back({header->code, -1, {}, reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey, {}});
        *result = keyResult;
    }
    void OnPlain(NMHDR* header, LRESULT* result)
    {
        // NM_RETURN is recorded from the plain header, so there is no row or key to keep.
        heard.push_back({header->code, -1, {}, 0, {}});
        *result = 0;
    }
    void OnHold(NMHDR* header, LRESULT* result)
    {
        const auto* info = reinterpret_cast<NMRGINFO*>(header);
        heard.push_back({header->code, static_cast<int>(info->dwItemSpec), {}, 0, info->ptAction});
        *result = 0;
    }
    void OnTreeSelection(NMHDR* header, LRESULT* result)
    {
        const auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
        // The item is known by its data, since a handle would mean nothing to a check made after
        // the dialog has closed.
        heard.push_back({header->code, static_cast<int>(info->itemNew.lParam), {}, 0, {}});
        *result = 0;
    }
    void OnTreeBegin(NMHDR* header, LRESULT* result)
    {
        heard.push_back({header->code, -1, {}, 0, {}});
        *result = beginResult;
    }
    void OnTreeEnd(NMHDR* header, LRESULT* result)
    {
        const TVITEMW& item = reinterpret_cast<NMTVDISPINFOW*>(header)->item;
        heard.push_back({header->code, static_cast<int>(item.lParam), item.pszText ? item.pszText : L"<null>", 0, {}});
        CEdit* editor = m_tree.GetEditControl();
        editorTextAtEnd = editor ? editor->GetWindowText() : L"<no editor>";
        *result = endResult;
    }
};

// Each test calls this before DoModal, because the dialog is constructed from an id alone and
// needs its template registered by then. With several tests in one process the same id is
// registered again each time.
void PrepareScreen()
{
    parlex_test::StartScreen();
    // The tests lean on these styles: LVS_SORTASCENDING gives the row order they expect,
    // LVS_EDITLABELS and TVS_EDITLABELS allow the label edits, and LVS_SINGLESEL lets a search for
    // the first selected row stand for the whole selection.
    platform::RegisterDialogTemplate(
        {kViewsDialog, L"Views", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
         {
             {kList, L"SysListView32", L"", 4, 4, 150, 60,
              WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SORTASCENDING |
                  LVS_EDITLABELS | LVS_NOCOLUMNHEADER},
             {kTree, L"SysTreeView32", L"", 4, 68, 150, 60,
              WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS},
         }});
}

void Key(QWidget* widget, Qt::Key key)
{
    // sendEvent delivers before it returns, so the event can live on the stack and its direct
    // effects can be checked on the next line. The event carries no text, which suits keys such as
    // Enter or Down; characters go through Type.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Types text as the user would, replacing the selection.
void Type(QWidget* widget, const QString& text)
{
    // One press goes out for each character, with key code 0 and the character as the event's
    // text, which is what a line edit inserts. "voice note" makes ten presses; the first replaces
    // the selection and the rest follow it.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
    }
}

void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button)
{
    // The position is in the widget's own coordinates, with the global one derived from it. As Qt
    // reports it, a release no longer counts its button among those held down, while a press or a
    // drag does.
    QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Item views take mouse events on their viewport, not on the outer frame. The cast is unchecked,
// so pass only a list or tree whose widget is a QAbstractItemView.
QWidget* Viewport(CWnd& view) { return static_cast<QAbstractItemView*>(view.Widget())->viewport(); }

// Rows named for the recordings list: file name, duration, full path.
void FillList(CListCtrl& list)
{
    // Drops the columns of an earlier fill; index 0 each time, as the rest move left. On a new
    // list the calls fail and the result is ignored. Rows are not removed here, so a caller that
    // refills must empty the list first.
    for (int i = 0; i < 3; ++i)
        list.DeleteColumn(0);
    list.InsertColumn(0, L"File Name", LVCFMT_LEFT, 150);
    list.InsertColumn(1, L"Duration", LVCFMT_RIGHT, 50);
    // Width 0 hides the path from the user while its text stays readable through GetItemText.
    list.InsertColumn(2, L"File Path", LVCFMT_LEFT, 0);
    // Data follows the order of insertion, not the sorted order: memo 10, Beta 11, alpha 12, zulu
    // 13.
    int data = 10;
    for (const wchar_t* name : {L"memo", L"Beta", L"alpha", L"zulu"}) {
        // The list sorts, so the 0 asked for is not where the row need land, and the returned row
        // must be used for the texts and data. Here memo, Beta and alpha each land at 0 in turn,
        // and zulu at 3.
        const int row = list.InsertItem(0, name, 0);
        list.SetItemText(row, 1, L"00:01");
        list.SetItemText(row, 2, std::wstring(L"\\My Documents\\Jotter\\") + name + L".wav");
        list.SetItemData(row, static_cast<DWORD_PTR>(data++));
    }
    // The style is added to those already set, so the others are kept.
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
}

std::vector<std::wstring> Names(CListCtrl& list)
{
    std::vector<std::wstring> names;
    for (int row = 0; row < list.GetItemCount(); ++row)
        names.push_back(list.GetItemText(row, 0));
    return names;
}

void Select(CListCtrl& list, int row)
{
    // The mark, the selected state and the focused state are separate in the control's interface,
    // so each is set here. The second pair of flags is the mask naming the bits to change.
    list.SetSelectionMark(row);
    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.EnsureVisible(row, FALSE);
}

TEST(ListViewTest, RowsKeepTheirPlaceByTextWithTheirColumnsAndData)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.body = [](ViewsDialog& d) {
        CListCtrl& list = d.m_list;
        FillList(list);
        // The order ignores case: compared by character code, "Beta" would come before "alpha", as
        // B is 66 and a is 97.
        EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"alpha", L"Beta", L"memo", L"zulu"}));
        EXPECT_EQ(list.GetItemText(1, 2), L"\\My Documents\\Jotter\\Beta.wav");
        EXPECT_EQ(list.GetItemData(1), 11u);  // inserted second
        EXPECT_EQ(list.GetColumnWidth(2), 0);
        // The columns are 0 to 2, so 3 is the first index that must be refused.
        EXPECT_FALSE(list.SetItemText(0, 3, L"no such column"));

        // A column put between others moves the texts right of it along,
        // and back when it goes.
        EXPECT_EQ(list.InsertColumn(1, L"Date", LVCFMT_LEFT, 40), 1);
        EXPECT_EQ(list.GetItemText(1, 1), L"");
        EXPECT_EQ(list.GetItemText(1, 2), L"00:01");
        EXPECT_EQ(list.GetItemText(1, 3), L"\\My Documents\\Jotter\\Beta.wav");
        EXPECT_TRUE(list.DeleteColumn(1));
        EXPECT_EQ(list.GetItemText(1, 2), L"\\My Documents\\Jotter\\Beta.wav");
        EXPECT_EQ(list.GetItemText(1, 0), L"Beta");

        // A fill again starts from nothing: the columns and rows go.
        list.DeleteAllItems();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(list.DeleteColumn(0));
        // Three deletions have succeeded and a fourth fails, which also shows that the Date column
        // left nothing behind.
        EXPECT_FALSE(list.DeleteColumn(0));
        FillList(list);
        EXPECT_EQ(list.GetItemCount(), 4);
        EXPECT_EQ(list.GetItemText(3, 1), L"00:01");
    };
    dialog.DoModal();
}

// A selected row is lit across the whole list, past its last column, in the
// strong blue while the list has the keyboard's focus and a pale one while
// it has not; a list without rows says what it was given to say.
TEST(ListViewTest, TheSelectedRowShowsTheFocusAcrossTheListAndAnEmptyListSaysSo)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.body = [](ViewsDialog& d) {
        CListCtrl& list = d.m_list;
        FillList(list);  // its columns end short of the list's right side
        Select(list, 1);
        QWidget* viewport = Viewport(list);
        RECT row{};
        ASSERT_TRUE(list.GetItemRect(1, &row, LVIR_BOUNDS));
        // The samples are taken halfway down the row, at x = 2 and two pixels in from the right
        // side, to stay off the very edges.
        const int middle = (row.top + row.bottom) / 2, right = viewport->width() - 2;
        // Guards the test itself: column 2 has no width, so these two make up the total, and if
        // they reached the sampled pixel it would lie in a cell and prove nothing about the space
        // past the columns.
        ASSERT_LT(list.GetColumnWidth(0) + list.GetColumnWidth(1), right);
        // The dialog gave the list the focus; the events below tell it alone.
        list.Widget()->clearFocus();
        // Sends the focus event straight to the list, paints the viewport into an image, checks
        // that both ends of the row match and returns the colour. grab renders at once, so no
        // pumping is needed.
        const auto litWith = [&](QEvent::Type focus) {
            QFocusEvent event(focus, Qt::TabFocusReason);
            QApplication::sendEvent(list.Widget(), &event);
            const QImage shot = viewport->grab().toImage();
            EXPECT_EQ(shot.pixel(right, middle), shot.pixel(2, middle));  // lit to the edge
            return QColor(shot.pixel(right, middle));
        };
        // The declarators are evaluated left to right, so the focused picture is taken first and
        // the list is left in its unfocused state.
        const QColor focused = litWith(QEvent::FocusIn), unfocused = litWith(QEvent::FocusOut);
        // The strong blue is pinned exactly and must change here if the list's colour does; the
        // pale one need only differ from it and from white.
        EXPECT_EQ(focused, QColor(0x1d, 0x5f, 0xa6));
        EXPECT_NE(unfocused, focused);
        EXPECT_NE(unfocused, QColor(Qt::white));

        // Empty, it says its text in its middle; without a text, nothing.
        const auto inked = [&] {
            // Counts pixels darker than half gray. The strong blue has a gray of 83 and would
            // count as ink too, but the list is emptied before the first count.
            const QImage shot = viewport->grab().toImage();
            int dark = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    dark += qGray(shot.pixel(x, y)) < 128;
            return dark;
        };
        list.DeleteAllItems();
        EXPECT_EQ(inked(), 0);
        list.SetEmptyText(L"No recordings in this folder.");
        // A low threshold rather than an exact count, because the number of dark pixels depends on
        // the font.
        EXPECT_GT(inked(), 50);
        FillList(list);
        // Counted while the text is still set. The same count after the text is cleared shows that
        // it was not being drawn with the rows.
        const int withRows = inked();
        list.SetEmptyText(L"");
        EXPECT_EQ(inked(), withRows);  // rows shown: the text is not
        list.DeleteAllItems();
        EXPECT_EQ(inked(), 0);
    };
    dialog.DoModal();
}

TEST(ListViewTest, TheSelectionMarkFollowsItsRowThroughInsertionsAndDeletions)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.body = [](ViewsDialog& d) {
        CListCtrl& list = d.m_list;
        FillList(list);
        EXPECT_EQ(list.GetSelectionMark(), -1);
        // Starting from -1 searches from the first row, and -1 as the result means no row matched.
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
        Select(list, 2);  // memo
        EXPECT_EQ(list.GetItemState(2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);

        list.InsertItem(0, L"aardvark");  // lands above memo
        // aardvark takes row 0 and moves memo from 2 to 3, and the mark goes with it.
        EXPECT_EQ(list.GetSelectionMark(), 3);
        EXPECT_EQ(list.GetItemText(list.GetSelectionMark(), 0), L"memo");

        // Deleting the marked row marks the one that takes its place; at the
        // end, the one before.
        list.DeleteItem(3);
        // With memo gone, zulu moves from row 4 to row 3 and the mark's number stays the same.
        EXPECT_EQ(list.GetItemText(list.GetSelectionMark(), 0), L"zulu");
        list.DeleteItem(3);
        // zulu was the last of four rows, so the mark falls back from 3 to 2, where Beta is.
        EXPECT_EQ(list.GetItemText(list.GetSelectionMark(), 0), L"Beta");
        list.DeleteAllItems();
        EXPECT_EQ(list.GetSelectionMark(), -1);
        EXPECT_FALSE(list.DeleteItem(0));
    };
    dialog.DoModal();
}

// Rows added together take their sorted places (equal labels after the
// ones there, in the order they came) with their columns, data and images;
// the selection, the focus and the mark stay on their row.
TEST(ListViewTest, RowsAddedTogetherTakeTheirPlacesAndTheSelectionStays)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.body = [](ViewsDialog& d) {
        CListCtrl& list = d.m_list;
        FillList(list);  // alpha Beta memo zulu
        Select(list, 2);  // memo
        // Each entry gives the label, the texts of the columns after it, the data and the image.
        // They are deliberately out of order, and two differ from rows already there by case
        // alone.
        const std::vector<LVROW> rows{
            {L"Memo", {L"00:02", L"\\a\\Memo.wav"}, 1, 1},
            {L"aardvark", {L"00:03", L"\\a\\aardvark.wav"}, 2, 0},
            {L"yak", {L"00:04", L"\\a\\yak.wav"}, 3, 1},
            {L"beta", {L"00:05", L"\\a\\beta.wav"}, 4, 0},
        };
        EXPECT_EQ(list.InsertRows(rows), 4);
        EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"aardvark", L"alpha", L"Beta", L"beta", L"memo", L"Memo",
                                                          L"yak", L"zulu"}));
        // aardvark and beta land above memo and Memo below it as its equal, so the mark moves from
        // 2 to 4.
        EXPECT_EQ(list.GetSelectionMark(), 4);
        EXPECT_EQ(list.GetItemState(4, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 4);
        EXPECT_EQ(list.GetItemText(6, 1), L"00:04");
        EXPECT_EQ(list.GetItemText(6, 2), L"\\a\\yak.wav");
        EXPECT_EQ(list.GetItemData(6), 3u);
        // The mask asks for the image alone, of row 5.
        LVITEMW image{LVIF_IMAGE, 5, 0, 0, 0, nullptr, 0, 0, 0};
        ASSERT_TRUE(list.GetItem(&image));
        EXPECT_EQ(image.iImage, 1);  // Memo's
        // One at a time after them still lands in its place.
        EXPECT_EQ(list.InsertItem(0, L"Yak"), 7);

        // A label changed in place is put in order with the next rows.
        list.SetItemText(0, 0, L"zz top");
        EXPECT_EQ(list.InsertRows({{L"bee", {}, 5, 0}}), 1);
        EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"alpha", L"bee", L"Beta", L"beta", L"memo", L"Memo", L"yak",
                                                          L"Yak", L"zulu", L"zz top"}));
        // The mark is at row 4 again: the renamed row has left from above memo and bee has come in
        // above it.
        EXPECT_EQ(list.GetItemText(list.GetSelectionMark(), 0), L"memo");
        // The renamed row kept its other columns when it moved from the top to the bottom.
        EXPECT_EQ(list.GetItemText(9, 2), L"\\a\\aardvark.wav");
    };
    dialog.DoModal();
}

TEST(ListViewTest, LabelEditingIsTheParentsToRefuseAcceptOrTakeOver)
{
    PrepareScreen();
    struct Case {
        const char* what;
        // Becomes the dialog's beginResult; nonzero also selects the short path in the body and in
        // the checks after it.
        LRESULT begin;
        Qt::Key ending;
        LRESULT end;
        std::wstring reported;  // the end notification's text
        std::wstring row;       // the row's text afterwards
    };
    const Case cases[] = {
        {"refused", 1, Qt::Key_Return, 0, L"", L"memo"},
        {"confirmed, parent keeps the row", 0, Qt::Key_Return, 0, L"voice note", L"memo"},
        {"confirmed, list takes the text", 0, Qt::Key_Return, 1, L"voice note", L"voice note"},
        {"cancelled", 0, Qt::Key_Escape, 1, L"<null>", L"memo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewsDialog dialog;
        dialog.beginResult = c.begin;
        dialog.endResult = c.end;
        // Holding the case by reference is fine because the body runs within DoModal, in the same
        // pass of the loop.
        dialog.body = [&c](ViewsDialog& d) {
            FillList(d.m_list);
            Select(d.m_list, 2);
            // The begin notice is sent within this call, so a refusal is already known when it
            // returns and shows as a null editor.
            CEdit* editor = d.m_list.EditLabel(2);
            if (c.begin) {
                EXPECT_EQ(editor, nullptr);
                EXPECT_EQ(d.m_list.GetEditControl(), nullptr);
                return;
            }
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->GetWindowText(), L"memo");
            auto* line = qobject_cast<QLineEdit*>(editor->Widget());
            ASSERT_NE(line, nullptr);
            Type(line, QStringLiteral("voice note"));  // over the selected old name
            Key(line, c.ending);
            EXPECT_TRUE(PumpUntil([&] { return d.m_list.GetEditControl() == nullptr; }));  // gone after the end
        };
        EXPECT_EQ(dialog.DoModal(), IDOK);  // Enter in the editor does not end the dialog
        // A refused edit has no end notice, so heard has one entry and the checks on heard[1]
        // below must be skipped.
        if (c.begin) {
            EXPECT_EQ(dialog.Codes(), std::vector<UINT>{LVN_BEGINLABELEDITW});
            continue;
        }
        // An ASSERT, since the lines below index heard[1].
        ASSERT_EQ(dialog.Codes(), (std::vector<UINT>{LVN_BEGINLABELEDITW, LVN_ENDLABELEDITW}));
        EXPECT_EQ(dialog.heard[1].item, 2);
        EXPECT_EQ(dialog.heard[1].text, c.reported);
        EXPECT_EQ(dialog.editorTextAtEnd, L"voice note");  // the editor is there during the notice
    }
}

TEST(ListViewTest, KeysGoToTheParentFirstAndEnterIsNotTheDialogsOk)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.keyResult = 1;  // the parent takes every key
    dialog.body = [](ViewsDialog& d) {
        FillList(d.m_list);
        Select(d.m_list, 1);
        d.m_list.SetFocus();
        Key(d.m_list.Widget(), Qt::Key_Backspace);
        Key(d.m_list.Widget(), Qt::Key_Down);  // taken by the parent: the list does not move
        EXPECT_EQ(d.m_list.GetNextItem(-1, LVNI_SELECTED), 1);
        // The same key is sent again with the parent now declining it, so the difference in the
        // selection comes from the answer alone.
        d.keyResult = 0;
        Key(d.m_list.Widget(), Qt::Key_Down);
        EXPECT_EQ(d.m_list.GetNextItem(-1, LVNI_SELECTED), 2);
        EXPECT_EQ(d.m_list.GetSelectionMark(), 2);  // the user's move marks the row
        Key(d.m_list.Widget(), Qt::Key_Return);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The four key notices are Backspace, Down, Down and Enter. NM_RETURN comes after Enter's own
    // key notice, which the parent had left to the list.
    ASSERT_EQ(dialog.Codes(), (std::vector<UINT>{LVN_KEYDOWN, LVN_KEYDOWN, LVN_KEYDOWN, LVN_KEYDOWN, NM_RETURN}));
    EXPECT_EQ(dialog.heard[0].key, VK_BACK);
    EXPECT_EQ(dialog.heard[3].key, VK_RETURN);
}

TEST(ListViewTest, HitTestsAndTapAndHold)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.body = [](ViewsDialog& d) {
        CListCtrl& list = d.m_list;
        FillList(list);
        RECT row1{};
        ASSERT_TRUE(list.GetItemRect(1, &row1, LVIR_BOUNDS));
        const POINT inRow1{row1.left + 30, (row1.top + row1.bottom) / 2};
        EXPECT_EQ(list.HitTest(inRow1), 1);
        RECT last{};
        list.GetItemRect(list.GetItemCount() - 1, &last, LVIR_BOUNDS);
        UINT flags = 0;
        // Five pixels below the last row; this needs the four rows to end short of the list's
        // bottom.
        EXPECT_EQ(list.HitTest(POINT{row1.left + 30, last.bottom + 5}, &flags), -1);
        EXPECT_EQ(flags, LVHT_NOWHERE);

        QWidget* viewport = Viewport(list);
        const QPoint at(inRow1.x, inRow1.y);  // client points are the viewport's
        // A right click is a hold at once; it selects and marks the row first.
        Mouse(viewport, QEvent::MouseButtonPress, at, Qt::RightButton);
        Mouse(viewport, QEvent::MouseButtonRelease, at, Qt::RightButton);
        EXPECT_EQ(list.GetSelectionMark(), 1);
        // The point is on the screen: back in the list's coordinates it is
        // the point pressed.
        ASSERT_EQ(d.heard.size(), 1u);
        POINT client = d.heard[0].point;
        list.ScreenToClient(&client);
        EXPECT_EQ(client.x, inRow1.x);
        EXPECT_EQ(client.y, inRow1.y);
        // A press held still.
        Mouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
        // The hold is recognised by time passing, so events have to be pumped while the button
        // stays down.
        EXPECT_TRUE(PumpUntil([&] { return d.heard.size() == 2; }));
        Mouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        // A press that moves away is no hold.
        Mouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(viewport, QEvent::MouseMove, at + QPoint(0, 12), Qt::LeftButton);
        PumpFor(std::chrono::milliseconds(900));  // longer than a hold: none may be heard
        Mouse(viewport, QEvent::MouseButtonRelease, at + QPoint(0, 12), Qt::LeftButton);
    };
    dialog.DoModal();
    // Exactly two, one from the right click and one from the still press; the press that moved
    // away would have been a third.
    ASSERT_EQ(dialog.Codes(), (std::vector<UINT>{GN_CONTEXTMENU, GN_CONTEXTMENU}));
    for (const Heard& h : dialog.heard)
        EXPECT_EQ(h.item, 1);
}

TEST(ListViewTest, ATapOnTheSelectedRowAsksToEditIt)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.beginResult = 1;  // and is refused, as the main screen refuses it
    dialog.body = [](ViewsDialog& d) {
        FillList(d.m_list);
        RECT row{};
        d.m_list.GetItemRect(0, &row, LVIR_BOUNDS);
        QWidget* viewport = Viewport(d.m_list);
        const QPoint at(row.left + 40, (row.top + row.bottom) / 2);
        Mouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);  // selects
        Mouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        // Longer than a double click: a tap that only selects asks nothing.
        PumpFor(std::chrono::milliseconds(QApplication::doubleClickInterval() + 100));
        EXPECT_TRUE(d.heard.empty());
        Mouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);  // on the selected row
        Mouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        // The request does not come with the release itself but after a delay, so the loop has to
        // run until it is heard.
        EXPECT_TRUE(PumpUntil([&] { return !d.heard.empty(); }));
        EXPECT_EQ(d.m_list.GetEditControl(), nullptr);
    };
    dialog.DoModal();
    EXPECT_EQ(dialog.Codes(), std::vector<UINT>{LVN_BEGINLABELEDITW});
}

// ---- tree ----

HTREEITEM Add(CTreeCtrl& tree, const wchar_t* text, HTREEITEM parent, HTREEITEM after, DWORD_PTR data)
{
    HTREEITEM item = tree.InsertItem(text, parent, after);
    // The handlers record tree items by this data, so give each item whose notices a test checks
    // its own number.
    tree.SetItemData(item, data);
    tree.SetItemImage(item, 2, 2);
    return item;
}

std::vector<std::wstring> Children(CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<std::wstring> names;
    // Walks the direct children in the order shown, ending at a null sibling; deeper levels are
    // left out.
    for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
        names.push_back(tree.GetItemText(item));
    return names;
}

TEST(TreeViewTest, SortedAndAppendedChildrenDataImagesAndDeletion)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.body = [](ViewsDialog& d) {
        CTreeCtrl& tree = d.m_tree;
        HTREEITEM root = Add(tree, L"Internal Storage", TVI_ROOT, TVI_LAST, 0);
        // Replaces the image 2 that Add gave it, so the 0 read back below shows that the later
        // setting holds.
        tree.SetItemImage(root, 0, 0);
        HTREEITEM work = Add(tree, L"work", root, TVI_SORT, 1);
        Add(tree, L"Home", root, TVI_SORT, 2);
        Add(tree, L"New Folder", root, TVI_LAST, 3);
        Add(tree, L"archive", root, TVI_SORT, 4);
        HTREEITEM deep = Add(tree, L"2026", work, TVI_SORT, 5);
        // archive, Home and work are in order with case ignored. New Folder was appended by
        // TVI_LAST and stays at the end, though sorting would put it between Home and work.
        EXPECT_EQ(Children(tree, root), (std::vector<std::wstring>{L"archive", L"Home", L"work", L"New Folder"}));
        EXPECT_EQ(tree.GetCount(), 6u);
        EXPECT_EQ(tree.GetRootItem(), root);
        EXPECT_EQ(tree.GetParentItem(deep), work);
        EXPECT_EQ(tree.GetItemData(deep), 5u);
        int image = -1, selected = -1;
        EXPECT_TRUE(tree.GetItemImage(root, image, selected));
        EXPECT_EQ(image, 0);

        // Deleting a branch takes its children; their handles are dead.
        EXPECT_TRUE(tree.DeleteItem(work));
        // Six items less work and its child 2026.
        EXPECT_EQ(tree.GetCount(), 4u);
        // The tree must recognise a handle it no longer holds: a read gives an empty text and a
        // write reports failure.
        EXPECT_EQ(tree.GetItemText(deep), L"");
        EXPECT_FALSE(tree.SetItemData(deep, 9));
        EXPECT_TRUE(tree.DeleteAllItems());
        EXPECT_EQ(tree.GetRootItem(), nullptr);
    };
    dialog.DoModal();
}

TEST(TreeViewTest, SelectingADeepItemShowsItAndTellsTheParent)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.body = [](ViewsDialog& d) {
        CTreeCtrl& tree = d.m_tree;
        HTREEITEM root = Add(tree, L"Internal Storage", TVI_ROOT, TVI_LAST, 0);
        HTREEITEM a = Add(tree, L"a", root, TVI_SORT, 1);
        HTREEITEM b = Add(tree, L"b", a, TVI_SORT, 2);
        EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), 0u);
        // Drops whatever notices building the tree may have caused, so the count below starts with
        // SelectItem.
        d.heard.clear();
        EXPECT_TRUE(tree.SelectItem(b));
        EXPECT_EQ(tree.GetSelectedItem(), b);
        // Both ancestors were opened by the selection; a was still closed just before it.
        EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), TVIS_EXPANDED);
        EXPECT_EQ(tree.GetItemState(root, TVIS_EXPANDED), TVIS_EXPANDED);
        EXPECT_EQ(tree.GetFirstVisibleItem(), root);
        tree.SetFocus();
        Key(tree.Widget(), Qt::Key_Up);  // the user moves to "a"
        EXPECT_EQ(tree.GetSelectedItem(), a);
        Key(tree.Widget(), Qt::Key_Return);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // One selection notice comes from SelectItem in code and one from the Up key, so the parent
    // hears both kinds. The tree's key notices are not in the map and leave no entry.
    ASSERT_EQ(dialog.Codes(), (std::vector<UINT>{TVN_SELCHANGEDW, TVN_SELCHANGEDW, NM_RETURN}));
    EXPECT_EQ(dialog.heard[0].item, 2);
    EXPECT_EQ(dialog.heard[1].item, 1);
}

TEST(TreeViewTest, ACancelledEditStillShowsItsTextToTheParent)
{
    PrepareScreen();
    ViewsDialog dialog;
    dialog.body = [](ViewsDialog& d) {
        CTreeCtrl& tree = d.m_tree;
        HTREEITEM root = Add(tree, L"Internal Storage", TVI_ROOT, TVI_LAST, 0);
        HTREEITEM item = Add(tree, L"New Folder", root, TVI_LAST, 7);
        tree.SelectItem(item);
        // Selecting the item has just told the parent, and that notice is not part of the edit
        // being checked.
        d.heard.clear();
        CEdit* editor = tree.EditLabel(item);
        ASSERT_NE(editor, nullptr);
        auto* line = qobject_cast<QLineEdit*>(editor->Widget());
        ASSERT_NE(line, nullptr);
        Type(line, QStringLiteral("Interviews"));
        Key(line, Qt::Key_Escape);
        EXPECT_TRUE(PumpUntil([&] { return tree.GetEditControl() == nullptr; }));
        EXPECT_EQ(tree.GetItemText(item), L"New Folder");  // the parent took nothing over
    };
    dialog.DoModal();
    ASSERT_EQ(dialog.Codes(), (std::vector<UINT>{TVN_BEGINLABELEDITW, TVN_ENDLABELEDITW}));
    EXPECT_EQ(dialog.heard[1].item, 7);
    EXPECT_EQ(dialog.heard[1].text, L"<null>");
    // The notice's null text says the edit was cancelled, so what the user had typed can be had
    // from the editor alone, which must therefore still exist while the parent handles the notice.
    EXPECT_EQ(dialog.editorTextAtEnd, L"Interviews");
}

}  // namespace
