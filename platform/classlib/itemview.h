// What the list and tree views share, on QTreeWidget: items that keep their
// own fields, the user's taps, holds and keys as the parent's notifications,
// and the label editor. Internal to the class library.
#pragma once

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeWidget>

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

// An item of either view. It keeps its fields itself rather than in
// Qt's copy: a change then repaints the view without the model's change
// signal, which looks the item's row up by a walk over its siblings (a
// fill of thousands of sorted rows would walk for each field of each row).
// Its texts are kept as texts, so that the search for a sorted place
// compares the label without a variant. Its picture and the alignment of its texts are the view's to say (from
// the image index and the column), so a row of a long list keeps only its
// texts and numbers.
class ViewItem final : public QTreeWidgetItem {
public:
    const QString& Label() const
    {
        static const QString none;
        return m_texts.empty() ? none : m_texts.front();
    }
    // Room for the texts of that many columns, taken once.
    void ReserveColumns(std::size_t count) { m_texts.reserve(count); }

    QVariant data(int column, int role) const override;
    // Sorted by label without regard to case (a stable sort keeps equal
    // ones in the order they came).
    bool operator<(const QTreeWidgetItem& other) const override
    {
        return QString::compare(Label(), static_cast<const ViewItem&>(other).Label(), Qt::CaseInsensitive) < 0;
    }

    QVariant StoredData(int column, int role) const
    {
        if (role == Qt::EditRole)
            role = Qt::DisplayRole;
        if (role == Qt::DisplayRole)
            return column >= 0 && static_cast<std::size_t>(column) < m_texts.size()
                       ? QVariant(m_texts[static_cast<std::size_t>(column)])
                       : QVariant();
        if (column == 0 && role == kDataRole)
            return m_data;
        if (column == 0 && role == kImageRole)
            return m_image;
        if (column == 0 && role == kSelectedImageRole)
            return m_selectedImage;
        for (const Field& field : m_others)
            if (field.column == column && field.role == role)
                return field.value;
        return {};
    }

    void setData(int column, int role, const QVariant& value) override
    {
        if (role == Qt::EditRole)
            role = Qt::DisplayRole;
        if (role == Qt::DisplayRole && column >= 0) {
            if (static_cast<std::size_t>(column) >= m_texts.size())
                m_texts.resize(static_cast<std::size_t>(column) + 1);
            m_texts[static_cast<std::size_t>(column)] = value.toString();
        } else if (column == 0 && role == kDataRole) {
            m_data = value.toLongLong();
        } else if (column == 0 && role == kImageRole) {
            m_image = value.toInt();
        } else if (column == 0 && role == kSelectedImageRole) {
            m_selectedImage = value.toInt();
        } else {
            auto field = std::find_if(m_others.begin(), m_others.end(),
                                      [&](const Field& f) { return f.column == column && f.role == role; });
            if (field != m_others.end())
                field->value = value;
            else
                m_others.push_back({column, role, value});
        }
        if (QTreeWidget* view = treeWidget())
            view->viewport()->update();
    }

private:
    struct Field {
        int column;
        int role;
        QVariant value;
    };
    // Texts by column, then the item's numbers; whatever else is set is
    // rare and kept apart.
    std::vector<QString> m_texts;
    qlonglong m_data = 0;
    int m_image = 0;
    int m_selectedImage = 0;
    std::vector<Field> m_others;
};

// Where text goes among sorted siblings, without regard to case: after
// every equal one.
int SortedPosition(const QTreeWidgetItem* parent, const QString& text);

// What the two views share: the gestures, the keys and the label editor.
class ItemView : public QTreeWidget {
public:
    // The picture (Qt::DecorationRole) and the texts' alignment
    // (Qt::TextAlignmentRole) of an item's column; the picture of its image
    // index by default.
    virtual QVariant ShownData(const QTreeWidgetItem* item, int column, int role) const
    {
        if (role == Qt::DecorationRole && column == 0)
            return Image(ImageIndex(item));
        return {};
    }
    virtual int ImageIndex(const QTreeWidgetItem* item) const
    {
        return static_cast<const ViewItem*>(item)->StoredData(0, kImageRole).toInt();
    }

    ItemView(HWND hwnd, DWORD style, bool editable, UINT keyCode, QWidget* parent)
        : QTreeWidget(parent), m_hwnd(hwnd), m_editable(editable), m_keyCode(keyCode)
    {
        Q_UNUSED(style);
        header()->hide();
        setEditTriggers(NoEditTriggers);
        setSelectionMode(SingleSelection);
        setFocusPolicy(Qt::StrongFocus);
        setIconSize(QSize(16, 16));
        m_hold.setSingleShot(true);
        m_hold.setInterval(kHoldMs);
        QObject::connect(&m_hold, &QTimer::timeout, [this] { Held(m_pressAt); });
        m_edit.setSingleShot(true);
        m_edit.setInterval(QApplication::doubleClickInterval());
        QObject::connect(&m_edit, &QTimer::timeout, [this] {
            if (QTreeWidgetItem* item = itemFromIndex(m_editIndex))
                EditLabel(item);
        });
    }

