// The list view (SysListView32): rows of one or more columns in a
// QTreeView, sorted or in insertion order, one selected at most.

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <QAbstractTableModel>
#include <functional>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "platform/classlib/itemview.h"

namespace platform::classlib {

namespace {

// Answers the LVM_ messages of a list window with a QTreeView and a table model. ListViewProc
// finds the ListView behind the handle and turns messages into calls on it, passing those it does
// not handle to CommonControlProc. The view holds the columns, the mark and the extended style;
// its RowModel holds the texts, lParams and image numbers. The two refer to each other: the view
// draws from the model, and the model asks the view for pictures, alignment, titles and accessible
// names. Both depend on the number of columns, so a change to the columns has to end in
// ShowColumns. In the other direction, overrides such as NotifyBeginEdit and DoubleClicked send
// LVN_ notifications through Notify.
class ListView;

// The list's rows, compact: each keeps its texts (one per column, side by
// side in one array) and its two numbers, without an object or an
// allocation of its own, so that a list of a hundred thousand recordings
// stays small.
class RowModel final : public QAbstractTableModel {
public:
    // The view is still being constructed when this runs, as the model is one of its members, so
    // the reference may be stored here but not used.
    explicit RowModel(ListView& view) : QAbstractTableModel(nullptr), m_view(view) {}

