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
