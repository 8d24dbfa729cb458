// The list and tree views on QTreeWidget: the items live in the widget, the
// messages read and change them there, and the user's taps, holds and keys
// become the parent's notifications.

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

// Carries list-view and tree-view messages to Qt widgets and user input back to the parent.
// CListCtrl and CTreeCtrl methods send messages, packing arguments into Win32 structures where
// needed; ViewMessage picks ListMessage or TreeMessage by message range and widget type, and these
// act on a ListView or TreeView. The other way, ItemView turns Qt events into Notify calls, and
// the derived views fill in the records that name an item. The label editor is shared state: it
// must go through Forget or DiscardEditor before its item is deleted.
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
// Set on tree items; list rows have a single picture.
constexpr int kSelectedImageRole = Qt::UserRole + 2;
// How long a press must be held still to count as tap-and-hold.
constexpr int kHoldMs = 600;
// The label editor's window id, as its parent knows it.
constexpr int kEditorId = 1;

// Gives 0 for a key outside the table, and keyPressEvent then sends no key notice for it.
WORD VirtualKeyOf(const QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Delete: return VK_DELETE;
    default: break;
    }
    // Qt's codes for digits and capital letters equal the virtual-key codes, so they pass straight
    // through: Key_A is 0x41, and so is the virtual key for A.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return static_cast<WORD>(key);
    return 0;
}

// Same layout for both views' key notification.
struct KeyDown {
    // Stands first, so a receiver that is handed the header's address can read the whole record
    // from it.
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};

// Keeps the list's order, so an image index is also an index into the result. The icons are made
// from the images as they are now; a later change to the list needs a new SetImages. A null list,
// or one without an Impl, gives no icons.
std::vector<QIcon> IconsOf(const CImageList* list)
{
    std::vector<QIcon> icons;
    if (const CImageList::Impl* impl = list ? list->GetImpl() : nullptr)
        for (const QImage& image : impl->images)
            icons.emplace_back(QPixmap::fromImage(image));
    return icons;
}

