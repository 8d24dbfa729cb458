// The tree view (SysTreeView32): items below items in a QTreeWidget, each
// with its images, sorted where inserted so.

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
#include <unordered_set>
#include <vector>

#include "platform/classlib/itemview.h"

namespace platform::classlib {

namespace {

class TreeView final : public ItemView {
public:
    TreeView(HWND hwnd, DWORD style, QWidget* parent)
        : ItemView(hwnd, style, (style & TVS_EDITLABELS) != 0, TVN_KEYDOWN, parent)
    {
        setColumnCount(1);
        setRootIsDecorated((style & TVS_LINESATROOT) != 0);
        setUniformRowHeights(true);
        // A press makes the item current before it selects it, keys select
        // before they move the current item: the notice waits for the
        // selection, so it always carries the item now selected.
        QObject::connect(this, &QTreeWidget::itemSelectionChanged, [this] { SelectionChanged(); });
    }

    std::unordered_set<QTreeWidgetItem*> live;

    QTreeWidgetItem* Item(HTREEITEM handle) const
    {
        auto* item = reinterpret_cast<QTreeWidgetItem*>(handle);
        return live.count(item) ? item : nullptr;
    }
    static HTREEITEM Handle(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }

    QTreeWidgetItem* Insert(const TVINSERTSTRUCTW& insert)
    {
        QTreeWidgetItem* parent = insert.hParent == TVI_ROOT || !insert.hParent ? invisibleRootItem() : Item(insert.hParent);
        if (!parent)
            return nullptr;
        const TVITEMW& wanted = insert.item;
        const QString text = (wanted.mask & TVIF_TEXT) && wanted.pszText ? QString::fromWCharArray(wanted.pszText) : QString();
        int at = parent->childCount();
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
        ShowImage(item);
        parent->insertChild(at, item);
        live.insert(item);
        return item;
    }

    void Delete(QTreeWidgetItem* item)
    {
        Forget(item);
        std::vector<QTreeWidgetItem*> gone{item};
        for (std::size_t i = 0; i < gone.size(); ++i)
            for (int c = 0; c < gone[i]->childCount(); ++c)
                gone.push_back(gone[i]->child(c));
        for (QTreeWidgetItem* each : gone)
            live.erase(each);
        if (!live.count(m_reported))
            m_reported = nullptr;
        delete item;
    }

    void DeleteAll()
    {
        DiscardEditor();
        live.clear();
        m_reported = nullptr;
        clear();
    }

    void Select(QTreeWidgetItem* item)
    {
        if (!item) {
            setCurrentItem(nullptr);
            return;
        }
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            up->setExpanded(true);
        setCurrentItem(item);
        item->setSelected(true);
        scrollToItem(item);
    }

    QTreeWidgetItem* Selected() const
    {
        const QList<QTreeWidgetItem*> selected = selectedItems();
        return selected.isEmpty() ? nullptr : selected.front();
    }

    int ImageIndex(const QTreeWidgetItem* item) const override
    {
        return item->data(0, item->isSelected() ? kSelectedImageRole : kImageRole).toInt();
    }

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
        info.item.mask |= TVIF_TEXT;
        info.item.pszText = text;
        return Notify(m_hwnd, TVN_ENDLABELEDITW, &info.hdr);
    }

    LPARAM ItemSpec(QTreeWidgetItem* item) const override { return reinterpret_cast<LPARAM>(item); }

    void mousePressEvent(QMouseEvent* event) override
    {
        m_byMouse = true;
        ItemView::mousePressEvent(event);
        m_byMouse = false;
    }

private:
    void SelectionChanged()
    {
        QTreeWidgetItem* now = Selected();
        QTreeWidgetItem* before = live.count(m_reported) ? m_reported : nullptr;
        if (now == before)
            return;
        m_reported = now;
        if (before)
            ShowImage(before);
        if (now)
            ShowImage(now);
        NMTREEVIEWW info{};
        info.action = m_byMouse ? TVC_BYMOUSE : m_byKeyboard ? TVC_BYKEYBOARD : TVC_UNKNOWN;
        Describe(before, info.itemOld);
        Describe(now, info.itemNew);
        Notify(m_hwnd, TVN_SELCHANGEDW, &info.hdr);
    }

    // The item the last notice reported selected.
    QTreeWidgetItem* m_reported = nullptr;
};

TreeView* TreeOf(HWND hwnd) { return dynamic_cast<TreeView*>(WidgetOf(hwnd)); }

}  // namespace

// The tree view's window procedure, below the class library's binding.
LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TreeView* view = TreeOf(hwnd);
    if (!view)
        return CommonControlProc(hwnd, message, wParam, lParam);
    TreeView& tree = *view;
    QTreeWidgetItem* item = tree.Item(reinterpret_cast<HTREEITEM>(lParam));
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
            found = tree.itemAt(QPoint(1, 1));
            if (!found)
                found = tree.topLevelItem(0);
            break;
        case TVGN_NEXT:
        case TVGN_PREVIOUS:
            if (from) {
                QTreeWidgetItem* parent = from->parent() ? from->parent() : tree.invisibleRootItem();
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
        if (wanted->mask & TVIF_IMAGE)
            wanted->iImage = target->data(0, kImageRole).toInt();
        if (wanted->mask & TVIF_SELECTEDIMAGE)
            wanted->iSelectedImage = target->data(0, kSelectedImageRole).toInt();
        if (wanted->mask & TVIF_STATE) {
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
        tree.ShowImage(target);
        return TRUE;
    }
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        QTreeWidgetItem* target = rect ? tree.Item(*reinterpret_cast<HTREEITEM*>(rect)) : nullptr;
        if (!target)
            return FALSE;
        const QRect r = tree.visualItemRect(target);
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
        info->flags = hit ? TVHT_ONITEMLABEL : TVHT_NOWHERE;
        return reinterpret_cast<LRESULT>(hit);
    }
    case TVM_SETIMAGELIST: {
        CImageList* old = tree.imageList;
        tree.imageList = reinterpret_cast<CImageList*>(lParam);
        tree.SetImages(IconsOf(tree.imageList));
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_EDITLABELW: return reinterpret_cast<LRESULT>(tree.EditLabel(item));
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(tree.Editor());
    default: return CommonControlProc(hwnd, message, wParam, lParam);
    }
}

QWidget* MakeTreeView(HWND hwnd, DWORD style, QWidget* parent) { return new TreeView(hwnd, style, parent); }

}  // namespace platform::classlib
