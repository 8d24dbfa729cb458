// The list view (SysListView32): rows of one or more columns in a
// QTreeWidget, sorted or in insertion order, one selected at most.

#include <QApplication>
#include <QHash>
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

class ListView final : public ItemView {
public:
    ListView(HWND hwnd, DWORD style, QWidget* parent)
        : ItemView(hwnd, style, (style & LVS_EDITLABELS) != 0, LVN_KEYDOWN, parent),
          m_sorted((style & LVS_SORTASCENDING) != 0)
    {
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        header()->setStretchLastSection(false);
        ShowColumns();
    }

    struct Column {
        int format;
        int width;
        QString title;
    };
    std::vector<Column> columns;
    int mark = -1;
    DWORD extended = 0;

    int Count() const { return topLevelItemCount(); }
    QTreeWidgetItem* Row(int row) const { return row >= 0 && row < Count() ? topLevelItem(row) : nullptr; }

    void ShowColumns()
    {
        setColumnCount(std::max<int>(1, static_cast<int>(columns.size())));
        if (columns.empty())
            setColumnWidth(0, 0);
        for (std::size_t c = 0; c < columns.size(); ++c)
            setColumnWidth(static_cast<int>(c), std::max(0, columns[c].width));
        viewport()->update();
    }

    QVariant ShownData(const QTreeWidgetItem* item, int column, int role) const override
    {
        if (role == Qt::TextAlignmentRole) {
            const bool right = column >= 0 && column < static_cast<int>(columns.size()) &&
                               (columns[static_cast<std::size_t>(column)].format & LVCFMT_RIGHT);
            return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft)));
        }
        return ItemView::ShownData(item, column, role);
    }

    int Insert(const LVITEMW& wanted)
    {
        const QString text = (wanted.mask & LVIF_TEXT) && wanted.pszText ? QString::fromWCharArray(wanted.pszText) : QString();
        const int row = m_sorted ? SortedPosition(invisibleRootItem(), text) : std::clamp(wanted.iItem, 0, Count());
        auto* item = new ViewItem;
        item->ReserveColumns(std::max<std::size_t>(1, columns.size()));
        item->setText(0, text);
        item->setData(0, kDataRole, static_cast<qlonglong>((wanted.mask & LVIF_PARAM) ? wanted.lParam : 0));
        item->setData(0, kImageRole, (wanted.mask & LVIF_IMAGE) ? wanted.iImage : 0);
        insertTopLevelItem(row, item);
        if (mark >= row)
            ++mark;
        if (wanted.mask & LVIF_STATE)
            SetState(row, wanted.state, wanted.stateMask);
        return row;
    }

    // Rows added at the end, then, in a sorted list, all put in order in one
    // pass: the selection, the focus and the mark stay with their rows.
    int InsertRows(const std::vector<LVROW>& rows)
    {
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(rows.size()));
        // Equal texts of a column (lengths, say) share one copy.
        QHash<QString, QString> shared;
        for (const LVROW& row : rows) {
            auto* item = new ViewItem;
            item->ReserveColumns(std::max<std::size_t>(1, columns.size()));
            item->setText(0, QString::fromStdWString(row.text));
            for (std::size_t c = 0; c < row.subItems.size() && c + 1 < columns.size(); ++c) {
                const QString text = QString::fromStdWString(row.subItems[c]);
                auto kept = shared.constFind(text);
                if (kept == shared.constEnd() && text.size() <= 16)
                    kept = shared.insert(text, text);
                item->setText(static_cast<int>(c + 1), kept == shared.constEnd() ? text : *kept);
            }
            item->setData(0, kDataRole, static_cast<qlonglong>(row.lParam));
            item->setData(0, kImageRole, row.iImage);
            items.append(item);
        }
        QTreeWidgetItem* marked = Row(mark);
        addTopLevelItems(items);
        if (m_sorted) {
            sortItems(0, Qt::AscendingOrder);
            mark = marked ? indexOfTopLevelItem(marked) : -1;
        }
        return static_cast<int>(items.size());
    }

    bool Delete(int row)
    {
        QTreeWidgetItem* item = Row(row);
        if (!item)
            return false;
        Forget(item);
        delete item;
        // The mark stays on the row that takes the deleted one's place.
        if (mark > row || mark >= Count())
            --mark;
        return true;
    }

    void SetState(int row, UINT state, UINT mask)
    {
        if (row < 0) {
            for (int r = 0; r < Count(); ++r)
                SetState(r, state, mask);
            return;
        }
        QTreeWidgetItem* item = Row(row);
        if (!item)
            return;
        const QModelIndex index = indexFromItem(item);
        if (mask & LVIS_SELECTED)
            selectionModel()->select(index, (state & LVIS_SELECTED) ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                                   : QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        if (mask & LVIS_FOCUSED) {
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
        const bool onFirst = item && at.x() < columnViewportPosition(0) + columnWidth(0);
        if (!item || (!(extended & LVS_EX_FULLROWSELECT) && !onFirst)) {
            if (flags)
                *flags = LVHT_NOWHERE;
            return -1;
        }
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

    LRESULT NotifyEndEdit(QTreeWidgetItem* item, wchar_t* text) override
    {
        NMLVDISPINFOW info{};
        Describe(item, info.item);
        info.item.pszText = text;
        return Notify(m_hwnd, LVN_ENDLABELEDITW, &info.hdr);
    }

    void UserMoved() override
    {
        if (QTreeWidgetItem* item = currentItem(); item && item->isSelected())
            mark = indexOfTopLevelItem(item);
    }

    LPARAM ItemSpec(QTreeWidgetItem* item) const override { return item ? indexOfTopLevelItem(item) : -1; }

    bool OnLabel(QTreeWidgetItem* item, const QPoint& at) const override
    {
        return at.x() >= LabelLeft(item) && at.x() < columnViewportPosition(0) + columnWidth(0);
    }

    void DoubleClicked() override
    {
        NMHDR activate{};
        Notify(m_hwnd, LVN_ITEMACTIVATE, &activate);
    }

private:
    void Describe(QTreeWidgetItem* item, LVITEMW& out) const
    {
        out.mask = LVIF_TEXT | LVIF_PARAM;
        out.iItem = indexOfTopLevelItem(item);
        out.lParam = static_cast<LPARAM>(item->data(0, kDataRole).toLongLong());
    }

    bool m_sorted;
};

ListView* ListOf(HWND hwnd) { return dynamic_cast<ListView*>(WidgetOf(hwnd)); }

}  // namespace

// The list view's window procedure, below the class library's binding.
LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ListView* view = ListOf(hwnd);
    if (!view)
        return CommonControlProc(hwnd, message, wParam, lParam);
    ListView& list = *view;
    const int row = static_cast<int>(wParam);
    switch (message) {
    case LVM_GETITEMCOUNT: return list.Count();
    case LVM_INSERTCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!column)
            return -1;
        const int at = std::clamp(row, 0, static_cast<int>(list.columns.size()));
        list.columns.insert(list.columns.begin() + at,
                            {(column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT, (column->mask & LVCF_WIDTH) ? column->cx : 50,
                             (column->mask & LVCF_TEXT) && column->pszText ? QString::fromWCharArray(column->pszText) : QString()});
        // Texts of the columns to the right move along.
        if (at < static_cast<int>(list.columns.size()) - 1)
            for (int r = 0; r < list.Count(); ++r) {
                QTreeWidgetItem* item = list.Row(r);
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
        list.columns[static_cast<std::size_t>(row)].width = static_cast<int>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        list.ShowColumns();
        return TRUE;
    case LVM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        return item && item->iSubItem == 0 ? list.Insert(*item) : -1;
    }
    case LVM_SETITEMW:
    case LVM_SETITEMTEXTW: {
        const auto* wanted = reinterpret_cast<const LVITEMW*>(lParam);
        const int target = message == LVM_SETITEMW ? (wanted ? wanted->iItem : -1) : row;
        QTreeWidgetItem* item = list.Row(target);
        if (!item || !wanted || wanted->iSubItem < 0 ||
            (wanted->iSubItem > 0 && wanted->iSubItem >= static_cast<int>(list.columns.size())))
            return FALSE;
        const UINT mask = message == LVM_SETITEMTEXTW ? LVIF_TEXT : wanted->mask;
        if (mask & LVIF_TEXT)
            item->setText(wanted->iSubItem, wanted->pszText ? QString::fromWCharArray(wanted->pszText) : QString());
        if (wanted->iSubItem == 0) {
            if (mask & LVIF_PARAM)
                item->setData(0, kDataRole, static_cast<qlonglong>(wanted->lParam));
            if (mask & LVIF_IMAGE) {
                item->setData(0, kImageRole, wanted->iImage);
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
        const int length =
            (mask & LVIF_TEXT) ? CopyText(item->text(wanted->iSubItem), wanted->pszText, wanted->cchTextMax) : 0;
        if (mask & LVIF_PARAM)
            wanted->lParam = static_cast<LPARAM>(item->data(0, kDataRole).toLongLong());
        if (mask & LVIF_IMAGE)
            wanted->iImage = item->data(0, kImageRole).toInt();
        if (mask & LVIF_STATE)
            wanted->state = list.State(target) & wanted->stateMask;
        return message == LVM_GETITEMW ? TRUE : length;
    }
    case LVM_INSERTROWS: {
        const auto* rows = reinterpret_cast<const std::vector<LVROW>*>(lParam);
        return rows ? list.InsertRows(*rows) : 0;
    }
    case LVM_DELETEITEM: return list.Delete(row) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS:
        list.DiscardEditor();
        list.clear();
        list.mark = -1;
        return TRUE;
    case LVM_SETITEMSTATE: {
        const auto* state = reinterpret_cast<const LVITEMW*>(lParam);
        if (!state || (row >= 0 && !list.Row(row)))
            return FALSE;
        list.SetState(row, state->state, state->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE: return list.State(row) & static_cast<UINT>(lParam);
    case LVM_GETNEXTITEM: {
        const UINT flags = static_cast<UINT>(lParam);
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
        CImageList* old = list.imageList;
        list.imageList = reinterpret_cast<CImageList*>(lParam);
        list.SetImages(IconsOf(list.imageList));
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = list.extended;
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
        list.extended = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
        list.setAllColumnsShowFocus((list.extended & LVS_EX_FULLROWSELECT) != 0);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return list.extended;
    case LVM_EDITLABELW: return reinterpret_cast<LRESULT>(list.EditLabel(list.Row(row)));
    case LVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(list.Editor());
    default: return CommonControlProc(hwnd, message, wParam, lParam);
    }
}

QWidget* MakeListView(HWND hwnd, DWORD style, QWidget* parent) { return new ListView(hwnd, style, parent); }

}  // namespace platform::classlib