// Copies a text into a caller's buffer of capacity characters, cut to fit
// with its terminating zero; the characters copied.
int CopyText(const QString& text, LPWSTR buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return 0;
    const std::wstring wide = text.toStdWString();
    // One place is kept for the zero: with a capacity of 5, "Settings" is cut to "Sett" and the
    // zero goes to index 4.
    const std::size_t n = std::min<std::size_t>(wide.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(wide.c_str(), n, buffer);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

// An item of either view. It keeps its fields itself rather than in
// Qt's copy: a change then repaints the view without the model's change
// signal, which looks the item's row up by a walk over its siblings (a
// fill of thousands of sorted rows would walk for each field of each row).
// The label is kept apart, case-folded, so that the search for a sorted
// place compares it without a variant or a folding per comparison.
class ViewItem final : public QTreeWidgetItem {
public:
    const QString& FoldedLabel() const { return m_folded; }

    // QTreeWidgetItem's getters for text, icon and alignment come through here, as its setters go
    // through setData. A field that was not set gives an invalid QVariant, which reads as an empty
    // text, a null icon or the number 0.
    QVariant data(int column, int role) const override
    {
        // Edit and display text share one entry, so either role reads what the other wrote.
        if (role == Qt::EditRole)
            role = Qt::DisplayRole;
        for (const Field& field : m_fields)
            if (field.column == column && field.role == role)
                return field.value;
        return {};
    }

    void setData(int column, int role, const QVariant& value) override
    {
        if (role == Qt::EditRole)
            role = Qt::DisplayRole;
        // Sorting looks at column 0 alone. The folded copy has to follow its text, or
        // SortedPosition would search by an old label.
        if (column == 0 && role == Qt::DisplayRole)
            m_folded = value.toString().toCaseFolded();
        auto field = std::find_if(m_fields.begin(), m_fields.end(),
                                  [&](const Field& f) { return f.column == column && f.role == role; });
        if (field != m_fields.end())
            field->value = value;
        else
            m_fields.push_back({column, role, value});
        // treeWidget() is null until the item is inserted, so filling a new item first asks for no
        // repaint.
        if (QTreeWidget* view = treeWidget())
            view->viewport()->update();
    }

private:
    struct Field {
        int column;
        int role;
        QVariant value;
    };
    std::vector<Field> m_fields;
    QString m_folded;
};

// Where text goes among sorted siblings, without regard to case: after
// every equal one.
int SortedPosition(const QTreeWidgetItem* parent, const QString& text)
{
    const QString folded = text.toCaseFolded();
    int low = 0, high = parent->childCount();
    // A binary search, so the siblings must already be in folded order, and the cast needs them to
    // be ViewItems. Among apple, Berry and cherry, BERRY meets Berry at 1 and moves low to 2, then
    // cherry at 2 moves high to 2: the result is 2, behind its equal.
    while (low < high) {
        const int middle = (low + high) / 2;
        if (QString::compare(static_cast<const ViewItem*>(parent->child(middle))->FoldedLabel(), folded, Qt::CaseSensitive) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// What the two views share: the gestures, the keys and the label editor.
class ItemView : public QTreeWidget {
public:
    ItemView(HWND hwnd, DWORD style, bool editable, UINT keyCode, QWidget* parent)
        : QTreeWidget(parent), m_hwnd(hwnd), m_editable(editable), m_keyCode(keyCode)
    {
        Q_UNUSED(style);
        header()->hide();
        // Qt opens no editor by itself; EditLabel does, because the parent is asked first.
        setEditTriggers(NoEditTriggers);
        setSelectionMode(SingleSelection);
        setFocusPolicy(Qt::StrongFocus);
        setIconSize(QSize(16, 16));
        m_hold.setSingleShot(true);
        m_hold.setInterval(kHoldMs);
        QObject::connect(&m_hold, &QTimer::timeout, [this] { Held(m_pressAt); });
        // Waits out the double-click time, so that a second click can still call the edit off in
        // mouseDoubleClickEvent.
        m_edit.setSingleShot(true);
        m_edit.setInterval(QApplication::doubleClickInterval());
        QObject::connect(&m_edit, &QTimer::timeout, [this] {
            // A persistent index turns invalid when its row is deleted, so an item that went away
            // during the wait is not edited.
            if (QTreeWidgetItem* item = itemFromIndex(m_editIndex))
                EditLabel(item);
        });
    }

    // The derived view is gone by now and NotifyEndEdit could not be called, so the editor goes
    // quietly and not through EndEdit.
    ~ItemView() override { DiscardEditor(); }

    HWND Editor() const { return m_editor; }
    // Null while no editor is open, even if the index still points at a row.
    QTreeWidgetItem* EditedItem() const { return m_editor ? itemFromIndex(m_editedIndex) : nullptr; }

    // Asks the parent, then opens the editor over the item's label.
    HWND EditLabel(QTreeWidgetItem* item)
    {
        // There is one editor at a time: an open one is confirmed before the next item is asked
        // about. This happens for a null item too, so such a call just closes the editor.
        if (m_editor)
            EndEdit(true);
        if (!item || NotifyBeginEdit(item) != 0)
            return nullptr;
        // Scrolls before measuring, since visualItemRect gives the place in the viewport as it is
        // scrolled now.
        scrollToItem(item);
        setFocus(Qt::OtherFocusReason);
        QRect rect = visualItemRect(item);
        const int textStart = LabelLeft(item);
        rect.setLeft(textStart);
        // Ends at the right edge of the row or of the viewport, whichever is nearer, but at least
        // 40 to the right of the start. Text at 20, a row to 499 and a viewport 240 wide give 239;
        // a row that ends at 30 gives 60.
        rect.setRight(std::max(rect.left() + 40, std::min(rect.right(), viewport()->width() - 1)));
        rect.adjust(0, -1, 0, 1);
        const DialogItem editor{kEditorId, L"EDIT", item->text(0).toStdWString(), 0, 0, 0, 0,
                                WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL};
        m_editor = CreateChildControl(m_hwnd, editor, viewport(), rect);
        // Kept as an index and not as a pointer, so that a deleted item is noticed.
        m_editedIndex = indexFromItem(item);
        // The filter hears Return, Escape and the loss of focus; without it the user could not end
        // the edit from the keyboard or by leaving.
        if (auto* line = qobject_cast<QLineEdit*>(WidgetOf(m_editor))) {
            line->installEventFilter(this);
            line->selectAll();
            line->setFocus(Qt::OtherFocusReason);
        }
        return m_editor;
    }

    // Tells the parent the edit ended (text null when cancelled) and takes
    // the text over if it says so; then the editor goes.
    void EndEdit(bool confirmed)
    {
        // m_ending stops a second run inside the first, as when the parent's handler ends or
        // restarts an edit. A queued call that finds the editor already gone ends here too.
        if (!m_editor || m_ending)
            return;
        m_ending = true;
        // From here on, a focus change caused by the parent's handler must not queue another
        // EndEdit.
        if (QWidget* widget = WidgetOf(m_editor))
            widget->removeEventFilter(this);
        wchar_t text[1024] = {};
        // Reads up to 1023 characters, as the last place holds the zero.
        GetWindowTextW(m_editor, text, 1024);
        if (QTreeWidgetItem* item = EditedItem()) {
            // The item is looked up again after the notice. If the parent deleted it in its
            // handler, Forget has closed the editor, EditedItem gives null and no text is written.
            if (NotifyEndEdit(item, confirmed ? text : nullptr) != 0 && confirmed)
                if (QTreeWidgetItem* still = EditedItem())
                    still->setText(0, QString::fromWCharArray(text));
        }
        // Read before the editor goes. The view takes the focus back if the editor had it, and
        // leaves it alone if the user has moved to another control.
        const bool hadFocus = WidgetOf(m_editor) && WidgetOf(m_editor)->hasFocus();
        DiscardEditor();
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
        m_ending = false;
    }

    // The editor goes without a word to the parent (its item is going).
    void DiscardEditor()
    {
        if (!m_editor)
            return;
        // m_editor is cleared first, so whatever runs during hide or DestroyWindow finds no open
        // editor. The filter goes before hide, because hiding a focused widget makes it lose the
        // focus.
        HWND editor = m_editor;
        m_editor = nullptr;
        if (QWidget* widget = WidgetOf(editor)) {
            widget->removeEventFilter(this);
            widget->hide();
        }
        DestroyWindow(editor);
    }

    // An item (and what lies below it) is about to be deleted.
    void Forget(QTreeWidgetItem* item)
    {
        // Walks up from the edited item, so the editor also goes when an ancestor is deleted. This
        // follows parent pointers and must run before the deletion.
        for (QTreeWidgetItem* edited = EditedItem(); edited; edited = edited->parent())
            if (edited == item) {
                DiscardEditor();
                break;
            }
    }

    void SetImages(std::vector<QIcon> icons)
    {
        m_images = std::move(icons);
        // The icons are stored in the items, so a new list has to be shown again on all of them.
        for (QTreeWidgetItemIterator it(this); *it; ++it)
            ShowImage(*it);
    }

    // An index outside the list, such as -1, gives a null icon, which LabelLeft takes to mean that
    // there is no picture.
    QIcon Image(int index) const
    {
        return index >= 0 && index < static_cast<int>(m_images.size()) ? m_images[static_cast<std::size_t>(index)] : QIcon();
    }

    // Copies the icon into the item, so it must be called again whenever the image index changes.
    // TreeView overrides it to choose between two indexes.
    virtual void ShowImage(QTreeWidgetItem* item) { item->setIcon(0, Image(item->data(0, kImageRole).toInt())); }

    // Kept so that the set-image-list messages can return the previous list; drawing uses
    // m_images.
    CImageList* imageList = nullptr;

protected:
    // A result other than 0 refuses the edit.
    virtual LRESULT NotifyBeginEdit(QTreeWidgetItem* item) = 0;
    // A result other than 0 has the text written to the item; after a cancelled edit nothing is
    // written whatever the result.
    virtual LRESULT NotifyEndEdit(QTreeWidgetItem* item, wchar_t* text) = 0;
    // The user's press or key may have moved the selection.
    virtual void UserMoved() {}
    // Called with null as well, when the press lies on no item.
    virtual LPARAM ItemSpec(QTreeWidgetItem* item) const = 0;
    // Whether a press there lies on the item's label or picture.
    virtual bool OnLabel(QTreeWidgetItem* item, const QPoint& at) const
    {
        return at.x() >= visualItemRect(item).left();
    }

    int LabelLeft(QTreeWidgetItem* item) const
    {
        // With a picture the text starts after the icon and a gap of 4: a row at 20 with icons 16
        // wide has its text at 40.
        const int left = visualItemRect(item).left();
        return item->icon(0).isNull() ? left : left + iconSize().width() + 4;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_editor && watched == WidgetOf(m_editor)) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                    // Ended once the key is done with: the editor is still in use.
                    const bool confirmed = key != Qt::Key_Escape;
                    QTimer::singleShot(0, this, [this, confirmed] { EndEdit(confirmed); });
                    // The key is used up here, so it reaches neither the editor nor anything
                    // behind it.
                    return true;
                }
            } else if (event->type() == QEvent::FocusOut) {
                // Leaving the editor confirms the edit. The event still goes on to the line edit,
                // so the end is put off until it is done. The timer is tied to this view, and a
                // call still waiting when the view dies is dropped.
                QTimer::singleShot(0, this, [this] { EndEdit(true); });
            }
        }
        return QTreeWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // A new press calls off a label edit still waiting from the last click.
        m_edit.stop();
        const QPoint at = event->position().toPoint();
        QTreeWidgetItem* item = itemAt(at);
        // Taken before the base class sees the press, because that moves the selection. A label is
        // edited by a click on an item that was selected already, not by the click that selects
        // it.
        m_wasSelected = item && item->isSelected() && item == currentItem();
        m_pressItem = indexFromItem(item);
        m_pressAt = at;
        m_held = false;
        QTreeWidget::mousePressEvent(event);
        UserMoved();
        // The right button asks for the context menu at once; the left one has to be held for
        // kHoldMs.
        if (event->button() == Qt::RightButton)
            Held(at);
        else if (event->button() == Qt::LeftButton)
            m_hold.start();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // A press that wanders this far is a drag. With the timer stopped, its release counts
        // neither as a hold nor as a click.
        if ((event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
            m_hold.stop();
        QTreeWidget::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A timer still running marks a short press that kept its place. It is read before the
        // stop, which would always make it false.
        const bool timing = m_hold.isActive();
        m_hold.stop();
        QTreeWidget::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton || m_held || !timing)
            return;
        NMHDR click{};
        Notify(m_hwnd, NM_CLICK, &click);
        // Looked up after the notice, since the parent may have changed the rows in its handler.
        // Comparing with m_pressItem rules out a press on one item and a release over another.
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (m_editable && m_wasSelected && item && indexFromItem(item) == m_pressItem && OnLabel(item, m_pressAt)) {
            m_editIndex = m_pressItem;
            m_edit.start();
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The first click may have started the edit timer. A double click does not start m_hold,
        // so the release that follows it sends no further NM_CLICK.
        m_edit.stop();
        QTreeWidget::mouseDoubleClickEvent(event);
        NMHDR click{};
        Notify(m_hwnd, NM_DBLCLK, &click);
        DoubleClicked();
    }

    virtual void DoubleClicked() {}

    void keyPressEvent(QKeyEvent* event) override
    {
        if (const WORD key = VirtualKeyOf(event)) {
            KeyDown down{{}, key, 0};
            // The parent hears the key before the widget does, and keeps it from moving the
            // selection by answering other than 0.
            if (Notify(m_hwnd, m_keyCode, &down.hdr) != 0) {
                event->accept();
                return;
            }
        }
        // Return becomes NM_RETURN and stops here; QTreeWidget does not get it.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            NMHDR enter{};
            Notify(m_hwnd, NM_RETURN, &enter);
            event->accept();
            return;
        }
        // The current item changes inside the base call, and TreeView reads the flag there to name
        // the cause. It is off again before the program can move the selection itself.
        m_byKeyboard = true;
        QTreeWidget::keyPressEvent(event);
        m_byKeyboard = false;
        UserMoved();
    }

    HWND m_hwnd;
    bool m_byKeyboard = false;
    // TreeView sets it around a press and reads it in Changed.
    bool m_byMouse = false;

private:
    // Tap-and-hold: the parent hears GN_CONTEXTMENU with the point on the
    // screen.
    void Held(const QPoint& at)
    {
        // Marks the press as used up, so that its release is not also taken as a click.
        m_held = true;
        // Presses come in the viewport's coordinates, the notice carries screen ones.
        const QPoint screen = viewport()->mapTo(ScreenWidget(), at);
        NMRGINFO info{{}, POINT{screen.x(), screen.y()}, static_cast<DWORD>(ItemSpec(itemAt(at)))};
        Notify(m_hwnd, GN_CONTEXTMENU, &info.hdr);
    }

    bool m_editable;
    UINT m_keyCode;
    HWND m_editor = nullptr;
    // Follows its row when others are inserted or deleted above it, where a plain row number would
    // point at another item.
    QPersistentModelIndex m_editedIndex;
    // True while EndEdit runs, so that it is not entered again from the parent's handler.
    bool m_ending = false;
    QTimer m_hold;
    QTimer m_edit;
    QPersistentModelIndex m_editIndex;
    QPersistentModelIndex m_pressItem;
    QPoint m_pressAt;
    // Whether the pressed item was selected and current before the press.
    bool m_wasSelected = false;
    bool m_held = false;
    std::vector<QIcon> m_images;
};

// ---- the list view ----

class ListView final : public ItemView {
public:
    ListView(HWND hwnd, DWORD style, QWidget* parent)
        : ItemView(hwnd, style, (style & LVS_EDITLABELS) != 0, LVN_KEYDOWN, parent),
          m_sorted((style & LVS_SORTASCENDING) != 0)
    {
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        // Otherwise the last column would widen to fill the view and not keep the width the caller
        // set.
        header()->setStretchLastSection(false);
        ShowColumns();
    }

    struct Column {
        int format;
        int width;
        QString title;
    };
    std::vector<Column> columns;
    // The row of the selection mark, or -1 for none. Insert and Delete shift it along with the
    // rows.
    int mark = -1;
    DWORD extended = 0;

    int Count() const { return topLevelItemCount(); }
    // Null for a row out of range, so row numbers from messages can be passed straight in.
    QTreeWidgetItem* Row(int row) const { return row >= 0 && row < Count() ? topLevelItem(row) : nullptr; }

    void ShowColumns()
    {
        // The widget keeps one column even while the list has none; that column gets width 0, so
        // its texts are held but not seen.
        setColumnCount(std::max<int>(1, static_cast<int>(columns.size())));
        if (columns.empty())
            setColumnWidth(0, 0);
        for (std::size_t c = 0; c < columns.size(); ++c)
            setColumnWidth(static_cast<int>(c), std::max(0, columns[c].width));
        for (int row = 0; row < Count(); ++row)
            Align(topLevelItem(row));
    }

    // Alignment is kept in the items and not in the columns, so a new row and a changed column
    // both need this call. A format without the LVCFMT_RIGHT bit aligns left.
    void Align(QTreeWidgetItem* item) const
    {
        for (std::size_t c = 0; c < columns.size(); ++c)
            item->setTextAlignment(static_cast<int>(c), Qt::AlignVCenter |
                                                            ((columns[c].format & LVCFMT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft));
    }

    int Insert(const LVITEMW& wanted)
    {
        const QString text = (wanted.mask & LVIF_TEXT) && wanted.pszText ? QString::fromWCharArray(wanted.pszText) : QString();
        // A sorted list ignores the wanted row. Otherwise the row is brought into range: among 5
        // rows, 99 becomes 5, the end, and -3 becomes 0.
        const int row = m_sorted ? SortedPosition(invisibleRootItem(), text) : std::clamp(wanted.iItem, 0, Count());
        auto* item = new ViewItem;
        // The item is filled before it is inserted, so its setData has no view to repaint.
        item->setText(0, text);
        item->setData(0, kDataRole, static_cast<qlonglong>((wanted.mask & LVIF_PARAM) ? wanted.lParam : 0));
        item->setData(0, kImageRole, (wanted.mask & LVIF_IMAGE) ? wanted.iImage : 0);
        Align(item);
        ShowImage(item);
        insertTopLevelItem(row, item);
        // Rows from the new one on move down: with the mark at 3, an insert at 2 makes it 4 and an
        // insert at 4 leaves it. A mark of -1 stays, as row is at least 0.
        if (mark >= row)
            ++mark;
        // The state lives in the selection model, which needs an index, so the item must be in the
        // widget first.
        if (wanted.mask & LVIF_STATE)
            SetState(row, wanted.state, wanted.stateMask);
        return row;
    }

    // With the mark at 5, deleting row 2 makes it 4. With five rows and the mark on row 4,
    // deleting row 4 makes it 3; deleting a lone marked row makes it -1.
    bool Delete(int row)
    {
        QTreeWidgetItem* item = Row(row);
        if (!item)
            return false;
        Forget(item);
        // The item's destructor takes it out of the widget.
        delete item;
        // The mark stays on the row that takes the deleted one's place.
        if (mark > row || mark >= Count())
            --mark;
        return true;
    }

    void SetState(int row, UINT state, UINT mask)
    {
        // A negative row stands for all rows.
        if (row < 0) {
            for (int r = 0; r < Count(); ++r)
                SetState(r, state, mask);
            return;
        }
        QTreeWidgetItem* item = Row(row);
        if (!item)
            return;
        const QModelIndex index = indexFromItem(item);
        // The selection model does not keep to the view's single selection by itself, so selecting
        // a row clears the others here. State bits outside the mask are left as they are.
        if (mask & LVIS_SELECTED)
            selectionModel()->select(index, (state & LVIS_SELECTED) ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                                   : QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        if (mask & LVIS_FOCUSED) {
            // NoUpdate moves the focus without touching the selection. Taking the focus away works
            // on the row that has it, so a call for one row cannot cost another its focus.
            if (state & LVIS_FOCUSED)
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            else if (currentItem() == item)
                selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }

    UINT State(int row) const
    {
        QTreeWidgetItem* item = Row(row);
        if (!item)
            return 0;
        return (item->isSelected() ? LVIS_SELECTED : 0) | (currentItem() == item ? LVIS_FOCUSED : 0);
    }

    int HitTest(const QPoint& client, UINT* flags) const
    {
        const QPoint at = client;  // the viewport is the client area
        QTreeWidgetItem* item = itemAt(at);
        // The right edge of the first column. If it lies at 120, a point at 150 hits nothing
        // unless LVS_EX_FULLROWSELECT is set; then it hits the row.
        const bool onFirst = item && at.x() < columnViewportPosition(0) + columnWidth(0);
        if (!item || (!(extended & LVS_EX_FULLROWSELECT) && !onFirst)) {
            if (flags)
                *flags = LVHT_NOWHERE;
            return -1;
        }
        // Left of the text counts as the picture; LabelLeft equals the row's left edge when there
        // is no picture.
        if (flags)
            *flags = at.x() < LabelLeft(item) ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
        return indexOfTopLevelItem(item);
    }

protected:
    LRESULT NotifyBeginEdit(QTreeWidgetItem* item) override
    {
        NMLVDISPINFOW info{};
        Describe(item, info.item);
        return Notify(m_hwnd, LVN_BEGINLABELEDITW, &info.hdr);
    }

    // A null text tells the parent that the edit was cancelled.
    LRESULT NotifyEndEdit(QTreeWidgetItem* item, wchar_t* text) override
    {
        NMLVDISPINFOW info{};
        Describe(item, info.item);
        info.item.pszText = text;
        return Notify(m_hwnd, LVN_ENDLABELEDITW, &info.hdr);
    }

    void UserMoved() override
    {
        // The mark follows the user's presses and keys. A selection made through SetState leaves
        // it where it is.
        if (QTreeWidgetItem* item = currentItem(); item && item->isSelected())
            mark = indexOfTopLevelItem(item);
    }

    LPARAM ItemSpec(QTreeWidgetItem* item) const override { return item ? indexOfTopLevelItem(item) : -1; }

    bool OnLabel(QTreeWidgetItem* item, const QPoint& at) const override
    {
        // A press on the picture or in another column does not start an edit.
        return at.x() >= LabelLeft(item) && at.x() < columnViewportPosition(0) + columnWidth(0);
    }

    // Runs after NM_DBLCLK, so the parent hears of the double click first and the activation
    // second.
    void DoubleClicked() override
    {
        NMHDR activate{};
        Notify(m_hwnd, LVN_ITEMACTIVATE, &activate);
    }

private:
    // Needs an item; there is no null case here as there is in the tree's Describe.
    void Describe(QTreeWidgetItem* item, LVITEMW& out) const
    {
        out.mask = LVIF_TEXT | LVIF_PARAM;
        out.iItem = indexOfTopLevelItem(item);
        out.lParam = static_cast<LPARAM>(item->data(0, kDataRole).toLongLong());
    }

    bool m_sorted;
};

ListView* ListOf(HWND hwnd) { return dynamic_cast<ListView*>(WidgetOf(hwnd)); }

// Gives no value for a message it does not handle, and ViewMessage then reports it unanswered. row
// is wParam read as an int, so a -1 that was widened by the sender is -1 again.
std::optional<LRESULT> ListMessage(ListView& list, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int row = static_cast<int>(wParam);
    switch (message) {
    case LVM_GETITEMCOUNT: return list.Count();
    case LVM_INSERTCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!column)
            return -1;
        const int at = std::clamp(row, 0, static_cast<int>(list.columns.size()));
        // A position past the end appends. Without the matching mask bits, the column is
        // left-aligned, 50 wide and untitled.
        list.columns.insert(list.columns.begin() + at,
                            {(column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT, (column->mask & LVCF_WIDTH) ? column->cx : 50,
                             (column->mask & LVCF_TEXT) && column->pszText ? QString::fromWCharArray(column->pszText) : QString()});
        // Texts of the columns to the right move along.
        if (at < static_cast<int>(list.columns.size()) - 1)
            for (int r = 0; r < list.Count(); ++r) {
                QTreeWidgetItem* item = list.Row(r);
                // Goes from right to left, so a text is read before it is overwritten. Inserting
                // at 1 into three columns copies 2 to 3, then 1 to 2, and leaves 1 empty. An
                // appended column, and so the very first one, needs no move.
                for (int c = static_cast<int>(list.columns.size()) - 1; c > at; --c)
                    item->setText(c, item->text(c - 1));
                item->setText(at, QString());
            }
        list.ShowColumns();
        return at;
    }
    case LVM_DELETECOLUMN: {
        if (row < 0 || row >= static_cast<int>(list.columns.size()))
            return FALSE;
        for (int r = 0; r < list.Count(); ++r) {
            QTreeWidgetItem* item = list.Row(r);
            // Goes from left to right for the same reason: deleting column 0 of three copies 1 to
            // 0, then 2 to 1.
            for (int c = row; c + 1 < static_cast<int>(list.columns.size()); ++c)
                item->setText(c, item->text(c + 1));
        }
        list.columns.erase(list.columns.begin() + row);
        list.ShowColumns();
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
        return row >= 0 && row < static_cast<int>(list.columns.size()) ? list.columns[static_cast<std::size_t>(row)].width : 0;
    case LVM_SETCOLUMNWIDTH:
        if (row < 0 || row >= static_cast<int>(list.columns.size()))
            return FALSE;
        // The width is taken from the low 16 bits of lParam.
        list.columns[static_cast<std::size_t>(row)].width = static_cast<int>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        list.ShowColumns();
        return TRUE;
    case LVM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        // A new row starts with its first column; a structure that names another subitem is
        // refused with -1.
        return item && item->iSubItem == 0 ? list.Insert(*item) : -1;
    }
    case LVM_SETITEMW:
    case LVM_SETITEMTEXTW: {
        const auto* wanted = reinterpret_cast<const LVITEMW*>(lParam);
        // The two messages name the row in different places: one in the structure, the other in
        // wParam.
        const int target = message == LVM_SETITEMW ? (wanted ? wanted->iItem : -1) : row;
        QTreeWidgetItem* item = list.Row(target);
        // Subitem 0 is allowed even while there are no columns, since a row has its first text
        // regardless; other subitems need their column.
        if (!item || !wanted || wanted->iSubItem < 0 ||
            (wanted->iSubItem > 0 && wanted->iSubItem >= static_cast<int>(list.columns.size())))
            return FALSE;
        // The text message sets the text whatever the structure's mask says.
        const UINT mask = message == LVM_SETITEMTEXTW ? LVIF_TEXT : wanted->mask;
        if (mask & LVIF_TEXT)
            item->setText(wanted->iSubItem, wanted->pszText ? QString::fromWCharArray(wanted->pszText) : QString());
        // Data, picture and state belong to the whole row, so they are taken with subitem 0 and
        // passed over for the others.
        if (wanted->iSubItem == 0) {
            if (mask & LVIF_PARAM)
                item->setData(0, kDataRole, static_cast<qlonglong>(wanted->lParam));
            if (mask & LVIF_IMAGE) {
                item->setData(0, kImageRole, wanted->iImage);
                // The item stores the icon apart from its index, so the new index would not show
                // without this.
                list.ShowImage(item);
            }
            if (mask & LVIF_STATE)
                list.SetState(target, wanted->state, wanted->stateMask);
        }
        return TRUE;
    }
    case LVM_GETITEMW:
    case LVM_GETITEMTEXTW: {
        auto* wanted = reinterpret_cast<LVITEMW*>(lParam);
        const int target = message == LVM_GETITEMW ? (wanted ? wanted->iItem : -1) : row;
        QTreeWidgetItem* item = list.Row(target);
        if (!item || !wanted || wanted->iSubItem < 0)
            return message == LVM_GETITEMW ? FALSE : 0;
        const UINT mask = message == LVM_GETITEMTEXTW ? LVIF_TEXT : wanted->mask;
        // The count of characters is the answer to the text message; the other one answers TRUE.
        const int length =
            (mask & LVIF_TEXT) ? CopyText(item->text(wanted->iSubItem), wanted->pszText, wanted->cchTextMax) : 0;
        if (mask & LVIF_PARAM)
            wanted->lParam = static_cast<LPARAM>(item->data(0, kDataRole).toLongLong());
        if (mask & LVIF_IMAGE)
            wanted->iImage = item->data(0, kImageRole).toInt();
        // stateMask picks from the row's state: for a selected and focused row, a mask of
        // LVIS_FOCUSED answers LVIS_FOCUSED alone.
        if (mask & LVIF_STATE)
            wanted->state = list.State(target) & wanted->stateMask;
        return message == LVM_GETITEMW ? TRUE : length;
    }
    case LVM_DELETEITEM: return list.Delete(row) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS:
        // The editor goes first, while the row it belongs to still exists.
        list.DiscardEditor();
        list.clear();
        list.mark = -1;
        return TRUE;
    case LVM_SETITEMSTATE: {
        const auto* state = reinterpret_cast<const LVITEMW*>(lParam);
        // A negative row is let through, as SetState takes it for all rows.
        if (!state || (row >= 0 && !list.Row(row)))
            return FALSE;
        list.SetState(row, state->state, state->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE: return list.State(row) & static_cast<UINT>(lParam);
    case LVM_GETNEXTITEM: {
        const UINT flags = static_cast<UINT>(lParam);
        // The search starts behind the given row: from 2 it begins at 3, from -1 at 0. A row must
        // have every state asked for, and with neither flag the next row is the answer.
        for (int r = row < 0 ? 0 : row + 1; r < list.Count(); ++r) {
            const UINT state = list.State(r);
            if (((flags & LVNI_SELECTED) == 0 || (state & LVIS_SELECTED)) && ((flags & LVNI_FOCUSED) == 0 || (state & LVIS_FOCUSED)))
                return r;
        }
        return -1;
    }
    case LVM_GETSELECTIONMARK: return list.mark;
    case LVM_SETSELECTIONMARK: {
        const int old = list.mark;
        // A row past the end leaves the mark alone, and anything below -1 becomes -1. With 5 rows,
        // 4 is taken and 5 is not.
        list.mark = static_cast<int>(lParam) < list.Count() ? std::max(-1, static_cast<int>(lParam)) : old;
        return old;
    }
    case LVM_ENSUREVISIBLE:
        if (QTreeWidgetItem* item = list.Row(row)) {
            list.scrollToItem(item, QAbstractItemView::EnsureVisible);
            return TRUE;
        }
        return FALSE;
    case LVM_GETITEMRECT: {
        QTreeWidgetItem* item = list.Row(row);
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!item || !rect)
            return FALSE;
        // QRect's right and bottom lie inside the rectangle, RECT's just outside, hence the added
        // 1: a row from 0 to 99 answers 0 to 100.
        const QRect r = list.visualItemRect(item);
        *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        return TRUE;
    }
    case LVM_HITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        info->iItem = list.HitTest(QPoint(info->pt.x, info->pt.y), &info->flags);
        info->iSubItem = 0;
        return info->iItem;
    }
    case LVM_SETIMAGELIST: {
        // Read before it is replaced, since the previous list is the answer.
        CImageList* old = list.imageList;
        list.imageList = reinterpret_cast<CImageList*>(lParam);
        list.SetImages(IconsOf(list.imageList));
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = list.extended;
        // A mask of 0 stands for all bits, so the new style replaces the old one whole. With an
        // old style of 0x21, a mask of 0x20 and a value of 0, the result is 0x01.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
        list.extended = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
        list.setAllColumnsShowFocus((list.extended & LVS_EX_FULLROWSELECT) != 0);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return list.extended;
    // A row out of range gives EditLabel a null item: an open editor is closed and the answer is
    // null.
    case LVM_EDITLABELW: return reinterpret_cast<LRESULT>(list.EditLabel(list.Row(row)));
    case LVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(list.Editor());
    default: return std::nullopt;
    }
}

// ---- the tree view ----

class TreeView final : public ItemView {
public:
    TreeView(HWND hwnd, DWORD style, QWidget* parent)
        : ItemView(hwnd, style, (style & TVS_EDITLABELS) != 0, TVN_KEYDOWN, parent)
    {
        setColumnCount(1);
        setRootIsDecorated((style & TVS_LINESATROOT) != 0);
        setUniformRowHeights(true);
        // The signal comes from within the press, key or call that moved the current item, so
        // m_byMouse and m_byKeyboard still tell the cause.
        QObject::connect(this, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
            Changed(now, before);
        });
    }

    // Addresses of the items now in the tree, which are also their handles. Insert adds to it;
    // Delete and DeleteAll must take out what they free.
    std::unordered_set<QTreeWidgetItem*> live;

    // Compares addresses and does not read through the handle, so null, TVI_ROOT and handles to
    // deleted items give null.
    QTreeWidgetItem* Item(HTREEITEM handle) const
    {
        auto* item = reinterpret_cast<QTreeWidgetItem*>(handle);
        return live.count(item) ? item : nullptr;
    }
    static HTREEITEM Handle(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }

    QTreeWidgetItem* Insert(const TVINSERTSTRUCTW& insert)
    {
        // TVI_ROOT and null both mean the top level. Any other parent must be live, or nothing is
        // inserted and the answer is null.
        QTreeWidgetItem* parent = insert.hParent == TVI_ROOT || !insert.hParent ? invisibleRootItem() : Item(insert.hParent);
        if (!parent)
            return nullptr;
        const TVITEMW& wanted = insert.item;
        const QString text = (wanted.mask & TVIF_TEXT) && wanted.pszText ? QString::fromWCharArray(wanted.pszText) : QString();
        // The end is the first choice and stays when the item to follow is unknown or sits under
        // another parent.
        int at = parent->childCount();
        // A top-level item's parent() is null while parent is then the invisible root, so the
        // check on the sibling puts null in the root's place. Behind the child at 1 the new one
        // goes to 2.
        if (insert.hInsertAfter == TVI_FIRST)
            at = 0;
        else if (insert.hInsertAfter == TVI_SORT)
            at = SortedPosition(parent, text);
        else if (QTreeWidgetItem* after = Item(insert.hInsertAfter); after && after->parent() == (parent == invisibleRootItem() ? nullptr : parent))
            at = parent->indexOfChild(after) + 1;
        auto* item = new ViewItem;
        item->setText(0, text);
        item->setData(0, kDataRole, static_cast<qlonglong>((wanted.mask & TVIF_PARAM) ? wanted.lParam : 0));
        item->setData(0, kImageRole, (wanted.mask & TVIF_IMAGE) ? wanted.iImage : 0);
        item->setData(0, kSelectedImageRole, (wanted.mask & TVIF_SELECTEDIMAGE) ? wanted.iSelectedImage : 0);
        // A new item cannot be the current one, so this shows the normal picture.
        ShowImage(item);
        parent->insertChild(at, item);
        live.insert(item);
        return item;
    }

    void Delete(QTreeWidgetItem* item)
    {
        Forget(item);
        std::vector<QTreeWidgetItem*> gone{item};
        // The list grows while it is walked, so it is indexed and not iterated. It ends with the
        // item and all that lies below it, since deleting the item frees its children too.
        for (std::size_t i = 0; i < gone.size(); ++i)
            for (int c = 0; c < gone[i]->childCount(); ++c)
                gone.push_back(gone[i]->child(c));
        // Before the delete, which may move the current item and so run Changed: with the
        // addresses out of live, the dying item is neither read nor named in the notice.
        for (QTreeWidgetItem* each : gone)
            live.erase(each);
        delete item;
    }

    void DeleteAll()
    {
        DiscardEditor();
        // Emptied before clear for the same reason as in Delete.
        live.clear();
        clear();
    }

    void Select(QTreeWidgetItem* item)
    {
        if (!item) {
            setCurrentItem(nullptr);
            return;
        }
        // Opens the ancestors and not the item itself, before the change is reported.
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            up->setExpanded(true);
        setCurrentItem(item);
        // Selects the item even if it was current already and setCurrentItem had nothing to
        // change.
        item->setSelected(true);
        scrollToItem(item);
    }

    QTreeWidgetItem* Selected() const
    {
        QTreeWidgetItem* item = currentItem();
        // An item that is current but not selected does not count.
        return item && item->isSelected() ? item : nullptr;
    }

    // The choice depends on the current item, so Changed calls this for both the item that was
    // current and the one that now is.
    void ShowImage(QTreeWidgetItem* item) override
    {
        const bool selected = item == currentItem();
        item->setIcon(0, Image(item->data(0, selected ? kSelectedImageRole : kImageRole).toInt()));
    }

    // For null the handle is null and the other fields stay as the caller zeroed them, so a notice
    // can say that there is no old or new item.
    void Describe(QTreeWidgetItem* item, TVITEMW& out) const
    {
        out.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        out.hItem = Handle(item);
        if (item) {
            out.lParam = static_cast<LPARAM>(item->data(0, kDataRole).toLongLong());
            out.state = (item->isSelected() ? TVIS_SELECTED : 0) | (item->isExpanded() ? TVIS_EXPANDED : 0);
        }
    }

protected:
    LRESULT NotifyBeginEdit(QTreeWidgetItem* item) override
    {
        NMTVDISPINFOW info{};
        Describe(item, info.item);
        return Notify(m_hwnd, TVN_BEGINLABELEDITW, &info.hdr);
    }

    LRESULT NotifyEndEdit(QTreeWidgetItem* item, wchar_t* text) override
    {
        NMTVDISPINFOW info{};
        Describe(item, info.item);
        // Describe leaves the text out of the mask, so it is added here together with the text,
        // which is null after a cancel.
        info.item.mask |= TVIF_TEXT;
        info.item.pszText = text;
        return Notify(m_hwnd, TVN_ENDLABELEDITW, &info.hdr);
    }

    // The handle again, or null for a press on no item.
    LPARAM ItemSpec(QTreeWidgetItem* item) const override { return reinterpret_cast<LPARAM>(item); }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Changed runs inside the base call and reads the flag there.
        m_byMouse = true;
        ItemView::mousePressEvent(event);
        m_byMouse = false;
    }

private:
    void Changed(QTreeWidgetItem* now, QTreeWidgetItem* before)
    {
        // The former item may be on its way out, so live is asked before it is touched. The
        // pictures are changed before the notice, so the parent finds them up to date.
        if (before && live.count(before))
            ShowImage(before);
        if (now)
            ShowImage(now);
        NMTREEVIEWW info{};
        info.action = m_byMouse ? TVC_BYMOUSE : m_byKeyboard ? TVC_BYKEYBOARD : TVC_UNKNOWN;
        Describe(before && live.count(before) ? before : nullptr, info.itemOld);
        Describe(now, info.itemNew);
        Notify(m_hwnd, TVN_SELCHANGEDW, &info.hdr);
    }
};

TreeView* TreeOf(HWND hwnd) { return dynamic_cast<TreeView*>(WidgetOf(hwnd)); }

std::optional<LRESULT> TreeMessage(TreeView& tree, UINT message, WPARAM wParam, LPARAM lParam)
{
    // For many messages lParam points to a structure; its address is not in live, so item is null
    // and goes unused.
    QTreeWidgetItem* item = tree.Item(reinterpret_cast<HTREEITEM>(lParam));
    switch (message) {
    case TVM_INSERTITEMW: {
        const auto* insert = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
        return insert ? reinterpret_cast<LRESULT>(tree.Insert(*insert)) : 0;
    }
    case TVM_DELETEITEM:
        // Both TVI_ROOT and a null handle empty the whole tree, so a caller must not pass null to
        // mean that nothing should be deleted.
        if (reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT || lParam == 0) {
            tree.DeleteAll();
            return TRUE;
        }
        if (!item)
            return FALSE;
        tree.Delete(item);
        return TRUE;
    case TVM_GETCOUNT: return static_cast<LRESULT>(tree.live.size());
    case TVM_EXPAND:
        if (!item)
            return FALSE;
        // TVE_EXPAND opens the item; TVE_COLLAPSE lacks that bit and closes it.
        item->setExpanded((wParam & TVE_EXPAND) != 0);
        return TRUE;
    case TVM_ENSUREVISIBLE:
        if (!item)
            return FALSE;
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            up->setExpanded(true);
        tree.scrollToItem(item);
        return TRUE;
    case TVM_SELECTITEM:
        // A null handle clears the selection, but a handle that is no longer live is refused and
        // leaves it as it was.
        if (wParam != TVGN_CARET || (lParam && !item))
            return FALSE;
        tree.Select(item);
        return TRUE;
    case TVM_GETNEXTITEM: {
        QTreeWidgetItem* from = tree.Item(reinterpret_cast<HTREEITEM>(lParam));
        QTreeWidgetItem* found = nullptr;
        switch (static_cast<UINT>(wParam)) {
        case TVGN_ROOT: found = tree.topLevelItem(0); break;
        case TVGN_CARET: found = tree.Selected(); break;
        case TVGN_FIRSTVISIBLE:
            // Probes just inside the top left corner, and falls back to the first item if nothing
            // lies there. An empty tree answers null.
            found = tree.itemAt(QPoint(1, 1));
            if (!found)
                found = tree.topLevelItem(0);
            break;
        case TVGN_NEXT:
        case TVGN_PREVIOUS:
            if (from) {
                QTreeWidgetItem* parent = from->parent() ? from->parent() : tree.invisibleRootItem();
                // The first child's previous index is -1 and the last one's next is childCount();
                // both answer null.
                const int at = parent->indexOfChild(from) + (wParam == TVGN_NEXT ? 1 : -1);
                found = at >= 0 && at < parent->childCount() ? parent->child(at) : nullptr;
            }
            break;
        case TVGN_PARENT: found = from ? from->parent() : nullptr; break;
        case TVGN_CHILD: found = from && from->childCount() ? from->child(0) : nullptr; break;
        case TVGN_NEXTVISIBLE: found = from ? tree.itemBelow(from) : nullptr; break;
        default: break;
        }
        return reinterpret_cast<LRESULT>(found);
    }
    case TVM_GETITEMW: {
        auto* wanted = reinterpret_cast<TVITEMW*>(lParam);
        QTreeWidgetItem* target = wanted ? tree.Item(wanted->hItem) : nullptr;
        if (!target)
            return FALSE;
        if (wanted->mask & TVIF_TEXT)
            CopyText(target->text(0), wanted->pszText, wanted->cchTextMax);
        if (wanted->mask & TVIF_PARAM)
            wanted->lParam = static_cast<LPARAM>(target->data(0, kDataRole).toLongLong());
        // The stored index is returned, whether or not the list has a picture for it.
        if (wanted->mask & TVIF_IMAGE)
            wanted->iImage = target->data(0, kImageRole).toInt();
        if (wanted->mask & TVIF_SELECTEDIMAGE)
            wanted->iSelectedImage = target->data(0, kSelectedImageRole).toInt();
        if (wanted->mask & TVIF_STATE) {
            // Describe fills a record of its own, so that the caller's handle, data and mask are
            // not written over.
            TVITEMW state{};
            tree.Describe(target, state);
            wanted->state = state.state & wanted->stateMask;
        }
        return TRUE;
    }
    case TVM_SETITEMW: {
        const auto* wanted = reinterpret_cast<const TVITEMW*>(lParam);
        QTreeWidgetItem* target = wanted ? tree.Item(wanted->hItem) : nullptr;
        if (!target)
            return FALSE;
        if (wanted->mask & TVIF_TEXT)
            target->setText(0, wanted->pszText ? QString::fromWCharArray(wanted->pszText) : QString());
        if (wanted->mask & TVIF_PARAM)
            target->setData(0, kDataRole, static_cast<qlonglong>(wanted->lParam));
        if (wanted->mask & TVIF_IMAGE)
            target->setData(0, kImageRole, wanted->iImage);
        if (wanted->mask & TVIF_SELECTEDIMAGE)
            target->setData(0, kSelectedImageRole, wanted->iSelectedImage);
        // The icon in the item does not follow its index by itself, so it is set anew after either
        // index may have changed.
        tree.ShowImage(target);
        return TRUE;
    }
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // The caller puts the handle in the first bytes of the rectangle, so it must be read
        // before the result overwrites it.
        QTreeWidgetItem* target = rect ? tree.Item(*reinterpret_cast<HTREEITEM*>(rect)) : nullptr;
        if (!target)
            return FALSE;
        const QRect r = tree.visualItemRect(target);
        // An item without a visible row has an empty rectangle; the call then fails and the
        // caller's rectangle stays as it was.
        if (r.isEmpty())
            return FALSE;
        *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        return TRUE;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        QTreeWidgetItem* hit = tree.itemAt(QPoint(info->pt.x, info->pt.y));
        info->hItem = TreeView::Handle(hit);
        // Any part of the row is reported as the label; a point on no row gives a null handle and
        // TVHT_NOWHERE.
        info->flags = hit ? TVHT_ONITEMLABEL : TVHT_NOWHERE;
        return reinterpret_cast<LRESULT>(hit);
    }
    case TVM_SETIMAGELIST: {
        CImageList* old = tree.imageList;
        tree.imageList = reinterpret_cast<CImageList*>(lParam);
        tree.SetImages(IconsOf(tree.imageList));
        return reinterpret_cast<LRESULT>(old);
    }
    // A handle that is not live gives EditLabel a null item, which closes an open editor and
    // answers null.
    case TVM_EDITLABELW: return reinterpret_cast<LRESULT>(tree.EditLabel(item));
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(tree.Editor());
    default: return std::nullopt;
    }
}

}  // namespace

// Qt's parent widget owns the view and deletes it.
QWidget* MakeListView(HWND hwnd, DWORD style, QWidget* parent) { return new ListView(hwnd, style, parent); }

QWidget* MakeTreeView(HWND hwnd, DWORD style, QWidget* parent) { return new TreeView(hwnd, style, parent); }

bool ViewMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    std::optional<LRESULT> answer;
    // The list's messages lie from LVM_FIRST up to TV_FIRST and the tree's in the 0x100 after it.
    // A window of the other kind gives no answer even for a number in range.
    if (message >= LVM_FIRST && message < TV_FIRST) {
        if (ListView* list = ListOf(hwnd))
            answer = ListMessage(*list, message, wParam, lParam);
    } else if (message >= TV_FIRST && message < TV_FIRST + 0x100) {
        if (TreeView* tree = TreeOf(hwnd))
            answer = TreeMessage(*tree, message, wParam, lParam);
    }
    // result is written when the message was answered and left alone otherwise; the caller goes by
    // the returned bool.
    if (answer)
        *result = *answer;
    return answer.has_value();
}

}  // namespace platform::classlib

