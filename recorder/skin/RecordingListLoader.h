// A folder's recordings listed into the recordings list a piece at a time:
// a folder of usual size is whole at once; a bigger one goes on in pieces
// of about a slice of the user's time (its owner calls ListForAWhile from a
// timer), and joins the list in doublings, so the list is sorted a few
// times only and few rows wait outside it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/classlib.h"
#include "recorder/storage/RecordingsLibrary.h"

class CRecordingListLoader {
public:
    explicit CRecordingListLoader(CListCtrl& list) : m_list(list) {}

    // Lists the folder's first recordings into the list; whether more are
    // left to list.
    bool Start(const std::wstring& folder, BOOL includeSubfolders);
    // Lists for a slice of the user's time; whether more are left.
    bool ListForAWhile();
    // Lists all that are left (before a command adds a row the walk could
    // list again).
    void Finish();
    // Lists no more.
    void Stop();
    bool IsListing() const { return m_scan != nullptr; }

private:
    void Continue(int files);

    CListCtrl& m_list;
    std::unique_ptr<RecordingScan> m_scan;  // while a folder is being listed
    std::vector<RecordingRow> m_unlisted;   // walked, waiting to join the list
};
