// The tree view (SysTreeView32): items below items in a QTreeView, each
// with its images, sorted where inserted so.

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <QStandardItemModel>

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/classlib/itemview.h"

namespace platform::classlib {

namespace {

// Answers a window's TVM_ messages with a QTreeView over a model of its own, and reports selection
// changes and label edits to the parent as TVN_ notices. TreeViewProc finds the widget, turns
// handles into items and calls TreeView, which changes the model; a change of selection comes back
// through Qt's signal to SelectionChanged. A handle is the item's address, and the live set says
// which addresses may still be used, so Insert, Delete and DeleteAll must keep it in step with the
// model. Pictures are not stored: TreeItem asks the view for one whenever Qt wants to paint it.
class TreeView;

// The tree's items; each shows the picture its view says (the selected one
// while it is selected).
class TreeModel final : public QStandardItemModel {
public:
    explicit TreeModel(TreeView& view) : m_view(view) {}
    const TreeView& View() const { return m_view; }

private:
    TreeView& m_view;
};

class TreeItem final : public QStandardItem {
public:
    // Qt's own editing is switched off; labels are edited through the view's EditLabel.
    explicit TreeItem(const QString& text) : QStandardItem(text) { setEditable(false); }
    QVariant data(int role) const override;
};

class TreeView final : public ItemView {
public:
    TreeView(HWND hwnd, DWORD style, QWidget* parent)
        : ItemView(hwnd, style, (style & TVS_EDITLABELS) != 0, TVN_KEYDOWN, parent), m_items(*this)
    {
        // Comes before the connection below, since setModel gives the view a new selection model
        // and a connection to an earlier one would hear nothing.
        setModel(&m_items);
        setRootIsDecorated((style & TVS_LINESATROOT) != 0);
        setUniformRowHeights(true);
        // A press makes the item current before it selects it, keys select
        // before they move the current item: the notice waits for the
        // selection, so it always carries the item now selected.
        QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged, [this] { SelectionChanged(); });
    }

    // The view lets go of its items before they go.
    ~TreeView() override
    {
        // m_items is a member and is destroyed before the QTreeView base, so the editor and then
        // the model are let go while all of them still exist.
        DiscardEditor();
        setModel(nullptr);
    }

    // Addresses of the items now in the model, which are also their handles. The size is the
    // answer to TVM_GETCOUNT.
    std::unordered_set<QStandardItem*> live;

    // Looks the address up without reading through it, so a handle to a deleted item, null or a
    // marker such as TVI_ROOT comes back as null.
    QStandardItem* Item(HTREEITEM handle) const
    {
        auto* item = reinterpret_cast<QStandardItem*>(handle);
        return live.count(item) ? item : nullptr;
    }
    static HTREEITEM Handle(QStandardItem* item) { return reinterpret_cast<HTREEITEM>(item); }
    QStandardItem* ItemOf(const QModelIndex& index) const { return index.isValid() ? m_items.itemFromIndex(index) : nullptr; }
    QModelIndex IndexOf(QStandardItem* item) const { return item ? item->index() : QModelIndex(); }
    // Not in live, so it is not a valid handle. Top-level items report a null parent, and code
    // that needs their siblings puts Root() in its place.
    QStandardItem* Root() const { return m_items.invisibleRootItem(); }
    // Below the root, an item's parent is none.
    QStandardItem* ParentOf(QStandardItem* item) const { return item ? item->parent() : nullptr; }