    // A valid parent gets 0 here and in columnCount, because the table is flat: a row that
    // reported children would look like a branch to the tree view.
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_stride; }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex& index, int role) const override;
    // The columns' titles, for screen readers (the header is not shown).
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || (role != Qt::EditRole && role != Qt::DisplayRole))
            return false;
        SetText(index.row(), index.column(), value.toString());
        return true;
    }

    // A column out of range gives an empty text, static so that the returned reference stays
    // valid. The row is not checked; callers must pass an existing one.
    const QString& Text(int row, int column) const
    {
        static const QString none;
        return column >= 0 && column < m_stride ? m_texts[Cell(row, column)] : none;
    }
    // Does not move the row, so a changed label can leave a sorted list out of order; Sort checks
    // for that before it merges.
    void SetText(int row, int column, QString text)
    {
        if (column < 0 || column >= m_stride)
            return;
        m_texts[Cell(row, column)] = std::move(text);
        const QModelIndex at = index(row, column);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
    LPARAM Data(int row) const { return m_rows[static_cast<std::size_t>(row)].data; }
    void SetData(int row, LPARAM data) { m_rows[static_cast<std::size_t>(row)].data = data; }
    int ImageOf(int row) const { return m_rows[static_cast<std::size_t>(row)].image; }
    void SetImage(int row, int image)
    {
        m_rows[static_cast<std::size_t>(row)].image = image;
        const QModelIndex at = index(row, 0);
        emit dataChanged(at, at, {Qt::DecorationRole});
    }

    // The columns the rows have texts for (one at least).
    void SetColumnCount(int count)
    {
        // With no columns at all the rows still keep one text, their label. Restride updates
        // m_stride on each pass, which is what ends the two loops.
        count = std::max(1, count);
        while (m_stride < count)
            InsertColumn(m_stride);
        while (m_stride > count)
            RemoveColumn(m_stride - 1);
    }
    // An empty column at, the texts right of it moving along.
    void InsertColumn(int at)
    {
        beginInsertColumns({}, at, at);
        // Cells that no old column maps to stay empty strings. With at = 1 and two columns, 0
        // stays at 0 and 1 goes to 2, which leaves 1 empty.
        Restride(m_stride + 1, [at](int c) { return c < at ? c : c + 1; });
        endInsertColumns();
    }
    void RemoveColumn(int at)
    {
        beginRemoveColumns({}, at, at);
        // The middle case drops the column itself. Removing 1 of three columns maps 0 to 0, 1 to
        // -1 and 2 to 1.
        Restride(m_stride - 1, [at](int c) { return c < at ? c : c == at ? -1 : c - 1; });
        endRemoveColumns();
    }

    // The row must lie between 0 and the current count, as nothing here checks it;
    // ListView::Insert sees to that.
    void InsertRow(int row, QString label, LPARAM data, int image)
    {
        // Qt needs the begin call before the data changes and the end call after it, so that
        // persistent indexes, and with them the selection, shift correctly.
        beginInsertRows({}, row, row);
        m_rows.insert(m_rows.begin() + row, Row{data, image});
        // A whole block of m_stride empty cells goes in, then the label into the first. With three
        // columns, row 2 gets cells 6 to 8 and later rows move up by three.
        const auto cell = m_texts.begin() + static_cast<std::ptrdiff_t>(Cell(row, 0));
        m_texts.insert(cell, static_cast<std::size_t>(m_stride), QString());
        m_texts[Cell(row, 0)] = std::move(label);
        endInsertRows();
    }

    // Rows added at the end, their texts as the columns go.
    void AppendRows(const std::vector<LVROW>& rows)
    {
        // Has to return here: the range given to beginInsertRows includes its last row, so no rows
        // at all would make it end before it starts. Three rows added to five give 5 to 7.
        if (rows.empty())
            return;
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
        m_rows.reserve(m_rows.size() + rows.size());
        m_texts.reserve(m_texts.size() + rows.size() * static_cast<std::size_t>(m_stride));
        // Equal short texts of a column (lengths, say) share one copy.
        QHash<QString, QString> shared;
        // Pushes exactly m_stride texts for each row, whatever the number of its subItems: missing
        // ones become empty and surplus ones are left out. A row with one sub item in a list of
        // three columns gets its label, that text and an empty one.
        for (const LVROW& row : rows) {
            m_rows.push_back(Row{row.lParam, row.iImage});
            m_texts.push_back(QString::fromStdWString(row.text));
            for (int c = 1; c < m_stride; ++c) {
                const std::size_t sub = static_cast<std::size_t>(c) - 1;
                QString text = sub < row.subItems.size() ? QString::fromStdWString(row.subItems[sub]) : QString();
                // A QString copy shares its characters with the original, so taking the kept one
                // frees the duplicate. The table is keyed by the text alone, so equal texts in
                // different columns share too. Longer texts skip the lookup and keep their own
                // copy.
                if (text.size() <= 16) {
                    auto kept = shared.constFind(text);
                    if (kept == shared.constEnd())
                        kept = shared.insert(text, text);
                    text = *kept;
                }
                m_texts.push_back(std::move(text));
            }
        }
        endInsertRows();
    }

    // All rows in order of their labels, without regard to case, equal ones
    // in the order they came; the view's selection and current row, and
    // indexes kept elsewhere, stay with their rows. Row moves[old] is where
    // row old went.
    std::vector<int> Sort(int sortedAlready)
    {
        // First only row numbers are sorted: order[place] is the old row that goes to that place.
        // The comparison reads the texts, so the sorting has to be finished before any text is
        // moved out below.
        const int count = rowCount();
        std::vector<int> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        auto before = [this](int a, int b) { return QString::compare(Text(a, 0), Text(b, 0), Qt::CaseInsensitive) < 0; };
        // The rows there already are mostly in order: the new ones are
        // sorted and merged in.
        sortedAlready = std::clamp(sortedAlready, 0, count);
        const auto middle = order.begin() + sortedAlready;
        // The merge needs both parts sorted, and the old part may not be, since SetText can change
        // a label in place. In that case everything is sorted afresh. Both ways are stable, so an
        // old row comes before a new one with an equal label.
        if (std::is_sorted(order.begin(), middle, before)) {
            std::stable_sort(middle, order.end(), before);
            std::inplace_merge(order.begin(), middle, order.end(), before);
        } else {
            std::stable_sort(order.begin(), order.end(), before);
        }
        // Turns order around. Old labels b, d and new ones C, a give the order 3, 0, 2, 1 (a, b,
        // C, d), and so moves is 1, 3, 2, 0: row 0 went to place 1, row 1 to place 3.
        std::vector<int> moves(static_cast<std::size_t>(count));
        for (int place = 0; place < count; ++place)
            moves[static_cast<std::size_t>(order[static_cast<std::size_t>(place)])] = place;

        // Must come before the rows change: views and selection models answer it by saving their
        // state in persistent indexes.
        emit layoutAboutToBeChanged({}, VerticalSortHint);
        std::vector<Row> rows;
        rows.reserve(m_rows.size());
        std::vector<QString> texts;
        texts.reserve(m_texts.size());
        for (int old : order) {
            rows.push_back(m_rows[static_cast<std::size_t>(old)]);
            for (int c = 0; c < m_stride; ++c)
                texts.push_back(std::move(m_texts[Cell(old, c)]));
        }
        m_rows = std::move(rows);
        m_texts = std::move(texts);
        // Read only after the signal above, so that the indexes saved in answer to it are included
        // and moved too.
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from)
            to.append(index.isValid() ? this->index(moves[static_cast<std::size_t>(index.row())], index.column()) : index);
        changePersistentIndexList(from, to);
        emit layoutChanged({}, VerticalSortHint);
        return moves;
    }

    // The row must exist; ListView::Delete checks this first.
    void RemoveRow(int row)
    {
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        const auto cell = m_texts.begin() + static_cast<std::ptrdiff_t>(Cell(row, 0));
        m_texts.erase(cell, cell + m_stride);
        endRemoveRows();
    }

    // The number of columns stays as it is, so rows added afterwards have the same layout as
    // before.
    void Clear()
    {
        beginResetModel();
        m_rows = {};
        m_texts = {};
        endResetModel();
    }