using namespace platform::classlib;

namespace {

template <typename T>
LRESULT Send(const CWnd* window, UINT message, WPARAM wParam, T lParam)
{
    // The C-style cast takes numbers, handles and const or plain pointers alike, which no single
    // C++ cast would. The call returns after the message is handled, so the wrappers can pass
    // addresses of their locals.
    return ::SendMessageW(window->m_hWnd, message, wParam, (LPARAM)(lParam));
}

CEdit* EditorObject(HWND editor)
{
    return editor ? TemporaryObjectOf<CEdit>(editor) : nullptr;
}

}  // namespace

int CListCtrl::InsertColumn(int nCol, const std::wstring& heading, int nFormat, int nWidth, int nSubItem)
{
    // A copy, because the structure wants a pointer to writable text. It lives until the message
    // has been answered.
    std::wstring text = heading;
    // A negative width or subitem counts as not given and its mask bit is left out; a width of -1
    // thus makes a column of the default width, 50.
    LVCOLUMNW column{LVCF_FMT | LVCF_TEXT | (nWidth >= 0 ? LVCF_WIDTH : 0u) | (nSubItem >= 0 ? LVCF_SUBITEM : 0u), nFormat,
                     nWidth, text.data(), 0, nSubItem};
    return static_cast<int>(Send(this, LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), &column));
}

