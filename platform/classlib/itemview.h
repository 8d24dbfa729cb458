// What the list and tree views share, on QTreeView over a model of their
// own: the user's taps, holds and keys as the parent's notifications, and
// the label editor. An item is the index of its first column. Internal to
// the class library.
#pragma once

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include <vector>

#include "platform/classlib/internal.h"

namespace platform::classlib {

inline constexpr int kDataRole = Qt::UserRole;
inline constexpr int kImageRole = Qt::UserRole + 1;
inline constexpr int kSelectedImageRole = Qt::UserRole + 2;
// How long a press must be held still to count as tap-and-hold.
inline constexpr int kHoldMs = 600;
// The label editor's window id, as its parent knows it.
inline constexpr int kEditorId = 1;

WORD VirtualKeyOf(const QKeyEvent* event);

// Same layout for both views' key notification.
struct KeyDown {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};

std::vector<QIcon> IconsOf(const CImageList* list);

// Copies a text into a caller's buffer of capacity characters, cut to fit
// with its terminating zero; the characters copied.
int CopyText(const QString& text, LPWSTR buffer, int capacity);

// Where text goes among count sorted labels, without regard to case: after
// every equal one.
template <typename LabelAt>
int SortedPosition(int count, const QString& text, LabelAt labelAt)
{
    int low = 0, high = count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (QString::compare(labelAt(middle), text, Qt::CaseInsensitive) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Qt pads a row whose picture is its tallest part by two pixels at any
// resolution; the device's rows are padded by two of the 96-dpi screen's.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rheight() += MulDiv(2, TheScreen().dpi, 96) - 2;
        return size;
    }
};

// What the two views share: the gestures, the keys and the label editor.
class ItemView : public QTreeView {
public:
    ItemView(HWND hwnd, DWORD style, bool editable, UINT keyCode, QWidget* parent)
        : QTreeView(parent), m_hwnd(hwnd), m_editable(editable), m_keyCode(keyCode)
    {
        Q_UNUSED(style);
        header()->hide();
        setEditTriggers(NoEditTriggers);
        setSelectionMode(SingleSelection);
        setFocusPolicy(Qt::StrongFocus);
        setIconSize(QSize(16, 16));
        setItemDelegate(new RowDelegate(this));
        ShowFocus(false);
        m_hold.setSingleShot(true);
        m_hold.setInterval(kHoldMs);
        QObject::connect(&m_hold, &QTimer::timeout, [this] { Held(m_pressAt); });
        m_edit.setSingleShot(true);
        m_edit.setInterval(QApplication::doubleClickInterval());
        QObject::connect(&m_edit, &QTimer::timeout, [this] {
            if (m_editIndex.isValid())
                EditLabel(m_editIndex);
        });
    }

    ~ItemView() override { DiscardEditor(); }

    // The picture shown for an item (its image index's by default).
    virtual int ImageIndex(const QModelIndex& item) const { return item.data(kImageRole).toInt(); }

    QIcon Image(int index) const
    {
        return index >= 0 && index < static_cast<int>(m_images.size()) ? m_images[static_cast<std::size_t>(index)] : QIcon();
    }

    // The rows' pictures, shown at the image list's size.
    void SetImages(std::vector<QIcon> icons)
    {
        m_images = std::move(icons);
        if (!m_images.empty() && !m_images.front().availableSizes().isEmpty())
            setIconSize(m_images.front().availableSizes().front());
        viewport()->update();
    }

    // The item (first column) under a point of the viewport, or none.
    QModelIndex ItemAt(const QPoint& at) const
    {
        const QModelIndex index = indexAt(at);
        return index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
    }

    // An item's whole row on the viewport, across the columns shown.
    QRect RowRect(const QModelIndex& item) const
    {
        const int first = header()->logicalIndexAt(-header()->offset());
        const int last = header()->logicalIndexAt(header()->length() - header()->offset() - 1);
        return visualRect(item.siblingAtColumn(std::max(0, first))) | visualRect(item.siblingAtColumn(std::max(0, last)));
    }