    QStandardItem* Insert(const TVINSERTSTRUCTW& insert)
    {
        QStandardItem* parent = insert.hParent == TVI_ROOT || !insert.hParent ? Root() : Item(insert.hParent);
        if (!parent)
            return nullptr;
        const TVITEMW& wanted = insert.item;
        const QString text = (wanted.mask & TVIF_TEXT) && wanted.pszText ? QString::fromWCharArray(wanted.pszText) : QString();
        // The end is the first choice and stays for TVI_LAST, an unknown handle or an item under
        // another parent. After a sibling at row 1 of four, at becomes 2.
        int at = parent->rowCount();
        if (insert.hInsertAfter == TVI_FIRST)
            at = 0;
        else if (insert.hInsertAfter == TVI_SORT)
            at = SortedPosition(parent->rowCount(), text, [parent](int r) { return parent->child(r)->text(); });
        else if (QStandardItem* after = Item(insert.hInsertAfter); after && (after->parent() ? after->parent() : Root()) == parent)
            at = after->row() + 1;
        auto* item = new TreeItem(text);
        // The fields are set before the item joins the model, so no change signals go out for a
        // half-filled item. Fields missing from the mask become 0.
        item->setData(static_cast<qlonglong>((wanted.mask & TVIF_PARAM) ? wanted.lParam : 0), kDataRole);
        item->setData((wanted.mask & TVIF_IMAGE) ? wanted.iImage : 0, kImageRole);
        item->setData((wanted.mask & TVIF_SELECTEDIMAGE) ? wanted.iSelectedImage : 0, kSelectedImageRole);
        parent->insertRow(at, item);
        live.insert(item);
        return item;
    }

    void Delete(QStandardItem* item)
    {
        // First, while the item still has an index.
        Forget(IndexOf(item));
        std::vector<QStandardItem*> gone{item};
        // The list grows while it is walked, so it is indexed and not iterated. An item with two
        // children, one of them with a child, ends as four entries, the same ones removeRow
        // deletes.
        for (std::size_t i = 0; i < gone.size(); ++i)
            for (int c = 0; c < gone[i]->rowCount(); ++c)
                gone.push_back(gone[i]->child(c));
        for (QStandardItem* each : gone)
            live.erase(each);
        // Removing the row can move the selection and so run SelectionChanged. With the address
        // already out of live and m_reported cleared, the dying item is not described as the old
        // one.
        if (!live.count(m_reported))
            m_reported = nullptr;
        QStandardItem* parent = item->parent() ? item->parent() : Root();
        parent->removeRow(item->row());
    }

    void DeleteAll()
    {
        DiscardEditor();
        live.clear();
        // The next selection then reports no old item.
        m_reported = nullptr;
        m_items.clear();
    }

    void Expand(QStandardItem* item, bool open) { setExpanded(IndexOf(item), open); }
    void ExpandAbove(QStandardItem* item)
    {
        for (QStandardItem* up = item->parent(); up; up = up->parent())
            Expand(up, true);
    }

    void Select(QStandardItem* item)
    {
        if (!item) {
            setCurrentIndex(QModelIndex());
            return;
        }
        // The ancestors are opened before the selection changes, so a parent that handles the
        // notice finds them open.
        ExpandAbove(item);
        const QModelIndex index = IndexOf(item);
        setCurrentIndex(index);
        // Makes the item selected even when it was current already but not selected. If this
        // repeats the selection, SelectionChanged sends nothing twice.
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    }

    // Asks for the selection and not the current item, because the two can differ for a moment
    // during a press or a key.
    QStandardItem* Selected() const
    {
        const QModelIndexList selected = selectionModel()->selectedRows();
        return selected.isEmpty() ? nullptr : ItemOf(selected.front());
    }

    int ImageIndex(const QModelIndex& item) const override
    {
        return item.data(IsSelected(item) ? kSelectedImageRole : kImageRole).toInt();
    }

    // For null the handle is null and the other fields stay as the caller zeroed them, which is
    // how a notice says that there was no old or new item.
    void Describe(QStandardItem* item, TVITEMW& out) const
    {
        out.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        out.hItem = Handle(item);
        if (item) {
            const QModelIndex index = IndexOf(item);
            out.lParam = static_cast<LPARAM>(item->data(kDataRole).toLongLong());
            out.state = (IsSelected(index) ? TVIS_SELECTED : 0) | (isExpanded(index) ? TVIS_EXPANDED : 0);
        }
    }

protected:
    LRESULT NotifyBeginEdit(const QModelIndex& item) override
    {
        NMTVDISPINFOW info{};
        Describe(ItemOf(item), info.item);
        return Notify(m_hwnd, TVN_BEGINLABELEDITW, &info.hdr);
    }

