/*
 * Renames, deletes, trashes, restores and trims recordings while keeping their alarms in step with
 * the files. Alarms are tied to a recording by its path, so the file operation comes first and the
 * alarms change only once it has succeeded. Results are Windows error codes, with ERROR_SUCCESS
 * for done; a failure in the alarm store is not reported. The name helpers at the top decide what
 * a typed name becomes and whether it is accepted.
 */
#include "recorder/storage/RecordingFiles.h"

#include <cstdint>

#include "alarms/AlarmScheduling.h"
#include "alarms/AlarmStore.h"
#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/files/trash.h"
#include "platform/files/cfile.h"
#include "recorder/audio/WaveHeader.h"
#include "recorder/audio/WaveTrim.h"

namespace recordings {

namespace {

// Case does not matter, and a name that is nothing but the extension counts too.
bool EndsWithWav(const std::wstring& name)
{
    return name.size() >= 4 && platform::EqualsNoCase(name.substr(name.size() - 4), L".wav");
}

}  // namespace

// Another extension is kept and added to: "a.mp3" becomes "a.mp3.wav", while "a.WAV" stays as it
// is.
std::wstring WithWavExtension(const std::wstring& name) { return EndsWithWav(name) ? name : name + L".wav"; }

std::wstring WithoutWavExtension(const std::wstring& name)
{
    return EndsWithWav(name) ? name.substr(0, name.size() - 4) : name;
}

std::wstring LastNameOf(const std::wstring& path)
{
    // A path without a backslash, or one that ends in it, comes back whole, so a path that is not
    // empty never gives an empty name.
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

std::wstring WhyNameIsRefused(const std::wstring& name)
{
    const std::wstring stem = EndsWithWav(name) ? name.substr(0, name.size() - 4) : name;
    if (const std::size_t at = name.find_first_of(L"\\/"); at != std::wstring::npos)
        return std::wstring(L"A name cannot hold \"") + name[at] + L"\": it separates folders.";
    if (!name.empty() && name[0] == L'.')
        return L"A name cannot begin with \".\": the file would be hidden.";
    // The extension is left out of this test, so " .wav" is refused. An empty rename arrives as
    // ".wav" and is already refused above for its leading dot.
    if (stem.find_first_not_of(L" \t") == std::wstring::npos)
        return L"A name needs a letter or digit, not spaces alone.";
    return {};
}

DWORD CheckNewName(const std::wstring& name) { return WhyNameIsRefused(name).empty() ? ERROR_SUCCESS : ERROR_INVALID_NAME; }

DWORD MoveRecording(const std::wstring& from, const std::wstring& to, const FileMover& mover)
{
    // The mover must set the last error when it fails; it is read at once, before another call can
    // replace it.
    if (!mover(from, to))
        return GetLastError();
    // The alarms are gathered before any is changed: a new name that
    // differs only in case still finds them.
    for (const std::int32_t id : alarms::AlarmsForFile(from)) {
        std::wstring path, text;
        std::int64_t time = 0;
        // The alarm keeps its id, time and text, and only its path changes. One that cannot be
        // read is left as it was.
        if (alarms::ReadAlarm(id, path, time, text))
            alarms::UpdateAlarm(id, to, time, text);
    }
    return ERROR_SUCCESS;
}

Rename RenameRecording(const std::wstring& path, const std::wstring& typed)
{
    const std::wstring name = WithWavExtension(typed);
    const std::size_t slash = path.rfind(L'\\');
    // The folder part keeps its backslash: "\Memos\a.wav" with "b" typed gives "\Memos\b.wav".
    const std::wstring renamed = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + name;
    // An unchanged name succeeds before the name check, so an existing recording whose name would
    // now be refused can be confirmed as it is. A change of case alone is not equal and goes on to
    // the move.
    if (renamed == path)
        return {ERROR_SUCCESS, name, path};
    if (const DWORD refused = CheckNewName(name); refused != ERROR_SUCCESS)
        return {refused, name, path};
    const DWORD error = MoveRecording(path, renamed, [](const std::wstring& from, const std::wstring& to) {
        return MoveFileW(from.c_str(), to.c_str());
    });
    // The path returned is where the recording is now, so after a failed move it is the old one.
    return {error, name, error == ERROR_SUCCESS ? renamed : path};
}

DWORD DeleteRecording(const std::wstring& path)
{
    if (!DeleteFileW(path.c_str()))
        return GetLastError();
    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
    // Each round deletes the alarm just found and looks for another. A failed deletion has to end
    // the loop, or the same alarm could be found again without end.
    while (alarms::FindAlarmForFile(path, time, text, id) && alarms::DeleteAlarm(id)) {
    }
    return ERROR_SUCCESS;
}

bool CanTrash(const std::wstring& path) { return platform::TrashCanTake(path); }

DWORD TrashRecording(const std::wstring& path, TrashedRecording* trashed)
{
    // The alarms are read before the memo goes, and removed once it has.
    std::vector<TrashedRecording::Alarm> alarms;
    for (const std::int32_t id : alarms::AlarmsForFile(path)) {
        std::wstring named, text;
        std::int64_t time = 0;
        if (alarms::ReadAlarm(id, named, time, text))
            alarms.push_back({time, text});
    }
    platform::TrashedFile file;
    // When the move fails, the alarms are untouched and *trashed is not written.
    if (const DWORD error = platform::MoveToTrash(path, &file); error != ERROR_SUCCESS)
        return error;
    alarms::RemoveAlarmsForFile(path);
    *trashed = {path, std::move(file), std::move(alarms)};
    return ERROR_SUCCESS;
}

DWORD RestoreRecording(const TrashedRecording& trashed, std::wstring* restored)
{
    const std::wstring stem = WithoutWavExtension(trashed.path);
    const std::wstring extension = trashed.path.substr(stem.size());
    std::wstring path = trashed.path;
    DWORD error = platform::RestoreFromTrash(trashed.file, path);
    // While the name is taken, numbers from 2 to 99 are tried: "memo.wav", "memo (2).wav", "memo
    // (3).wav". Another error ends the search at once, and if 99 is taken too,
    // ERROR_ALREADY_EXISTS is returned.
    for (int n = 2; error == ERROR_ALREADY_EXISTS && n < 100; ++n) {
        path = stem + L" (" + std::to_wstring(n) + L")" + extension;
        error = platform::RestoreFromTrash(trashed.file, path);
    }
    if (error != ERROR_SUCCESS)
        return error;
    // The alarms are added under the path the file really got, which may be a numbered one.
    for (const TrashedRecording::Alarm& alarm : trashed.alarms)
        alarms::AddAlarm(path, alarm.time, alarm.text);
    *restored = path;
    return ERROR_SUCCESS;
}

bool HasAlarm(const std::wstring& path)
{
    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
    return alarms::FindAlarmForFile(path, time, text, id);
}

DWORD TrimRecording(const std::wstring& path, ULONGLONG from, ULONGLONG to, const std::function<bool(double)>& progress,
                    bool* inTrash)
{
    *inTrash = false;
    // The memo keeps its path, and so its alarms; the one it was goes to
    // the Trash just before the part takes the name.
    const bool trash = platform::TrashCanTake(path);
    try {
        const bool whole = TrimWaveFile(path, from, to, progress, [&]() -> DWORD {
            // Without a Trash for this path the step reports success, so the trim goes on and the
            // old recording is not kept.
            if (!trash)
                return ERROR_SUCCESS;
            platform::TrashedFile trashed;
            const DWORD error = platform::MoveToTrash(path, &trashed);
            *inTrash = error == ERROR_SUCCESS;
            // inTrash is set at this point and stays true if a later step fails, so the caller can
            // tell that the old recording is in the Trash even when an error is returned.
            return error;
        });
        return whole ? ERROR_SUCCESS : ERROR_REQUEST_ABORTED;
    } catch (CException* e) {
        const OwnedException owned(e);
        // The most exact cause is taken first: a file error's system code, then the wave error's.
        // A code of 0 or below names no system error, so it falls through, in the end to
        // ERROR_BAD_FORMAT.
        if (const auto* file = dynamic_cast<const CFileException*>(e); file && file->m_lOsError > 0)
            return static_cast<DWORD>(file->m_lOsError);
        if (const auto* wave = dynamic_cast<const CWaveIOException*>(e); wave && wave->GetOsError() != ERROR_SUCCESS)
            return wave->GetOsError();
        return ERROR_BAD_FORMAT;
    }
}

}  // namespace recordings