    bool IsSelected(const QModelIndex& item) const { return item.isValid() && selectionModel()->isSelected(item); }
    bool IsCurrent(const QModelIndex& item) const
    {
        return item.isValid() && currentIndex().isValid() && currentIndex().siblingAtColumn(0) == item;
    }

    HWND Editor() const { return m_editor; }
    QModelIndex EditedItem() const { return m_editor ? QModelIndex(m_editedIndex) : QModelIndex(); }

    // Asks the parent, then opens the editor over the item's label.
    HWND EditLabel(const QModelIndex& item)
    {
        if (m_editor)
            EndEdit(true);
        if (!item.isValid() || NotifyBeginEdit(item) != 0)
            return nullptr;
        scrollTo(item);
        setFocus(Qt::OtherFocusReason);
        QRect rect = RowRect(item);
        const int textStart = LabelLeft(item);
        rect.setLeft(textStart);
        rect.setRight(std::max(rect.left() + 40, std::min(rect.right(), viewport()->width() - 1)));
        rect.adjust(0, -1, 0, 1);
        const DialogItem editor{kEditorId, L"EDIT", item.data().toString().toStdWString(), 0, 0, 0, 0,
                                WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL};
        m_editor = CreateChildControl(m_hwnd, editor, viewport(), rect);
        m_editedIndex = item;
        if (auto* line = qobject_cast<QLineEdit*>(WidgetOf(m_editor))) {
            // Read by the first column's title ("File Name"), or as a name.
            const QString title = model()->headerData(0, Qt::Horizontal).toString();
            line->setAccessibleName(title.isEmpty() ? QStringLiteral("Name") : title);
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
        if (!m_editor || m_ending)
            return;
        m_ending = true;
        if (QWidget* widget = WidgetOf(m_editor))
            widget->removeEventFilter(this);
        wchar_t text[1024] = {};
        GetWindowTextW(m_editor, text, 1024);
        if (const QModelIndex item = EditedItem(); item.isValid()) {
            if (NotifyEndEdit(item, confirmed ? text : nullptr) != 0 && confirmed)
                if (const QModelIndex still = EditedItem(); still.isValid())
                    model()->setData(still, QString::fromWCharArray(text));
        }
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
        HWND editor = m_editor;
        m_editor = nullptr;
        if (QWidget* widget = WidgetOf(editor)) {
            widget->removeEventFilter(this);
            widget->hide();
        }
        DestroyWindow(editor);
    }

    // An item (and what lies below it) is about to be deleted.
    void Forget(const QModelIndex& item)
    {
        for (QModelIndex edited = EditedItem(); edited.isValid(); edited = edited.parent())
            if (edited == item) {
                DiscardEditor();
                break;
            }
    }

    CImageList* imageList = nullptr;

protected:
    // Where the keyboard is shows: a selected row is lit in the strong blue
    // while the view has the focus, in a pale blue while it has not.
    void focusInEvent(QFocusEvent* event) override
    {
        QTreeView::focusInEvent(event);
        ShowFocus(true);
        // A screen reader hears the row the keyboard is on, as when the
        // keys move to it, and not the bare view (a popup's return aside):
        // after the view's own focus, which is told once this returns.
        if (event->reason() != Qt::PopupFocusReason)
            QTimer::singleShot(0, this, [this] {
                if (hasFocus())
                    SayCurrentRow();
            });
    }
    void SayCurrentRow()
    {
        if (!currentIndex().isValid() || !QAccessible::isActive())
            return;
        // The view's accessible knows its current row's cell and its place.
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(this);
        QAccessibleInterface* cell = view ? view->focusChild() : nullptr;
        const int child = cell ? view->indexOfChild(cell) : -1;
        if (child < 0)
            return;
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(child);
        QAccessible::updateAccessibility(&focus);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QTreeView::focusOutEvent(event);
        // A popup (the row's menu) takes the keys for a moment only.
        if (event->reason() != Qt::PopupFocusReason)
            ShowFocus(false);
    }
    void ShowFocus(bool focused)
    {
        const QPalette strong = QApplication::palette();
        QPalette colors = palette();
        colors.setColor(QPalette::Highlight, focused ? strong.color(QPalette::Highlight) : QColor(0xd4, 0xdf, 0xec));
        colors.setColor(QPalette::HighlightedText, focused ? strong.color(QPalette::HighlightedText) : QColor(Qt::black));
        setPalette(colors);
    }

    virtual LRESULT NotifyBeginEdit(const QModelIndex& item) = 0;
    virtual LRESULT NotifyEndEdit(const QModelIndex& item, wchar_t* text) = 0;
    // The user's press or key may have moved the selection.
    virtual void UserMoved() {}
    virtual LPARAM ItemSpec(const QModelIndex& item) const = 0;
    // Whether a press there lies on the item's label or picture.
    virtual bool OnLabel(const QModelIndex& item, const QPoint& at) const { return at.x() >= RowRect(item).left(); }

    int LabelLeft(const QModelIndex& item) const
    {
        const int left = RowRect(item).left();
        return Image(ImageIndex(item)).isNull() ? left : left + iconSize().width() + 4;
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
                    return true;
                }
            } else if (event->type() == QEvent::FocusOut) {
                QTimer::singleShot(0, this, [this] { EndEdit(true); });
            }
        }
        return QTreeView::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        m_edit.stop();
        const QPoint at = event->position().toPoint();
        const QModelIndex item = ItemAt(at);
        m_wasSelected = IsSelected(item) && IsCurrent(item);
        m_pressItem = item;
        m_pressAt = at;
        m_held = false;
        QTreeView::mousePressEvent(event);
        UserMoved();
        if (event->button() == Qt::RightButton)
            Held(at);
        else if (event->button() == Qt::LeftButton)
            m_hold.start();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if ((event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
            m_hold.stop();
        QTreeView::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool timing = m_hold.isActive();
        m_hold.stop();
        QTreeView::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton || m_held || !timing)
            return;
        NMHDR click{};
        Notify(m_hwnd, NM_CLICK, &click);
        const QModelIndex item = ItemAt(event->position().toPoint());
        if (m_editable && m_wasSelected && item.isValid() && item == m_pressItem && OnLabel(item, m_pressAt)) {
            m_editIndex = m_pressItem;
            m_edit.start();
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        m_edit.stop();
        QTreeView::mouseDoubleClickEvent(event);
        NMHDR click{};
        Notify(m_hwnd, NM_DBLCLK, &click);
        DoubleClicked();
    }

    virtual void DoubleClicked() {}

    void keyPressEvent(QKeyEvent* event) override
    {
        if (const WORD key = VirtualKeyOf(event)) {
            KeyDown down{{}, key, 0};
            if (Notify(m_hwnd, m_keyCode, &down.hdr) != 0) {
                event->accept();
                return;
            }
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            NMHDR enter{};
            Notify(m_hwnd, NM_RETURN, &enter);
            event->accept();
            return;
        }
        m_byKeyboard = true;
        QTreeView::keyPressEvent(event);
        m_byKeyboard = false;
        UserMoved();
    }

    HWND m_hwnd;
    bool m_byKeyboard = false;
    bool m_byMouse = false;

private:
    // Tap-and-hold: the parent hears GN_CONTEXTMENU with the point on the
    // screen.
    void Held(const QPoint& at)
    {
        m_held = true;
        const QPoint screen = viewport()->mapTo(ScreenWidget(), at);
        NMRGINFO info{{}, POINT{screen.x(), screen.y()}, static_cast<DWORD>(ItemSpec(ItemAt(at)))};
        Notify(m_hwnd, GN_CONTEXTMENU, &info.hdr);
    }

    bool m_editable;
    UINT m_keyCode;
    HWND m_editor = nullptr;
    QPersistentModelIndex m_editedIndex;
    bool m_ending = false;
    QTimer m_hold;
    QTimer m_edit;
    QPersistentModelIndex m_editIndex;
    QPersistentModelIndex m_pressItem;
    QPoint m_pressAt;
    bool m_wasSelected = false;
    bool m_held = false;
    std::vector<QIcon> m_images;
};

}  // namespace platform::classlib
