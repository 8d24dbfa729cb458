// The recordings list as the place the recordings library puts its rows:
// the name as the row's text (the list sorts by it), the duration and the
// path in columns 1 and 2, the tenths as item data, the alarm image.
#pragma once

#include "platform/classlib/classlib.h"
#include "recorder/storage/RecordingsLibrary.h"

class RecordingListRows : public RecordingRows {
public:
    explicit RecordingListRows(CListCtrl& list) : m_list(list) {}
    int AddRow(const RecordingRow& row) override;
    // Many rows at once, each in its sorted place; their texts move into
    // the list.
    void AddRows(std::vector<RecordingRow>&& rows);

private:
    CListCtrl& m_list;
};

// The list's columns: the name as wide as the list leaves, the length as
// wide as "8888:888", and the path in a column of no width (which readers
// skip); room is kept for the scroll bar.
void SetUpRecordingColumns(CListCtrl& list, LONG dpiX);
// What a reader hears of a cell: the name without its ".wav" (every memo
// has one), with ", alarm set"; the length in words.
std::wstring SpokenRecordingCell(const CListCtrl& list, int row, int column);
// The row listing the recording at path (the selected one first), or -1.
int RowOfRecording(const CListCtrl& list, const std::wstring& path);
// The row's picture: the alarm clock, or the microphone.
void ShowAlarmOnRow(CListCtrl& list, int row, bool alarm);