BOOL CListCtrl::DeleteColumn(int nCol) { return static_cast<BOOL>(Send(this, LVM_DELETECOLUMN, static_cast<WPARAM>(nCol), 0)); }

int CListCtrl::GetColumnWidth(int nCol) const
{
    return static_cast<int>(Send(this, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol), 0));
}

int CListCtrl::InsertItem(int nItem, const std::wstring& text, int nImage)
{
    std::wstring copy = text;
    // A negative image is left out of the mask, and the row then gets index 0.
    LVITEMW item{LVIF_TEXT | (nImage >= 0 ? LVIF_IMAGE : 0u), nItem, 0, 0, 0, copy.data(), 0, nImage, 0};
    return InsertItem(&item);
}

int CListCtrl::InsertItem(const LVITEMW* pItem) { return static_cast<int>(Send(this, LVM_INSERTITEMW, 0, pItem)); }

BOOL CListCtrl::SetItem(const LVITEMW* pItem) { return static_cast<BOOL>(Send(this, LVM_SETITEMW, 0, pItem)); }

BOOL CListCtrl::GetItem(LVITEMW* pItem) const { return static_cast<BOOL>(Send(this, LVM_GETITEMW, 0, pItem)); }

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const std::wstring& text)
{
    std::wstring copy = text;
    // The message takes the row from wParam; nItem in the structure just agrees with it.
    LVITEMW item{LVIF_TEXT, nItem, nSubItem, 0, 0, copy.data(), 0, 0, 0};
    return static_cast<BOOL>(Send(this, LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), &item));
}