private:
    struct Row {
        LPARAM data;
        int image;
    };

    // The texts lie row after row: with three columns, row 2, column 1 is cell 2 * 3 + 1 = 7. It
    // relies on the current m_stride, so a position worked out before a change of columns is no
    // longer valid after it.
    std::size_t Cell(int row, int column) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_stride) + static_cast<std::size_t>(column);
    }

    // The texts laid out again for a new number of columns; column c goes
    // to placeOf(c), or away when that is -1.
    template <typename PlaceOf>
    void Restride(int stride, PlaceOf placeOf)
    {
        // The new array is filled using the old stride, for Cell still reads m_stride; that is why
        // m_stride is set last. Each call visits every cell of the list, so the cost of a column
        // change grows with the number of rows.
        std::vector<QString> texts(m_rows.size() * static_cast<std::size_t>(stride));
        for (std::size_t r = 0; r < m_rows.size(); ++r)
            for (int c = 0; c < m_stride; ++c)
                if (const int to = placeOf(c); to >= 0)
                    texts[r * static_cast<std::size_t>(stride) + static_cast<std::size_t>(to)] =
                        std::move(m_texts[Cell(static_cast<int>(r), c)]);
        m_texts = std::move(texts);
        m_stride = stride;
    }

    ListView& m_view;
    int m_stride = 1;
    std::vector<Row> m_rows;
    // Holds m_rows.size() * m_stride texts at all times outside a change, as Cell counts on it.
    // Whatever adds or removes a row must do so in both arrays.
    std::vector<QString> m_texts;
};

class ListView final : public ItemView {
public:
    ListView(HWND hwnd, DWORD style, QWidget* parent)
        : ItemView(hwnd, style, (style & LVS_EDITLABELS) != 0, LVN_KEYDOWN, parent),
          m_rows(*this),
          m_sorted((style & LVS_SORTASCENDING) != 0)
    {
        // Columns can be shown only once the model is set, hence ShowColumns comes at the end of
        // this constructor.
        setModel(&m_rows);
        setRootIsDecorated(false);
        setItemsExpandable(false);
        // Lets Qt measure one row and use its height for all, instead of asking for the size of
        // each row in a long list.
        setUniformRowHeights(true);
        header()->setStretchLastSection(false);
        ShowColumns();
    }

    // The view lets go of its rows before they go.
    ~ListView() override
    {
        // The model is a member and is destroyed before the ItemView base, which would otherwise
        // be left pointing at it. The editor goes first, while the model and its rows are still in
        // place.
        DiscardEditor();
        setModel(nullptr);
    }

    struct Column {
        int format;
        int width;
        QString title;
    };
    // The model has as many columns as this has entries, but one when this is empty. Index c here
    // is column c there.
    std::vector<Column> columns;
    std::function<std::wstring(int, int)> namer;  // a cell as a screen reader reads it
    // The selection mark as a row number, or -1 for none. Being a plain number and not a Qt index,
    // it has to be adjusted by hand wherever rows are inserted, sorted or deleted.
    int mark = -1;
    DWORD extended = 0;

