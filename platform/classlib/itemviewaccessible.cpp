// What screen readers see of the list and tree views: the view as a tree,
// its rows shown as its children, a cell per column, in the places Qt's
// own view events name them by: a row of column headers first (hidden, as
// the views show none), then each row shown in its turn. Each cell has one interface for as long as
// its row lives: a reader that asks again gets the same object, and the
// cells go with their rows and with the view.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

// Answers a screen reader's questions about a QTreeView by turning a child number or a row and
// column into a model index, and that into a cell object. The view's object makes cells when first
// asked for, registers them with Qt and remembers the ids, so later questions find the same
// object. Cells store little more than their index or column and a pointer back to the view's
// object, and work out text, place and state from the live view at the time of asking. Cells are
// deleted by id, either when the model reports a change that ended their rows or when the view's
// object is destroyed.
class ItemViewAccessible;

// What both kinds of cell are: a part of the view with no object of its
// own and no children, its window and parent the view's.
class CellOfView : public QAccessibleInterface {
public:
    explicit CellOfView(ItemViewAccessible* view) : m_view(view) {}

    // With no QObject behind it, a cell can't be the target of an event itself: events name the
    // view and a child number, as ItemView::SayCurrentRow does.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    // Not owned. The view's object deletes its cells in its destructor, so they don't outlive what
    // this points to.
    ItemViewAccessible* m_view;
};

class ItemCellAccessible final : public CellOfView, public QAccessibleTableCellInterface {
public:
    ItemCellAccessible(ItemViewAccessible* view, const QModelIndex& index) : CellOfView(view), m_index(index) {}

    bool isValid() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override;
    // The cast matters: the table cell interface is a second base at another address than the
    // first, and a void pointer made straight from this would be read wrongly.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    // A persistent index whose row is gone reports column -1.
    int columnIndex() const override { return m_index.column(); }
    int rowIndex() const override;
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override;

    const QPersistentModelIndex& Index() const { return m_index; }

private:
    // Persistent, so it follows its row when others are inserted or removed above it, and turns
    // invalid when the row itself goes. modelChange relies on that to find dead cells.
    QPersistentModelIndex m_index;
};

// A column's header, which the views never show.
class HeaderCellAccessible final : public CellOfView {
public:
    HeaderCellAccessible(ItemViewAccessible* view, int column) : CellOfView(view), m_column(column) {}

    bool isValid() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }

    int Column() const { return m_column; }

private:
    int m_column;
};

class ItemViewAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ItemViewAccessible(QTreeView* view) : QAccessibleWidget(view, QAccessible::Tree) {}
    // The cells point back to this object, so they go with it. They are deleted through their ids
    // because registering handed them to Qt's cache.
    ~ItemViewAccessible() override
    {
        for (const auto& [index, id] : m_cells)
            QAccessible::deleteAccessibleInterface(id);
        for (const QAccessible::Id id : m_headers)
            QAccessible::deleteAccessibleInterface(id);
    }

    // Null once the widget is destroyed, so cells ask isValid() before they use it. The cast holds
    // because the constructor accepts nothing but a QTreeView.
    QTreeView* View() const { return static_cast<QTreeView*>(widget()); }
    // Zero without a model; child() must check for that before dividing by it.
    int Columns() const { return View()->model() ? View()->model()->columnCount(View()->rootIndex()) : 0; }

    // The row's place among the rows shown (a flat list's is its row).
    int VisualRow(const QModelIndex& item) const
    {
        if (!item.isValid())
            return -1;
        if (!View()->itemsExpandable())
            return item.row();
        int row = 0;
        // Counts the steps up to the top: the third row shown has two above it and gets 2. In an
        // expandable tree the model's own row would not do, as it starts again at 0 under every
        // parent.
        for (QModelIndex above = View()->indexAbove(item.siblingAtColumn(0)); above.isValid();
             above = View()->indexAbove(above))
            ++row;
        return row;
    }
    // The inverse of VisualRow: row 0 is the first row of data, not the hidden headers. Gives an
    // invalid index where there is no such cell, which CellOf turns into null.
    QModelIndex AtVisualRow(int row, int column) const
    {
        QAbstractItemModel* model = View()->model();
        if (!model || row < 0 || column < 0 || column >= Columns())
            return {};
        if (!View()->itemsExpandable())
            return model->index(row, column, View()->rootIndex());
        QModelIndex item = model->index(0, 0, View()->rootIndex());
        // Stops early when the rows run out, leaving the item invalid.
        for (; item.isValid() && row > 0; --row)
            item = View()->indexBelow(item);
        return item.isValid() ? item.siblingAtColumn(column) : QModelIndex();
    }
    // An expandable tree is walked from top to bottom for every call, so the cost grows with the
    // rows shown, and childCount() pays it too.
    int Rows() const
    {
        QAbstractItemModel* model = View()->model();
        if (!model)
            return 0;
        if (!View()->itemsExpandable())
            return model->rowCount(View()->rootIndex());
        int rows = 0;
        for (QModelIndex item = model->index(0, 0, View()->rootIndex()); item.isValid(); item = View()->indexBelow(item))
            ++rows;
        return rows;
    }

    // The one interface of the item's cell.
    QAccessibleInterface* CellOf(const QModelIndex& index) const
    {
        // Also keeps a lookup from matching entries whose rows have died, since those hold invalid
        // indexes until modelChange drops them.
        if (!index.isValid())
            return nullptr;
        const auto found = std::find_if(m_cells.begin(), m_cells.end(), [&](const auto& cell) { return cell.first == index; });
        if (found != m_cells.end())
            return QAccessible::accessibleInterface(found->second);
        // Qt's queries are const, but a cell keeps a plain pointer to its view; hence the
        // const_cast here and the mutable lists below.
        auto* cell = new ItemCellAccessible(const_cast<ItemViewAccessible*>(this), index);
        m_cells.emplace_back(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    // The column must not be negative, as it is used as a position in the list; child() passes 0
    // up to the column count less one. Headers are kept by column number, so they stay when rows
    // change.
    QAccessibleInterface* HeaderOf(int column) const
    {
        if (m_headers.size() <= static_cast<std::size_t>(column))
            m_headers.resize(static_cast<std::size_t>(column) + 1, 0);
        QAccessible::Id& id = m_headers[static_cast<std::size_t>(column)];
        // An id of 0 means the header has not been made yet. The reference stays good because
        // nothing resizes the list in between.
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new HeaderCellAccessible(const_cast<ItemViewAccessible*>(this), column));
        return QAccessible::accessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The extra row is the hidden headers: 3 rows of 2 columns make (3 + 1) * 2 = 8 children.
    int childCount() const override { return (Rows() + 1) * Columns(); }
    QAccessibleInterface* child(int index) const override
    {
        const int columns = Columns();
        if (index < 0 || columns == 0)
            return nullptr;
        if (index < columns)
            return HeaderOf(index);
        // With 2 columns, children 0 and 1 are headers, and child 5 is row 5 / 2 - 1 = 1, column 5
        // % 2 = 1. indexOfChild must stay the exact inverse: (1 + 1) * 2 + 1 = 5.
        return CellOf(AtVisualRow(index / columns - 1, index % columns));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The parent test comes first: among this view's own children the role alone tells the two
        // cell classes apart, which the static casts below depend on. A new kind of cell needs a
        // role of its own here.
        if (!child || child->parent() != this)
            return -1;
        if (child->role() == QAccessible::ColumnHeader)
            return static_cast<const HeaderCellAccessible*>(child)->Column();
        if (child->role() != QAccessible::TreeItem)
            return -1;
        const auto* cell = static_cast<const ItemCellAccessible*>(child);
        const int row = VisualRow(cell->Index());
        // A cell whose row is gone has row -1 and so no place, rather than a header's number.
        return row < 0 ? -1 : (row + 1) * Columns() + cell->Index().column();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Readers ask in screen coordinates, while indexAt expects the viewport's. Empty space
        // gives an invalid index and so null.
        return CellOf(View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y))));
    }
    // The cell of the current column, not the whole row. SayCurrentRow passes the result to
    // indexOfChild to name the row in its focus event.
    QAccessibleInterface* focusChild() const override { return CellOf(View()->currentIndex()); }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override { return CellOf(AtVisualRow(row, column)); }
    int columnCount() const override { return Columns(); }
    int rowCount() const override { return Rows(); }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedCellCount() const override { return static_cast<int>(SelectedIndexes().size()); }
    int selectedColumnCount() const override { return 0; }
    // Qt's selectedRows() lists rows selected in all their columns, so this can be 0 while
    // selectedCellCount() is not.
    int selectedRowCount() const override { return static_cast<int>(SelectedRowIndexes().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : SelectedIndexes())
            cells.append(CellOf(index));
        return cells;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        // The selection speaks of model rows under a parent; readers count rows as shown, so the
        // number is converted.
        for (const QModelIndex& index : SelectedRowIndexes())
            rows.append(VisualRow(index));
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        const QModelIndex index = AtVisualRow(row, 0);
        // Converted the other way: the selection model wants the row within its parent, not the
        // row shown.
        return index.isValid() && View()->selectionModel() &&
               View()->selectionModel()->isRowSelected(index.row(), index.parent());
    }
    bool selectRow(int row) override
    {
        const QModelIndex index = AtVisualRow(row, 0);
        if (!index.isValid() || !View()->selectionModel())
            return false;
        // Moves the current item as well, so keyboard and selection stay together. The view's
        // selection mode decides what gets selected; in ItemView's single selection the former row
        // is let go.
        View()->setCurrentIndex(index);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    // Rows gone take their cells with them; a reset takes them all.
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        const bool reset = event->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset;
        // Partitioned rather than removed, because the dead entries must keep their ids for the
        // loop below. With a reset no entry counts as alive.
        const auto gone = std::stable_partition(m_cells.begin(), m_cells.end(),
                                                [&](const auto& cell) { return !reset && cell.first.isValid(); });
        // Deletion comes before the erase, which would lose the ids.
        for (auto cell = gone; cell != m_cells.end(); ++cell)
            QAccessible::deleteAccessibleInterface(cell->second);
        m_cells.erase(gone, m_cells.end());
    }