// Returns at most 1023 characters; a longer label is cut. An unknown row gives an empty text.
std::wstring CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    wchar_t buffer[1024] = {};
    LVITEMW item{LVIF_TEXT, nItem, nSubItem, 0, 0, buffer, 1024, 0, 0};
    const auto n = Send(this, LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), &item);
    return std::wstring(buffer, static_cast<std::size_t>(std::max<LRESULT>(0, n)));
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData)
{
    LVITEMW item{LVIF_PARAM, nItem, 0, 0, 0, nullptr, 0, 0, static_cast<LPARAM>(dwData)};
    return SetItem(&item);
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    LVITEMW item{LVIF_PARAM, nItem, 0, 0, 0, nullptr, 0, 0, 0};
    // An unknown row gives 0, which looks the same as stored data of 0.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

int CListCtrl::GetItemCount() const { return static_cast<int>(Send(this, LVM_GETITEMCOUNT, 0, 0)); }
BOOL CListCtrl::DeleteItem(int nItem) { return static_cast<BOOL>(Send(this, LVM_DELETEITEM, static_cast<WPARAM>(nItem), 0)); }
BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(Send(this, LVM_DELETEALLITEMS, 0, 0)); }

// A row of -1 sets the state on all rows.
BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    LVITEMW item{LVIF_STATE, nItem, 0, nState, nMask, nullptr, 0, 0, 0};
    return static_cast<BOOL>(Send(this, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), &item));
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const
{
    return static_cast<UINT>(Send(this, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask));
}