    ~ItemView() override { DiscardEditor(); }

    HWND Editor() const { return m_editor; }
    QTreeWidgetItem* EditedItem() const { return m_editor ? itemFromIndex(m_editedIndex) : nullptr; }

    // Asks the parent, then opens the editor over the item's label.
    HWND EditLabel(QTreeWidgetItem* item)
    {
        if (m_editor)
            EndEdit(true);
        if (!item || NotifyBeginEdit(item) != 0)
            return nullptr;
        scrollToItem(item);
        setFocus(Qt::OtherFocusReason);
        QRect rect = visualItemRect(item);
        const int textStart = LabelLeft(item);
        rect.setLeft(textStart);
        rect.setRight(std::max(rect.left() + 40, std::min(rect.right(), viewport()->width() - 1)));
        rect.adjust(0, -1, 0, 1);
        const DialogItem editor{kEditorId, L"EDIT", item->text(0).toStdWString(), 0, 0, 0, 0,
                                WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL};
        m_editor = CreateChildControl(m_hwnd, editor, viewport(), rect);
        m_editedIndex = indexFromItem(item);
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
        if (!m_editor || m_ending)
            return;
        m_ending = true;
        if (QWidget* widget = WidgetOf(m_editor))
            widget->removeEventFilter(this);
        wchar_t text[1024] = {};
        GetWindowTextW(m_editor, text, 1024);
        if (QTreeWidgetItem* item = EditedItem()) {
            if (NotifyEndEdit(item, confirmed ? text : nullptr) != 0 && confirmed)
                if (QTreeWidgetItem* still = EditedItem())
                    still->setText(0, QString::fromWCharArray(text));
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
    void Forget(QTreeWidgetItem* item)
    {
        for (QTreeWidgetItem* edited = EditedItem(); edited; edited = edited->parent())
            if (edited == item) {
                DiscardEditor();
                break;
            }
    }

    void SetImages(std::vector<QIcon> icons)
    {
        m_images = std::move(icons);
        viewport()->update();
    }

    QIcon Image(int index) const
    {
        return index >= 0 && index < static_cast<int>(m_images.size()) ? m_images[static_cast<std::size_t>(index)] : QIcon();
    }

    // An item's picture changed (its image index, or its selection).
    void ShowImage(QTreeWidgetItem*) { viewport()->update(); }

    CImageList* imageList = nullptr;

protected:
    virtual LRESULT NotifyBeginEdit(QTreeWidgetItem* item) = 0;
    virtual LRESULT NotifyEndEdit(QTreeWidgetItem* item, wchar_t* text) = 0;
    // The user's press or key may have moved the selection.
    virtual void UserMoved() {}
    virtual LPARAM ItemSpec(QTreeWidgetItem* item) const = 0;
    // Whether a press there lies on the item's label or picture.
    virtual bool OnLabel(QTreeWidgetItem* item, const QPoint& at) const
    {
        return at.x() >= visualItemRect(item).left();
    }

    int LabelLeft(QTreeWidgetItem* item) const
    {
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
                    return true;
                }
            } else if (event->type() == QEvent::FocusOut) {
                QTimer::singleShot(0, this, [this] { EndEdit(true); });
            }
        }
        return QTreeWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        m_edit.stop();
        const QPoint at = event->position().toPoint();
        QTreeWidgetItem* item = itemAt(at);
        m_wasSelected = item && item->isSelected() && item == currentItem();
        m_pressItem = indexFromItem(item);
        m_pressAt = at;
        m_held = false;
        QTreeWidget::mousePressEvent(event);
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
        QTreeWidget::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool timing = m_hold.isActive();
        m_hold.stop();
        QTreeWidget::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton || m_held || !timing)
            return;
        NMHDR click{};
        Notify(m_hwnd, NM_CLICK, &click);
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (m_editable && m_wasSelected && item && indexFromItem(item) == m_pressItem && OnLabel(item, m_pressAt)) {
            m_editIndex = m_pressItem;
            m_edit.start();
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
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
        QTreeWidget::keyPressEvent(event);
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
        NMRGINFO info{{}, POINT{screen.x(), screen.y()}, static_cast<DWORD>(ItemSpec(itemAt(at)))};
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

inline QVariant ViewItem::data(int column, int role) const
{
    if (role == Qt::DecorationRole || role == Qt::TextAlignmentRole) {
        const auto* view = static_cast<const ItemView*>(treeWidget());
        return view ? view->ShownData(this, column, role) : QVariant();
    }
    return StoredData(column, role);
}

}  // namespace platform::classlib
