/*
 * Fills the recordings list and reads it back. A row holds the name, the duration and the full
 * path in columns 0 to 2, its length in tenths as item data and its alarm state as its image; the
 * functions here all depend on that layout.
 */
#include "recorder/skin/RecordingListRows.h"

#include "recorder/skin/Scaling.h"
#include "recorder/storage/RecordingFiles.h"
#include "recorder/storage/RecordingLength.h"

int RecordingListRows::AddRow(const RecordingRow& row)
{
    // The index returned is used from here on, as a sorting list may place the row elsewhere than
    // at 0.
    const int index = m_list.InsertItem(0, row.name);
    if (index < 0)
        return -1;
    m_list.SetItemText(index, 1, row.duration);
    m_list.SetItemText(index, 2, row.path);
    m_list.SetItemData(index, static_cast<DWORD_PTR>(row.tenths));
    if (row.image != 0) {
        LVITEMW image{LVIF_IMAGE, index, 0, 0, 0, nullptr, 0, row.image, 0};
        m_list.SetItem(&image);
    }
    return index;
}

// Moves the strings out and leaves rows empty. The whole batch goes in with one InsertRows call
// instead of one insertion a row.
void RecordingListRows::AddRows(std::vector<RecordingRow>&& rows)
{
    std::vector<LVROW> listed;
    listed.reserve(rows.size());
    for (RecordingRow& row : rows)
        listed.push_back({std::move(row.name), {std::move(row.duration), std::move(row.path)},
                          static_cast<LPARAM>(row.tenths), row.image});
    rows.clear();
    m_list.InsertRows(listed);
}

void SetUpRecordingColumns(CListCtrl& list, LONG dpiX)
{
    RECT client{};
    list.GetClientRect(&client);
    const int width = client.right - client.left;
    const int duration = list.GetTextWidth(L"8888:888");
    for (int i = 0; i < 3; ++i)
        list.DeleteColumn(0);
    const int scrollBar = ScaleForDpi(15, dpiX, 96);
    // The name takes what is left: 240 wide, less 50 for the duration and 15 for the scroll bar,
    // gives 175.
    list.InsertColumn(0, L"File Name", LVCFMT_LEFT, width - duration - scrollBar);
    list.InsertColumn(1, L"Duration", LVCFMT_RIGHT, duration);
    // Zero width hides the path, which RowOfRecording still reads.
    list.InsertColumn(2, L"File Path", LVCFMT_LEFT, 0);
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
}

std::wstring SpokenRecordingCell(const CListCtrl& list, int row, int column)
{
    if (column == 1)
        return SpokenMinutesAndSeconds(static_cast<DWORD>(list.GetItemData(row) / 10));
    if (column != 0)
        return {};
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    const bool alarm = list.GetItem(&item) && item.iImage == kAlarmImage;
    return recordings::WithoutWavExtension(list.GetItemText(row, 0)) + (alarm ? L", alarm set" : L"");
}

int RowOfRecording(const CListCtrl& list, const std::wstring& path)
{
    // Tries the marked row first to spare a search through the list; its path is compared too, as
    // the mark may be on another recording.
    if (const int mark = list.GetSelectionMark(); mark >= 0 && list.GetItemText(mark, 2) == path)
        return mark;
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (list.GetItemText(row, 2) == path)
            return row;
    return -1;
}

void ShowAlarmOnRow(CListCtrl& list, int row, bool alarm)
{
    // Only the image changes, and SpokenRecordingCell reads the alarm from it.
    LVITEMW item{LVIF_IMAGE, row, 0, 0, 0, nullptr, 0, alarm ? kAlarmImage : kMicrophoneImage, 0};
    list.SetItem(&item);
}