    // A null text tells the parent that the edit was cancelled.
    LRESULT NotifyEndEdit(const QModelIndex& item, wchar_t* text) override
    {
        NMTVDISPINFOW info{};
        Describe(ItemOf(item), info.item);
        info.item.mask |= TVIF_TEXT;
        info.item.pszText = text;
        return Notify(m_hwnd, TVN_ENDLABELEDITW, &info.hdr);
    }

    LPARAM ItemSpec(const QModelIndex& item) const override { return reinterpret_cast<LPARAM>(ItemOf(item)); }

    void mousePressEvent(QMouseEvent* event) override
    {
        // The selection changes inside the base call, and SelectionChanged reads the flag there to
        // name the cause.
        m_byMouse = true;
        ItemView::mousePressEvent(event);
        m_byMouse = false;
    }

private:
    void SelectionChanged()
    {
        QStandardItem* now = Selected();
        // The reported item may have been deleted since, so its address is checked before Describe
        // reads it.
        QStandardItem* before = live.count(m_reported) ? m_reported : nullptr;
        if (now == before)
            return;
        // Set before the notice goes out: if the parent selects another item in its handler, the
        // nested call compares with the right one.
        m_reported = now;
        // The pictures of both items change with the selection.
        viewport()->update();
        NMTREEVIEWW info{};
        info.action = m_byMouse ? TVC_BYMOUSE : m_byKeyboard ? TVC_BYKEYBOARD : TVC_UNKNOWN;
        Describe(before, info.itemOld);
        Describe(now, info.itemNew);
        Notify(m_hwnd, TVN_SELCHANGEDW, &info.hdr);
    }

    TreeModel m_items;
    // The item the last notice reported selected.
    QStandardItem* m_reported = nullptr;
};

QVariant TreeItem::data(int role) const
{
    // Worked out anew on each request, so a repaint is enough when the selection or an image index
    // changes. The cast holds because Insert puts these items in a TreeModel; before that model()
    // is null and the base answers.
    if (role == Qt::DecorationRole)
        if (const auto* items = static_cast<const TreeModel*>(model()))
            return items->View().Image(items->View().ImageIndex(index()));
    return QStandardItem::data(role);
}

TreeView* TreeOf(HWND hwnd) { return dynamic_cast<TreeView*>(WidgetOf(hwnd)); }

}  // namespace