    RowModel& Rows() { return m_rows; }
    const RowModel& Rows() const { return m_rows; }
    int Count() const { return m_rows.rowCount(); }
    bool Has(int row) const { return row >= 0 && row < Count(); }
    QModelIndex Row(int row) const { return Has(row) ? m_rows.index(row, 0) : QModelIndex(); }

    // Brings model and header in line with columns, and is to be called after each change to them.
    // SetColumnCount adds or drops columns at the right end, so a change further left must be made
    // in the model beforehand.
    void ShowColumns()
    {
        m_rows.SetColumnCount(static_cast<int>(columns.size()));
        // The model still has its one column, so the labels are kept but take up no width.
        if (columns.empty())
            setColumnWidth(0, 0);
        // A column of no width is hidden, so that screen readers do not
        // read what nobody sees either.
        for (std::size_t c = 0; c < columns.size(); ++c) {
            setColumnWidth(static_cast<int>(c), std::max(0, columns[c].width));
            setColumnHidden(static_cast<int>(c), columns[c].width <= 0);
        }
        viewport()->update();
    }

    Qt::Alignment AlignmentOf(int column) const
    {
        const bool right = column >= 0 && column < static_cast<int>(columns.size()) &&
                           (columns[static_cast<std::size_t>(column)].format & LVCFMT_RIGHT);
        return Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft);
    }

    int ImageIndex(const QModelIndex& item) const override { return m_rows.ImageOf(item.row()); }

    // Returns the row the item really got. A sorted list ignores iItem and finds the place from
    // the label; otherwise iItem is clamped, so a large number appends. Parts whose mask bit is
    // missing become an empty text or 0.
    int Insert(const LVITEMW& wanted)
    {
        QString text = (wanted.mask & LVIF_TEXT) && wanted.pszText ? QString::fromWCharArray(wanted.pszText) : QString();
        const int row = m_sorted ? SortedPosition(Count(), text, [this](int r) -> const QString& { return m_rows.Text(r, 0); })
                                 : std::clamp(wanted.iItem, 0, Count());
        m_rows.InsertRow(row, std::move(text), (wanted.mask & LVIF_PARAM) ? wanted.lParam : 0,
                         (wanted.mask & LVIF_IMAGE) ? wanted.iImage : 0);
        // A row put in at or above the mark pushes the marked row down by one. A mark of -1 is
        // below any row and stays.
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
        // The count before adding tells Sort which rows were there already, and so which part it
        // may merge instead of sorting.
        const int before = Count();
        m_rows.AppendRows(rows);
        if (m_sorted && !rows.empty()) {
            const std::vector<int> moves = m_rows.Sort(before);
            if (Has(mark))
                mark = moves[static_cast<std::size_t>(mark)];
        }
        return static_cast<int>(rows.size());
    }

    bool Delete(int row)
    {
        if (!Has(row))
            return false;
        // Done while the row still exists, since its index means nothing once the row is removed.
        Forget(Row(row));
        m_rows.RemoveRow(row);
        // The mark stays on the row that takes the deleted one's place.
        if (mark > row || mark >= Count())
            --mark;
        return true;
    }

    void DeleteAll()
    {
        DiscardEditor();
        m_rows.Clear();
        mark = -1;
    }

    // A negative row means all rows. Bits outside mask are left alone; selection and focus are set
    // apart from each other.
    void SetState(int row, UINT state, UINT mask)
    {
        if (row < 0) {
            for (int r = 0; r < Count(); ++r)
                SetState(r, state, mask);
            return;
        }
        const QModelIndex index = Row(row);
        if (!index.isValid())
            return;
        // ClearAndSelect drops the former selection first, which keeps the list to one selected
        // row. The Rows flag takes in all columns of the row.
        if (mask & LVIS_SELECTED)
            selectionModel()->select(index, (state & LVIS_SELECTED) ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                                   : QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        // NoUpdate moves the focus without touching the selection. Taking the focus away does
        // something only if this row has it, so the focus of another row is not lost.
        if (mask & LVIS_FOCUSED) {
            if (state & LVIS_FOCUSED)
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            else if (IsCurrent(index))
                selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }

    UINT State(int row) const
    {
        const QModelIndex index = Row(row);
        if (!index.isValid())
            return 0;
        return (IsSelected(index) ? LVIS_SELECTED : 0) | (IsCurrent(index) ? LVIS_FOCUSED : 0);
    }

    int HitTest(const QPoint& client, UINT* flags) const
    {
        const QPoint at = client;  // the viewport is the client area
        const QModelIndex item = ItemAt(at);
        // Without LVS_EX_FULLROWSELECT a row can be hit only within its first column; a point over
        // a later column counts as nowhere and gives -1.
        const bool onFirst = item.isValid() && at.x() < columnViewportPosition(0) + columnWidth(0);
        if (!item.isValid() || (!(extended & LVS_EX_FULLROWSELECT) && !onFirst)) {
            if (flags)
                *flags = LVHT_NOWHERE;
            return -1;
        }
        if (flags)
            *flags = at.x() < LabelLeft(item) ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
        return item.row();
    }

    // What the list says in its middle while it has no rows.
    QString emptyText;

protected:
    // A selected row is lit across the whole row, to the list's right edge
    // past its last column.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ItemView::drawRow(painter, option, index);
        // The x at which the last column ends on screen, scrolling included. With 300 pixels of
        // columns scrolled by 40 it is 260, so a viewport of 400 gets 140 pixels filled from
        // there.
        const int end = header()->length() - header()->offset();
        if ((extended & LVS_EX_FULLROWSELECT) && IsSelected(index.siblingAtColumn(0)) && end < viewport()->width())
            painter->fillRect(QRect(end, option.rect.top(), viewport()->width() - end, option.rect.height()),
                              palette().brush(QPalette::Highlight));
    }

    void paintEvent(QPaintEvent* event) override
    {
        // The base paints first and is done with the viewport before a second painter is opened on
        // it.
        ItemView::paintEvent(event);
        if (Count() > 0 || emptyText.isEmpty())
            return;
        QPainter painter(viewport());
        painter.setPen(QColor(0x55, 0x55, 0x55));
        // Six pixels at 96 dpi, scaled to the screen: 9 at 144 dpi.
        const int margin = MulDiv(6, TheScreen().dpi, 96);
        painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                         Qt::AlignCenter | Qt::TextWordWrap, emptyText);
    }

    LRESULT NotifyBeginEdit(const QModelIndex& item) override
    {
        NMLVDISPINFOW info{};
        Describe(item, info.item);
        return Notify(m_hwnd, LVN_BEGINLABELEDITW, &info.hdr);
    }

    LRESULT NotifyEndEdit(const QModelIndex& item, wchar_t* text) override
    {
        NMLVDISPINFOW info{};
        Describe(item, info.item);
        info.item.pszText = text;
        return Notify(m_hwnd, LVN_ENDLABELEDITW, &info.hdr);
    }

    // The mark follows the current row only when that row is selected as well; moving the focus
    // alone leaves it where it was.
    void UserMoved() override
    {
        const QModelIndex current = currentIndex();
        if (current.isValid() && IsSelected(current.siblingAtColumn(0)))
            mark = current.row();
    }

    LPARAM ItemSpec(const QModelIndex& item) const override { return item.isValid() ? item.row() : -1; }

    // Looks at x alone: from the left edge of the label to the right edge of the first column, so
    // neither the icon nor other columns count.
    bool OnLabel(const QModelIndex& item, const QPoint& at) const override
    {
        return at.x() >= LabelLeft(item) && at.x() < columnViewportPosition(0) + columnWidth(0);
    }

    void DoubleClicked() override
    {
        NMHDR activate{};
        Notify(m_hwnd, LVN_ITEMACTIVATE, &activate);
    }

