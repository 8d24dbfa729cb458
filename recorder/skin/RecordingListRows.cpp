/*
 * Puts recordings into the list view, one at a time or many at once, with the same columns, item
 * data and image either way.
 */
#include "recorder/skin/RecordingListRows.h"

int RecordingListRows::AddRow(const RecordingRow& row)
{
    const int index = m_list.InsertItem(0, row.name);
    if (index < 0)
        return -1;
    // The list sorts, so the row may not land at 0; the returned index must be used.
    m_list.SetItemText(index, 1, row.duration);
    m_list.SetItemText(index, 2, row.path);
    m_list.SetItemData(index, static_cast<DWORD_PTR>(row.tenths));
    if (row.image != 0) {
        LVITEMW image{LVIF_IMAGE, index, 0, 0, 0, nullptr, 0, row.image, 0};
        m_list.SetItem(&image);
    }
    return index;
}

void RecordingListRows::AddRows(std::vector<RecordingRow>&& rows)
{
    std::vector<LVROW> listed;
    listed.reserve(rows.size());
    for (RecordingRow& row : rows)
        listed.push_back({std::move(row.name), {std::move(row.duration), std::move(row.path)},
                          static_cast<LPARAM>(row.tenths), row.image});
    // The strings were moved out, so the caller gets back an empty vector.
    rows.clear();
    m_list.InsertRows(listed);
}
