// A recording's marks: places in it, each with a label, kept in the file
// itself as the RIFF cue points other editors read, after the samples: a
// "cue " chunk of the points and a "LIST" chunk of type "adtl" holding a
// "labl" label for each. Python's wave, sox and players skip both.
//
// While a recording grows its samples must stay last, so the marks it has
// (those of a memo appended to, and each one added) wait in a journal
// beside it, ".NAME.marks", written within a second of each mark; Stop
// writes them into the file and removes the journal, and a recording cut
// off by a crash gets them back at its repair.
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/files/cfile.h"
#include "recorder/audio/WaveHeader.h"

struct WaveMark {
    DWORD frame = 0;  // the sample frame it marks, the first being 0
    std::wstring label;
    bool operator==(const WaveMark& other) const { return frame == other.frame && label == other.label; }
};

// "Mark 3", the label of a memo's third mark; whether a label is such a
// numbered one, and not one of the user's own.
std::wstring MarkLabel(std::size_t number);
bool IsNumberedMarkLabel(const std::wstring& label);
// In order of their places (marks at one place keep their order).
void SortByPlace(std::vector<WaveMark>& marks);

// What follows a file's samples.
struct WaveTrailer {
    std::vector<WaveMark> marks;  // by place
    // Another chunk follows them too (a title, say), which rewriting the
    // marks keeps but appending to the samples cannot.
    bool foreign = false;
    bool any = false;  // some chunk follows
};

// The marks and other chunks after the samples the header counts; a cue
// chunk that does not parse counts as none. The file's position is kept.
// Raises a file exception when reading fails.
WaveTrailer ReadTrailer(CFile& file, const CWaveHeader& header);
inline std::vector<WaveMark> ReadMarks(CFile& file, const CWaveHeader& header) { return ReadTrailer(file, header).marks; }

// Writes the marks (sorted by place, those beyond the samples dropped)
// after the samples the header counts, in place of the marks there; other
// chunks after them are kept. The file ends after them and the header's
// RIFF size counts them. Raises a file exception when writing fails.
void WriteMarks(CFile& file, CWaveHeader& header, std::vector<WaveMark> marks);

// The chunks after the samples other than marks (a title, say), whole,
// as they stand in the file; its position is kept.
std::string ForeignChunks(CFile& file, const CWaveHeader& header);
// Writes such chunks after the samples the header counts, and the marks
// after them: the file ends there.
void WriteTrailer(CFile& file, CWaveHeader& header, const std::string& foreign, std::vector<WaveMark> marks);

// A memo's marks as its screens use them: with its rate, for their times.
struct MemoMarks {
    DWORD sampleRate = 0;
    std::vector<WaveMark> marks;  // by place
    DWORD MillisecondsOf(const WaveMark& mark) const
    {
        return sampleRate ? static_cast<DWORD>(static_cast<ULONGLONG>(mark.frame) * 1000 / sampleRate) : 0;
    }
    // Their places in tenths of a second, as the waveform shows them.
    std::vector<int> Tenths() const
    {
        std::vector<int> tenths;
        for (const WaveMark& mark : marks)
            tenths.push_back(static_cast<int>(MillisecondsOf(mark) / 100));
        return tenths;
    }
};
// None when the memo cannot be read.
MemoMarks ReadMemoMarks(const std::wstring& path);
// Adds a mark, labelled "Mark N", at the place given in milliseconds (kept
// within the memo). False, with the reason in GetLastError, when the memo
// cannot be written (a recording holds it, a read-only medium); a memo cut
// off while it was recorded waits for its repair (ERROR_SHARING_VIOLATION).
bool AddMemoMark(const std::wstring& path, DWORD milliseconds);

// A hidden file's path beside the recording: "." + its name + suffix, or,
// where that would pass the 255 bytes a name may have, its name's start
// and a hash of the whole name, so that every recording has its own.
std::wstring HiddenPathBeside(const std::wstring& recordingPath, const std::wstring& suffix);

// The journal of a recording's marks while it grows.
std::wstring MarksJournalPath(const std::wstring& recordingPath);
// Adds the marks to the journal (creating it) and makes them last a crash.
// False when it cannot be written.
bool AddToMarksJournal(const std::wstring& journalPath, const std::vector<WaveMark>& marks);
// Replaces the journal by one of these marks, atomically.
bool WriteMarksJournal(const std::wstring& journalPath, const std::vector<WaveMark>& marks);
// Notes in the journal, before the marks go into the file, the sample
// bytes the recording holds as it stops: what follows them is marks.
bool EndMarksJournal(const std::wstring& journalPath, DWORD dataSize);

struct MarksJournal {
    bool exists = false;
    std::vector<WaveMark> marks;  // in the order added
    bool ended = false;           // EndMarksJournal was reached, with
    DWORD dataSize = 0;           // the recording's sample bytes
};
MarksJournal ReadMarksJournal(const std::wstring& journalPath);
// Removes it; false when it is there still.
bool RemoveMarksJournal(const std::wstring& journalPath);