private:
    // Fills in no text: pszText stays null from the zeroed struct unless the caller sets it, as
    // NotifyEndEdit does afterwards.
    void Describe(const QModelIndex& item, LVITEMW& out) const
    {
        out.mask = LVIF_TEXT | LVIF_PARAM;
        out.iItem = item.row();
        out.lParam = m_rows.Data(item.row());
    }

    RowModel m_rows;
    bool m_sorted;
};

QVariant RowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return Text(index.row(), index.column());
    // Picture, image number and lParam belong to the row as a whole, so only column 0 reports
    // them; otherwise the picture would be drawn in every column.
    case Qt::DecorationRole: return index.column() == 0 ? QVariant(m_view.Image(ImageOf(index.row()))) : QVariant();
    case Qt::TextAlignmentRole: return QVariant::fromValue(m_view.AlignmentOf(index.column()));
    case kDataRole: return index.column() == 0 ? QVariant(static_cast<qlonglong>(Data(index.row()))) : QVariant();
    case kImageRole: return index.column() == 0 ? QVariant(ImageOf(index.row())) : QVariant();
    case Qt::AccessibleTextRole:
        // The namer is asked anew on each request. An empty answer falls back to the text of the
        // cell.
        if (m_view.namer)
            if (std::wstring said = m_view.namer(index.row(), index.column()); !said.empty())
                return QString::fromStdWString(said);
        return Text(index.row(), index.column());
    default: return {};
    }
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Checked against the view's columns, not the model's: with no columns the model still has
    // one, and that one has no title.
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_view.columns.size()) ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return m_view.columns[static_cast<std::size_t>(section)].title;
}

