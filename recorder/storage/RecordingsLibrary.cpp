/*
 * Walks recording folders, turns WAV files into list rows, finds the storage card and names new
 * recordings. A scan keeps a stack of open directory listings in Walk, so Continue can stop after
 * a number of files and go on from the same entry at the next call; ScanFolder drives that same
 * scan to its end. Each file goes through AddRecordingRow, which reads its header, works out the
 * length and looks for an alarm before it hands the row to the list. The card is looked up anew at
 * each call, so one put in or taken out is noticed.
 */
#include "recorder/storage/RecordingsLibrary.h"

#include <locale.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>
#include <cwchar>

#include "alarms/AlarmStore.h"
#include "platform/base/text.h"
#include "platform/files/cfile.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"
#include "recorder/audio/WaveHeader.h"
#include "recorder/storage/FolderTrail.h"
#include "recorder/storage/RecordingLength.h"

namespace {

constexpr const wchar_t* kCardPattern = L"\\Storage Card*";

// A listing that closes itself.
class Listing {
public:
    Listing(const std::wstring& pattern, FINDEX_SEARCH_OPS search)
        : m_handle(FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, search, nullptr, 0))
    {
    }
    ~Listing()
    {
        if (Found())
            FindClose(m_handle);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    bool Found() const { return m_handle != INVALID_HANDLE_VALUE; }
    bool Next() { return FindNextFileW(m_handle, &data) != FALSE; }

    // Must stay declared before m_handle: members are initialised in this order, and the search
    // that yields m_handle writes the first entry here. The other way round, the {} would wipe
    // that entry.
    WIN32_FIND_DATAW data{};

private:
    HANDLE m_handle;
};

// Paths are built within MAX_PATH characters, the terminating zero
// included; a longer one is passed over.
bool Fits(const std::wstring& path) { return path.size() < MAX_PATH; }

// Counts what the caller may use, not all that is free. 0 stands for a failed query as well as for
// a full volume.
DWORD FreeKilobytes(LPCWSTR root)
{
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(root, &available, &total, &free))
        return 0;
    return static_cast<DWORD>(available.QuadPart / 1024);
}

// The text of the local time for a new recording's name, with English
// month names whatever the user's language.
std::wstring NameForNow()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::tm calendar = platform::CalendarTime(now);
    if (std::mktime(&calendar) == static_cast<std::time_t>(-1))
        return {};
    static const locale_t english = newlocale(LC_ALL_MASK, "C", nullptr);
    wchar_t text[128];
    // 5 January 2026, 09:07 gives "2026 Jan 05 09-07"; the hyphen stands in for a colon, which a
    // file name cannot hold.
    const std::size_t n = english ? wcsftime_l(text, 128, L"%Y %b %d %H-%M", &calendar, english) : 0;
    return std::wstring(text, n);
}

}  // namespace

std::wstring FindStorageCard()
{
    Listing cards(kCardPattern, FindExSearchLimitToDirectories);
    if (!cards.Found())
        return {};
    do {
        // Both bits are needed: a mounted card shows as a temporary directory, while an ordinary
        // folder whose name begins the same way lacks the temporary bit.
        const DWORD card = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
        if ((cards.data.dwFileAttributes & card) == card)
            return std::wstring(L"\\") + cards.data.cFileName;
    } while (cards.Next());
    return {};
}

void EnsureRecordingFolders()
{
    // The result is not looked at, as the call also fails when the folder is already there.
    CreateDirectoryW(kStoreRecordingsFolder, nullptr);
    if (const std::wstring card = FindStorageCard(); !card.empty())
        CreateDirectoryW((card + L"/Parlex").c_str(), nullptr);
}

DWORD GetStoreFreeKilobytes() { return FreeKilobytes(nullptr); }

DWORD GetCardFreeKilobytes()
{
    const std::wstring card = FindStorageCard();
    return card.empty() ? 0 : FreeKilobytes(card.c_str());
}

bool IsOnStorageCard(const std::wstring& path)
{
    const std::wstring card = FindStorageCard();
    if (card.empty())
        return false;
    return platform::EqualsNoCase(std::wstring_view(path).substr(0, card.size()), card);
}

bool PathExists(const std::wstring& path)
{
    return Listing(path, FindExSearchNameMatch).Found();
}

