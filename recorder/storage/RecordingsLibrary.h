// Where recordings live and how they are found, measured and named: the
// recordings folders on the main store and on a storage card, free space,
// the scan of a folder (and its subfolders) into rows of the recordings
// list, and the name of a new recording.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

// One row of the recordings list.
// The pictures of a recording's row in the list's image list.
inline constexpr int kMicrophoneImage = 0;
inline constexpr int kAlarmImage = 1;

struct RecordingRow {
    std::wstring name;      // column 0: the file name with its extension
    std::wstring duration;  // column 1: "mm:ss" or "N/A"
    std::wstring path;      // column 2: the full path
    LONG tenths;            // item data: the length in tenths of a second
    int image;              // kMicrophoneImage, or kAlarmImage when an alarm names the path
};

// Where rows go: the main screen's list, which keeps them sorted by name.
class RecordingRows {
public:
    virtual ~RecordingRows() = default;
    // The row's index in the list.
    virtual int AddRow(const RecordingRow& row) = 0;
};

// Rows gathered to be put into the list together.
class RecordingRowBatch : public RecordingRows {
public:
    // The row's place in the batch.
    int AddRow(const RecordingRow& row) override
    {
        rows.push_back(row);
        return static_cast<int>(rows.size()) - 1;
    }
    std::vector<RecordingRow> rows;
};

inline constexpr const wchar_t* kStoreRecordingsFolder = L"\\My Documents\\Parlex";

// "\Storage Card" (or the name the first card has), or empty.
std::wstring FindStorageCard();
void EnsureRecordingFolders();
DWORD GetStoreFreeKilobytes();
DWORD GetCardFreeKilobytes();
bool IsOnStorageCard(const std::wstring& path);
bool PathExists(const std::wstring& path);

// Adds a row for every readable WAV file of the folder (*.wav), then, with
// includeSubfolders, of every folder below it, depth first.
void ScanFolder(RecordingRows& list, const std::wstring& folder, BOOL includeSubfolders);

// The same scan taken a piece at a time, so a screen can list a big tree
// as it is walked and answer its user in between. The rows come in the
// order ScanFolder gives them.
class RecordingScan {
public:
    RecordingScan(const std::wstring& folder, BOOL includeSubfolders);
    ~RecordingScan();
    RecordingScan(const RecordingScan&) = delete;
    RecordingScan& operator=(const RecordingScan&) = delete;

    // Looks at up to maxFiles more recordings; false once the whole tree
    // has been walked.
    bool Continue(RecordingRows& list, int maxFiles);

private:
    struct Walk;
    std::unique_ptr<Walk> m_walk;
};
// The row's index, or -1 when the file cannot be read as a WAV file.
int AddRecordingRow(RecordingRows& list, const std::wstring& path);

// "<folder>\<YYYY Mon DD HH-MM>.wav", with " (n)" added while that exists.
std::wstring MakeNewRecordingPath(const std::wstring& folder);