// Null when the window's widget is not a ListView, which both callers test for.
ListView* ListOf(HWND hwnd) { return dynamic_cast<ListView*>(WidgetOf(hwnd)); }

}  // namespace

// The list view's window procedure, below the class library's binding.
LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ListView* view = ListOf(hwnd);
    if (!view)
        return CommonControlProc(hwnd, message, wParam, lParam);
    ListView& list = *view;
    // wParam is the row for many messages but the column for the column ones, and unused for
    // others. The cast turns a wParam of -1 back into -1, which some cases below treat as "all
    // rows" or "from the start".
    const int row = static_cast<int>(wParam);
    switch (message) {
    case LVM_GETITEMCOUNT: return list.Count();
    case LVM_INSERTCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!column)
            return -1;
        const int at = std::clamp(row, 0, static_cast<int>(list.columns.size()));
        // The title is in place before the model announces the column. The first column adds none
        // to the model: it takes over the one that is there, with any labels. A second one at 0
        // makes two columns against one, so the labels move to column 1.
        list.columns.insert(list.columns.begin() + at,
                            {(column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT, (column->mask & LVCF_WIDTH) ? column->cx : 50,
                             (column->mask & LVCF_TEXT) && column->pszText ? QString::fromWCharArray(column->pszText) : QString()});
        // Texts of the columns to the right move along.
        if (static_cast<int>(list.columns.size()) > list.Rows().columnCount())
            list.Rows().InsertColumn(at);
        list.ShowColumns();
        return at;
    }
    case LVM_DELETECOLUMN: {
        if (row < 0 || row >= static_cast<int>(list.columns.size()))
            return FALSE;
        // The last column stays in the model, so the labels outlive it and show again under the
        // next column inserted.
        if (list.Rows().columnCount() > 1)
            list.Rows().RemoveColumn(row);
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
        // Inserts whole rows only; texts for further columns are set afterwards with
        // LVM_SETITEMTEXTW.
        return item && item->iSubItem == 0 ? list.Insert(*item) : -1;
    }
    case LVM_SETITEMW:
    case LVM_SETITEMTEXTW: {
        const auto* wanted = reinterpret_cast<const LVITEMW*>(lParam);
        // LVM_SETITEMW names the row in the struct, LVM_SETITEMTEXTW in wParam. Sub item 0 is
        // accepted even without columns, as a row always has its label.
        const int target = message == LVM_SETITEMW ? (wanted ? wanted->iItem : -1) : row;
        if (!list.Has(target) || !wanted || wanted->iSubItem < 0 ||
            (wanted->iSubItem > 0 && wanted->iSubItem >= static_cast<int>(list.columns.size())))
            return FALSE;
        const UINT mask = message == LVM_SETITEMTEXTW ? LVIF_TEXT : wanted->mask;
        if (mask & LVIF_TEXT)
            list.Rows().SetText(target, wanted->iSubItem, wanted->pszText ? QString::fromWCharArray(wanted->pszText) : QString());
        if (wanted->iSubItem == 0) {
            if (mask & LVIF_PARAM)
                list.Rows().SetData(target, wanted->lParam);
            if (mask & LVIF_IMAGE)
                list.Rows().SetImage(target, wanted->iImage);
            if (mask & LVIF_STATE)
                list.SetState(target, wanted->state, wanted->stateMask);
        }
        return TRUE;
    }
    case LVM_GETITEMW:
    case LVM_GETITEMTEXTW: {
        auto* wanted = reinterpret_cast<LVITEMW*>(lParam);
        const int target = message == LVM_GETITEMW ? (wanted ? wanted->iItem : -1) : row;
        if (!list.Has(target) || !wanted || wanted->iSubItem < 0)
            return message == LVM_GETITEMW ? FALSE : 0;
        // For LVM_GETITEMTEXTW the mask in the struct is not looked at, only the text is copied. A
        // sub item past the last column reads as empty rather than failing.
        const UINT mask = message == LVM_GETITEMTEXTW ? LVIF_TEXT : wanted->mask;
        const int length =
            (mask & LVIF_TEXT) ? CopyText(list.Rows().Text(target, wanted->iSubItem), wanted->pszText, wanted->cchTextMax) : 0;
        if (mask & LVIF_PARAM)
            wanted->lParam = list.Rows().Data(target);
        if (mask & LVIF_IMAGE)
            wanted->iImage = list.Rows().ImageOf(target);
        if (mask & LVIF_STATE)
            wanted->state = list.State(target) & wanted->stateMask;
        return message == LVM_GETITEMW ? TRUE : length;
    }
    case LVM_SETEMPTYTEXT:
        list.emptyText = lParam ? QString::fromWCharArray(reinterpret_cast<const wchar_t*>(lParam)) : QString();
        list.viewport()->update();
        return TRUE;
    case LVM_INSERTROWS: {
        const auto* rows = reinterpret_cast<const std::vector<LVROW>*>(lParam);
        return rows ? list.InsertRows(*rows) : 0;
    }
    case LVM_DELETEITEM: return list.Delete(row) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS:
        list.DeleteAll();
        return TRUE;
    case LVM_SETITEMSTATE: {
        const auto* state = reinterpret_cast<const LVITEMW*>(lParam);
        // A negative row is let through, for SetState applies it to all rows.
        if (!state || (row >= 0 && !list.Has(row)))
            return FALSE;
        list.SetState(row, state->state, state->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE: return list.State(row) & static_cast<UINT>(lParam);
    case LVM_GETNEXTITEM: {
        const UINT flags = static_cast<UINT>(lParam);
        // The search begins after the given row, or at row 0 for -1, and each flag asked for must
        // hold. If row 4 is the selected one, LVNI_SELECTED gives 4 from -1, and -1 from 4.
        // Without flags it is simply the next row.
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
        // A number past the last row leaves the mark as it was; anything negative becomes -1. The
        // former mark is returned either way.
        list.mark = static_cast<int>(lParam) < list.Count() ? std::max(-1, static_cast<int>(lParam)) : old;
        return old;
    }
    case LVM_ENSUREVISIBLE:
        if (list.Has(row)) {
            list.scrollTo(list.Row(row), QAbstractItemView::EnsureVisible);
            return TRUE;
        }
        return FALSE;
    case LVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!list.Has(row) || !rect)
            return FALSE;
        // QRect's right and bottom are the last pixels inside, RECT's the first ones outside,
        // hence the + 1: a row at 0, 20 of 100 by 16 has right 99 and bottom 35, and gives 100 and
        // 36.
        const QRect r = list.RowRect(list.Row(row));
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
        // The former list is handed back to the sender and not destroyed here.
        CImageList* old = list.imageList;
        list.imageList = reinterpret_cast<CImageList*>(lParam);
        list.SetImages(IconsOf(list.imageList));
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = list.extended;
        // A wParam of 0 means that all bits are replaced; otherwise only the bits set in it change
        // and the rest keep their old value.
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

void platform::SetAccessibleItemNamer(HWND list, std::function<std::wstring(int item, int subItem)> namer)
{
    // Does nothing if the window is not a list view. An empty function takes the namer away, and
    // cells are read by their texts again.
    if (auto* view = platform::classlib::ListOf(list))
        view->namer = std::move(namer);
}