// Pass -1 to search from the first row, then the last result to go on; -1 as a result ends the
// search.
int CListCtrl::GetNextItem(int nItem, int nFlags) const
{
    return static_cast<int>(Send(this, LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), nFlags));
}

int CListCtrl::SetSelectionMark(int iIndex) { return static_cast<int>(Send(this, LVM_SETSELECTIONMARK, 0, iIndex)); }
int CListCtrl::GetSelectionMark() const { return static_cast<int>(Send(this, LVM_GETSELECTIONMARK, 0, 0)); }

BOOL CListCtrl::EnsureVisible(int nItem, BOOL bPartialOK)
{
    return static_cast<BOOL>(Send(this, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
}

BOOL CListCtrl::GetItemRect(int nItem, RECT* lpRect, UINT nCode) const
{
    // The message takes the part wanted in the rectangle's left field, so it is written before the
    // call. A null rectangle is passed on and answered with FALSE.
    if (lpRect)
        lpRect->left = static_cast<LONG>(nCode);
    return static_cast<BOOL>(Send(this, LVM_GETITEMRECT, static_cast<WPARAM>(nItem), lpRect));
}

CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType)
{
    return reinterpret_cast<CImageList*>(Send(this, LVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType), pImageList));
}

// Null when the row does not exist or the parent refused the edit.
CEdit* CListCtrl::EditLabel(int nItem)
{
    return EditorObject(reinterpret_cast<HWND>(Send(this, LVM_EDITLABELW, static_cast<WPARAM>(nItem), 0)));
}