// The folders being walked, each with the listing that stands open in it:
// first its recordings, then its subfolders, one after the other; the
// deepest is the last.
struct RecordingScan::Walk {
    struct Level {
        std::wstring folder;
        std::unique_ptr<Listing> files;    // open while its recordings are read
        std::unique_ptr<Listing> folders;  // open once its subfolders are walked
        bool filesDone = false;
        bool entered = false;              // on the trail, to be left with the level
    };
    Walk(const std::wstring& folder, BOOL subfolders) : includeSubfolders(subfolders), trail(folder)
    {
        // The top folder is given to the trail by its constructor, not by Enter, so entered is
        // false and Pop does not call Leave for it.
        levels.push_back({folder, nullptr, nullptr, false, false});
    }
    void Pop()
    {
        if (levels.back().entered)
            trail.Leave();
        levels.pop_back();
    }

    BOOL includeSubfolders;
    FolderTrail trail;
    std::vector<Level> levels;
};

RecordingScan::RecordingScan(const std::wstring& folder, BOOL includeSubfolders)
    : m_walk(std::make_unique<Walk>(folder, includeSubfolders))
{
}

// Defined here, where Walk is complete, because the unique_ptr has to delete it.
RecordingScan::~RecordingScan() = default;

bool RecordingScan::Continue(RecordingRows& list, int maxFiles)
{
    Walk& walk = *m_walk;
    int looked = 0;
    // Files count towards maxFiles even when they yield no row; folders do not. With two files and
    // maxFiles 2, the first call returns true, and the second adds nothing and returns false.
    while (!walk.levels.empty() && looked < maxFiles) {
        // This reference points into the vector, so it must not be used after a Pop or the
        // push_back below.
        Walk::Level& level = walk.levels.back();
        if (!level.filesDone) {
            bool more;
            if (!level.files) {
                // Opening the listing already fetches its first entry; calling Next at once would
                // skip it.
                level.files = std::make_unique<Listing>(level.folder + L"\\*.wav", FindExSearchNameMatch);
                more = level.files->Found();
            } else {
                more = level.files->Next();
            }
            if (more) {
                const std::wstring path = level.folder + L"\\" + level.files->data.cFileName;
                if (Fits(path))
                    AddRecordingRow(list, path);
                ++looked;
                continue;
            }
            // Closed before going deeper, so a waiting level holds one open search, not two.
            level.files.reset();
            level.filesDone = true;
        }
        if (!walk.includeSubfolders) {
            walk.Pop();
            continue;
        }
        bool more;
        if (!level.folders) {
            level.folders = std::make_unique<Listing>(level.folder + L"\\*", FindExSearchLimitToDirectories);
            more = level.folders->Found();
        } else {
            more = level.folders->Next();
        }
        if (!more) {
            walk.Pop();
            continue;
        }
        const std::wstring name = level.folders->data.cFileName;
        const std::wstring path = level.folder + L"\\" + name;
        // Limiting the search to directories is just a hint to the system, so files can still turn
        // up here. "." and ".." would lead back to this folder or its parent.
        if (!(level.folders->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L".." ||
            !Fits(path))
            continue;
        // A link back to a folder on the way down (a loop) is not gone into.
        if (walk.trail.Enter(path))
            walk.levels.push_back({path, nullptr, nullptr, false, true});
    }
    return !walk.levels.empty();
}

void ScanFolder(RecordingRows& list, const std::wstring& folder, BOOL includeSubfolders)
{
    RecordingScan scan(folder, includeSubfolders);
    while (scan.Continue(list, 1 << 30)) {
    }
}

int AddRecordingRow(RecordingRows& list, const std::wstring& path)
{
    CWaveHeader header;
    {
        CFile file;
        // Denies nothing to others, so a file that another handle has open for writing can still
        // be listed if that handle shares reading.
        if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
            return -1;
        try {
            if (!header.Read(file))
                return -1;
            // A file cut short shows the length it holds, not the one its
            // header promises.
            header.m_dataSize = HeldDataSize(header, file.GetLength());
        } catch (CException* e) {
            const OwnedException owned(e);
            return -1;
        }
    }
    const std::size_t slash = path.rfind(L'\\');
    const RecordingLength length = ComputeRecordingLength(header);
    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
    const int image = alarms::FindAlarmForFile(path, time, text, id) ? kAlarmImage : kMicrophoneImage;
    return list.AddRow({slash == std::wstring::npos ? path : path.substr(slash + 1), length.text, path, length.tenths,
                        image});
}

std::wstring MakeNewRecordingPath(const std::wstring& folder)
{
    // Taken once, so all tries share one minute. A second recording in that minute gets " (1)", a
    // third " (2)". Nothing is reserved: until the file is created, another call can return the
    // same path.
    const std::wstring text = NameForNow();
    std::wstring path = folder + L"\\" + text + L".wav";
    for (int n = 1; PathExists(path); ++n)
        path = folder + L"\\" + text + L" (" + std::to_wstring(n) + L").wav";
    return path;
}