private:
    QModelIndexList SelectedIndexes() const
    {
        return View()->selectionModel() ? View()->selectionModel()->selectedIndexes() : QModelIndexList();
    }
    QModelIndexList SelectedRowIndexes() const
    {
        return View()->selectionModel() ? View()->selectionModel()->selectedRows() : QModelIndexList();
    }

    // Few: the cells a reader has asked about (a search by equality, as a
    // persistent index's order moves with its rows).
    mutable std::vector<std::pair<QPersistentModelIndex, QAccessible::Id>> m_cells;
    // Indexed by column, with 0 for headers nobody has asked for.
    mutable std::vector<QAccessible::Id> m_headers;
};

// Defined down here because they need the complete ItemViewAccessible.
QWindow* CellOfView::window() const { return m_view->window(); }
QAccessibleInterface* CellOfView::parent() const { return m_view; }

bool HeaderCellAccessible::isValid() const { return m_view->isValid(); }
QString HeaderCellAccessible::text(QAccessible::Text t) const
{
    // The validity test comes first, since View() is null once the widget has gone.
    const QAbstractItemModel* model = isValid() ? m_view->View()->model() : nullptr;
    return t == QAccessible::Name && model ? model->headerData(m_column, Qt::Horizontal).toString() : QString();
}

// Both must live: the view for geometry and state, the index for the data.
bool ItemCellAccessible::isValid() const { return m_view->isValid() && m_index.isValid(); }
QAccessibleInterface* ItemCellAccessible::table() const { return m_view; }

QString ItemCellAccessible::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    switch (t) {
    case QAccessible::Name: {
        // A model can give readers a fuller wording than the label through AccessibleTextRole;
        // without one the shown text is the name.
        const QString name = m_index.data(Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
    }
    case QAccessible::Description: return m_index.data(Qt::AccessibleDescriptionRole).toString();
    default: return {};
    }
}

QRect ItemCellAccessible::rect() const
{
    if (!isValid())
        return {};
    const QTreeView* view = m_view->View();
    const QRect cell = view->visualRect(m_index);
    // Only the corner is mapped, as the size is the same in both systems: a cell at (0, 40) in a
    // viewport whose corner is at (100, 200) on the screen lies at (100, 240).
    return QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

QAccessible::State ItemCellAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invisible = true;
        return state;
    }
    const QTreeView* view = m_view->View();
    const QRect cell = view->visualRect(m_index);
    // A row under a collapsed parent has an empty rectangle and is invisible; one merely scrolled
    // away keeps its rectangle and is offscreen instead.
    state.invisible = cell.isEmpty();
    state.offscreen = !view->viewport()->rect().intersects(cell);
    state.focusable = state.selectable = true;
    state.selected = isSelected();
    // Compares the column too, so one cell of the current row has the focus, the same one
    // focusChild() gives.
    state.focused = view->hasFocus() && view->currentIndex() == m_index;
    // Told on the first column alone, so that a row is not announced as expandable once per
    // column.
    if (view->itemsExpandable() && m_index.column() == 0 && view->model()->hasChildren(m_index)) {
        state.expandable = true;
        state.expanded = view->isExpanded(m_index);
        state.collapsed = !state.expanded;
    }
    return state;
}

bool ItemCellAccessible::isSelected() const
{
    const QTreeView* view = m_view->View();
    return isValid() && view->selectionModel() && view->selectionModel()->isSelected(m_index);
}

// Counts without the header row: the first row of data is 0 here, though its children start at
// Columns().
int ItemCellAccessible::rowIndex() const { return isValid() ? m_view->VisualRow(m_index) : -1; }

}  // namespace

// Every call makes a new object with its own set of cells, so one object per view is what keeps
// cells unique.
QAccessibleInterface* MakeItemViewAccessible(QTreeView* view) { return new ItemViewAccessible(view); }

}  // namespace platform::classlib