// The tree view's window procedure, below the class library's binding.
LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TreeView* view = TreeOf(hwnd);
    if (!view)
        return CommonControlProc(hwnd, message, wParam, lParam);
    TreeView& tree = *view;
    // For many messages lParam is a pointer to a structure and not a handle. The lookup merely
    // compares addresses, so item is then null and unused.
    QStandardItem* item = tree.Item(reinterpret_cast<HTREEITEM>(lParam));
    switch (message) {
    case TVM_INSERTITEMW: {
        const auto* insert = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
        return insert ? reinterpret_cast<LRESULT>(tree.Insert(*insert)) : 0;
    }
    case TVM_DELETEITEM:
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
        tree.Expand(item, (wParam & TVE_EXPAND) != 0);
        return TRUE;
    case TVM_ENSUREVISIBLE:
        if (!item)
            return FALSE;
        tree.ExpandAbove(item);
        tree.scrollTo(tree.IndexOf(item));
        return TRUE;
    case TVM_SELECTITEM:
        // lParam 0 clears the selection, but a handle that is no longer live is refused and leaves
        // it as it was.
        if (wParam != TVGN_CARET || (lParam && !item))
            return FALSE;
        tree.Select(item);
        return TRUE;
    case TVM_GETNEXTITEM: {
        QStandardItem* from = item;
        QStandardItem* found = nullptr;
        switch (static_cast<UINT>(wParam)) {
        case TVGN_ROOT: found = tree.Root()->child(0); break;
        case TVGN_CARET: found = tree.Selected(); break;
        case TVGN_FIRSTVISIBLE:
            found = tree.ItemOf(tree.ItemAt(QPoint(1, 1)));
            if (!found)
                found = tree.Root()->child(0);
            break;
        case TVGN_NEXT:
        case TVGN_PREVIOUS:
            if (from) {
                QStandardItem* parent = from->parent() ? from->parent() : tree.Root();
                // The first child's previous row is -1 and the last one's next is rowCount(); both
                // answer null.
                const int at = from->row() + (wParam == TVGN_NEXT ? 1 : -1);
                found = at >= 0 && at < parent->rowCount() ? parent->child(at) : nullptr;
            }
            break;
        case TVGN_PARENT: found = tree.ParentOf(from); break;
        case TVGN_CHILD: found = from && from->rowCount() ? from->child(0) : nullptr; break;
        case TVGN_NEXTVISIBLE: found = from ? tree.ItemOf(tree.indexBelow(tree.IndexOf(from))) : nullptr; break;
        default: break;
        }
        return reinterpret_cast<LRESULT>(found);
    }
    case TVM_GETITEMW: {
        auto* wanted = reinterpret_cast<TVITEMW*>(lParam);
        QStandardItem* target = wanted ? tree.Item(wanted->hItem) : nullptr;
        if (!target)
            return FALSE;
        if (wanted->mask & TVIF_TEXT)
            CopyText(target->text(), wanted->pszText, wanted->cchTextMax);
        if (wanted->mask & TVIF_PARAM)
            wanted->lParam = static_cast<LPARAM>(target->data(kDataRole).toLongLong());
        if (wanted->mask & TVIF_IMAGE)
            wanted->iImage = target->data(kImageRole).toInt();
        if (wanted->mask & TVIF_SELECTEDIMAGE)
            wanted->iSelectedImage = target->data(kSelectedImageRole).toInt();
        // Describe gives the full state and stateMask picks from it: asked for TVIS_SELECTED, an
        // expanded and selected item answers TVIS_SELECTED alone.
        if (wanted->mask & TVIF_STATE) {
            TVITEMW state{};
            tree.Describe(target, state);
            wanted->state = state.state & wanted->stateMask;
        }
        return TRUE;
    }
    case TVM_SETITEMW: {
        const auto* wanted = reinterpret_cast<const TVITEMW*>(lParam);
        QStandardItem* target = wanted ? tree.Item(wanted->hItem) : nullptr;
        if (!target)
            return FALSE;
        if (wanted->mask & TVIF_TEXT)
            target->setText(wanted->pszText ? QString::fromWCharArray(wanted->pszText) : QString());
        if (wanted->mask & TVIF_PARAM)
            target->setData(static_cast<qlonglong>(wanted->lParam), kDataRole);
        if (wanted->mask & TVIF_IMAGE)
            target->setData(wanted->iImage, kImageRole);
        if (wanted->mask & TVIF_SELECTEDIMAGE)
            target->setData(wanted->iSelectedImage, kSelectedImageRole);
        return TRUE;
    }
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // The caller puts the handle in the first bytes of the rectangle, so it must be read
        // before the result is written over it.
        QStandardItem* target = rect ? tree.Item(*reinterpret_cast<HTREEITEM*>(rect)) : nullptr;
        if (!target)
            return FALSE;
        const QRect r = tree.RowRect(tree.IndexOf(target));
        // A failed call leaves the caller's rectangle untouched. In the result 1 is added because
        // QRect's right and bottom lie inside: a row from 0 to 99 becomes 0 to 100.
        if (r.isEmpty())
            return FALSE;
        *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        return TRUE;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        QStandardItem* hit = tree.ItemOf(tree.ItemAt(QPoint(info->pt.x, info->pt.y)));
        info->hItem = TreeView::Handle(hit);
        info->flags = hit ? TVHT_ONITEMLABEL : TVHT_NOWHERE;
        return reinterpret_cast<LRESULT>(hit);
    }
    case TVM_SETIMAGELIST: {
        // The previous list is the message's answer, so it is read before it is replaced.
        CImageList* old = tree.imageList;
        tree.imageList = reinterpret_cast<CImageList*>(lParam);
        tree.SetImages(IconsOf(tree.imageList));
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_EDITLABELW: return reinterpret_cast<LRESULT>(tree.EditLabel(tree.IndexOf(item)));
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(tree.Editor());
    default: return CommonControlProc(hwnd, message, wParam, lParam);
    }
}

QWidget* MakeTreeView(HWND hwnd, DWORD style, QWidget* parent) { return new TreeView(hwnd, style, parent); }

}  // namespace platform::classlib
