#include "recorder/audio/WaveRepair.h"

#include <algorithm>

#include "platform/base/lasterror.h"
#include "recorder/audio/Pcm.h"
#include "recorder/audio/WaveMarks.h"

namespace {

// The most sample bytes a header can count with its RIFF size still in 32 bits.
ULONGLONG LargestData(const CWaveHeader& header) { return 0xFFFFFFFFull - header.DataOffset(); }

}  // namespace

ULONGLONG UncountedBytes(CFile& file, const CWaveHeader& header)
{
    const ULONGLONG dataEnd = header.DataOffset() + header.m_dataSize;
    const ULONGLONG length = file.GetLength();
    // A RIFF size beyond the data chunk means chunks follow the samples.
    if (length <= dataEnd || static_cast<ULONGLONG>(header.m_riffSize) + 8 > dataEnd)
        return 0;
    ULONGLONG whole = std::min(length - header.DataOffset(), LargestData(header));
    if (header.m_blockAlign > 1)
        whole -= whole % header.m_blockAlign;
    return whole > header.m_dataSize ? whole - header.m_dataSize : 0;
}

RepairResult RepairWaveFile(const std::wstring& path)
{
    RepairResult result;
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive)) {
        result.outcome = RepairOutcome::cannotOpen;
        result.error = GetLastError();
        return result;
    }
    CWaveHeader header;
    if (!header.Read(file)) {
        result.outcome = RepairOutcome::notWav;
        return result;
    }
    result.bytesPerSecond = BytesPerSecond(header);
    // A recording cut off leaves its marks in their journal; cut off as it
    // stopped, the journal says where its samples end.
    const std::wstring journalPath = MarksJournalPath(path);
    const MarksJournal journal = ReadMarksJournal(journalPath);
    if (const ULONGLONG end = header.DataOffset() + journal.dataSize; journal.ended && end <= file.GetLength()) {
        // What follows those samples is the marks' chunks, perhaps
        // part-written: they go, as the journal has the marks.
        if (file.GetLength() != end || header.m_dataSize != journal.dataSize) {
            file.SetLength(end);
            header.PatchSizes(file, end);
        }
    }
    result.marks = journal.marks.size();
    const auto keepMarks = [&] {
        if (!journal.exists)
            return;
        if (!journal.marks.empty())
            WriteMarks(file, header, journal.marks);
        file.Flush();
        RemoveMarksJournal(journalPath);
    };
    const ULONGLONG length = file.GetLength();
    const ULONGLONG dataEnd = header.DataOffset() + header.m_dataSize;
    ULONGLONG target;
    if (const DWORD held = HeldDataSize(header, length); held < header.m_dataSize) {
        // Cut short: the header counts what is there.
        result.outcome = RepairOutcome::cutShort;
        result.bytes = header.m_dataSize - held;
        target = header.DataOffset() + held;
    } else if (static_cast<ULONGLONG>(header.m_riffSize) + 8 > dataEnd) {
        // Another chunk follows the samples: a journal left after the
        // marks went in is only removed.
        if (journal.exists)
            RemoveMarksJournal(journalPath);
        result.marks = 0;
        return result;
    } else {
        // The samples run to the end of the file: the header counts every
        // whole frame there.
        target = WholeFramesEnd(header, std::min(length, header.DataOffset() + LargestData(header)));
        if (target == dataEnd && target == length && header.m_riffSize == target - 8) {
            keepMarks();
            return result;
        }
        result.outcome = target > dataEnd ? RepairOutcome::recovered : RepairOutcome::mended;
        result.bytes = target > dataEnd ? target - dataEnd : 0;
    }
    // Only the part of a frame cut off at the end goes, never a sample.
    if (length > target && length - target < std::max<WORD>(header.m_blockAlign, 1))
        file.SetLength(target);
    header.PatchSizes(file, target);
    result.dataSize = header.m_dataSize;
    file.Flush();
    keepMarks();
    file.Close();
    return result;
}

bool AwaitsRepair(CFile& file, const CWaveHeader& header, const std::wstring& path)
{
    return UncountedBytes(file, header) > 0 || HeldDataSize(header, file.GetLength()) < header.m_dataSize ||
           ReadMarksJournal(MarksJournalPath(path)).exists;
}

void RepairIfCutOff(const std::wstring& path)
{
    if (!ReadMarksJournal(MarksJournalPath(path)).exists)
        return;
    try {
        RepairWaveFile(path);  // held by a recording: cannotOpen, and nothing done
    } catch (CException* e) {
        e->Delete();
    }
}