CEdit* CListCtrl::GetEditControl() const { return EditorObject(reinterpret_cast<HWND>(Send(this, LVM_GETEDITCONTROL, 0, 0))); }

int CListCtrl::HitTest(POINT pt, UINT* pFlags) const
{
    LVHITTESTINFO info{pt, 0, -1, 0};
    const int item = static_cast<int>(Send(this, LVM_HITTEST, 0, &info));
    if (pFlags)
        *pFlags = info.flags;
    return item;
}

// Sends a mask of 0, so the new style replaces all the bits; the old style is returned.
DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle)
{
    return static_cast<DWORD>(Send(this, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, dwNewStyle));
}

DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(Send(this, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)); }

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTW* pInsert)
{
    return reinterpret_cast<HTREEITEM>(Send(this, TVM_INSERTITEMW, 0, pInsert));
}

HTREEITEM CTreeCtrl::InsertItem(const std::wstring& text, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    // A writable copy for the structure, which must last until InsertItem returns.
    std::wstring copy = text;
    TVINSERTSTRUCTW insert{hParent, hInsertAfter, TVITEMW{TVIF_TEXT, nullptr, 0, 0, copy.data(), 0, 0, 0, 0, 0}};
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(const std::wstring& text, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hInsertAfter)
{
    std::wstring copy = text;
    TVINSERTSTRUCTW insert{hParent, hInsertAfter,
                           TVITEMW{TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, 0, 0, copy.data(), 0, nImage,
                                   nSelectedImage, 0, 0}};
    return InsertItem(&insert);
}

// A null handle empties the tree, just as TVI_ROOT does.
BOOL CTreeCtrl::DeleteItem(HTREEITEM hItem) { return static_cast<BOOL>(Send(this, TVM_DELETEITEM, 0, hItem)); }
BOOL CTreeCtrl::DeleteAllItems() { return static_cast<BOOL>(Send(this, TVM_DELETEITEM, 0, TVI_ROOT)); }

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData)
{
    TVITEMW item{TVIF_PARAM, hItem, 0, 0, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(dwData)};
    return static_cast<BOOL>(Send(this, TVM_SETITEMW, 0, &item));
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const
{
    TVITEMW item{TVIF_PARAM, hItem, 0, 0, nullptr, 0, 0, 0, 0, 0};
    // A handle no longer in the tree gives 0, the same as stored data of 0.
    return Send(this, TVM_GETITEMW, 0, &item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, const std::wstring& text)
{
    std::wstring copy = text;
    TVITEMW item{TVIF_TEXT, hItem, 0, 0, copy.data(), 0, 0, 0, 0, 0};
    return static_cast<BOOL>(Send(this, TVM_SETITEMW, 0, &item));
}

std::wstring CTreeCtrl::GetItemText(HTREEITEM hItem) const
{
    wchar_t buffer[1024] = {};
    TVITEMW item{TVIF_TEXT, hItem, 0, 0, buffer, 1024, 0, 0, 0, 0};
    // This message gives back no length, so the text is read up to its zero; labels are cut at
    // 1023 characters. A failed call gives an empty text.
    return Send(this, TVM_GETITEMW, 0, &item) ? std::wstring(buffer) : std::wstring();
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage)
{
    TVITEMW item{TVIF_IMAGE | TVIF_SELECTEDIMAGE, hItem, 0, 0, nullptr, 0, nImage, nSelectedImage, 0, 0};
    return static_cast<BOOL>(Send(this, TVM_SETITEMW, 0, &item));
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const
{
    TVITEMW item{TVIF_IMAGE | TVIF_SELECTEDIMAGE, hItem, 0, 0, nullptr, 0, 0, 0, 0, 0};
    // On failure the caller's two numbers are left as they were.
    if (!Send(this, TVM_GETITEMW, 0, &item))
        return FALSE;
    nImage = item.iImage;
    nSelectedImage = item.iSelectedImage;
    return TRUE;
}

UINT CTreeCtrl::GetCount() const { return static_cast<UINT>(Send(this, TVM_GETCOUNT, 0, 0)); }

// nCode says which relative of hItem is wanted. Codes that do not start from an item, such as
// TVGN_ROOT or TVGN_CARET, go with a null handle.
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM hItem, UINT nCode) const
{
    return reinterpret_cast<HTREEITEM>(Send(this, TVM_GETNEXTITEM, nCode, hItem));
}

HTREEITEM CTreeCtrl::GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
HTREEITEM CTreeCtrl::GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
HTREEITEM CTreeCtrl::GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
BOOL CTreeCtrl::SelectItem(HTREEITEM hItem) { return static_cast<BOOL>(Send(this, TVM_SELECTITEM, TVGN_CARET, hItem)); }
BOOL CTreeCtrl::Expand(HTREEITEM hItem, UINT nCode) { return static_cast<BOOL>(Send(this, TVM_EXPAND, nCode, hItem)); }

UINT CTreeCtrl::GetItemState(HTREEITEM hItem, UINT nStateMask) const
{
    TVITEMW item{TVIF_STATE, hItem, 0, nStateMask, nullptr, 0, 0, 0, 0, 0};
    // The answer holds no bits outside nStateMask, and is 0 for an unknown item.
    return Send(this, TVM_GETITEMW, 0, &item) ? item.state : 0;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM hItem) { return static_cast<BOOL>(Send(this, TVM_ENSUREVISIBLE, 0, hItem)); }

BOOL CTreeCtrl::GetItemRect(HTREEITEM hItem, RECT* lpRect, BOOL /*bTextOnly*/) const
{
    if (!lpRect)
        return FALSE;
    static_assert(sizeof(RECT) >= sizeof(HTREEITEM));
    // TVM_GETITEMRECT finds its item in the rectangle it is to fill. The handle is copied as
    // bytes, since RECT is made of other types, and the assertion above makes sure that it fits.
    std::memcpy(lpRect, &hItem, sizeof hItem);
    return static_cast<BOOL>(Send(this, TVM_GETITEMRECT, 0, lpRect));
}

HTREEITEM CTreeCtrl::HitTest(POINT pt, UINT* pFlags) const
{
    // The flags start at 0 and the handle at null, so a window that does not answer the message
    // reports neither.
    TVHITTESTINFO info{pt, 0, nullptr};
    const auto hit = reinterpret_cast<HTREEITEM>(Send(this, TVM_HITTEST, 0, &info));
    if (pFlags)
        *pFlags = info.flags;
    return hit;
}

CImageList* CTreeCtrl::SetImageList(CImageList* pImageList, int nImageListType)
{
    return reinterpret_cast<CImageList*>(Send(this, TVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType), pImageList));
}

// Null when the handle is not in the tree or the parent refused the edit.
CEdit* CTreeCtrl::EditLabel(HTREEITEM hItem) { return EditorObject(reinterpret_cast<HWND>(Send(this, TVM_EDITLABELW, 0, hItem))); }

CEdit* CTreeCtrl::GetEditControl() const { return EditorObject(reinterpret_cast<HWND>(Send(this, TVM_GETEDITCONTROL, 0, 0))); }
