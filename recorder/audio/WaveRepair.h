// Mends the header of a recording cut short: by a crash while it was
// recorded (its header counts fewer samples than it holds, or none), or as
// a copy (its header counts samples that are not there). The sizes are set
// to the whole sample frames the file holds; a byte or two of a frame cut
// off at the end is dropped; no sample is touched, and a file whose samples
// are followed by another chunk is left as it is. The marks a recording cut
// off left in their journal go into the file.
#pragma once

#include <string>

#include "platform/base/wintypes.h"
#include "platform/files/cfile.h"
#include "recorder/audio/WaveHeader.h"

enum class RepairOutcome {
    nothingToRepair,  // the header counts what the file holds
    recovered,        // the header counted fewer bytes than the file holds
    cutShort,         // the header counted bytes the file does not hold
    mended,           // only the RIFF size, or a cut-off frame at the end, was wrong
    cannotOpen,       // error says why (ERROR_SHARING_VIOLATION: being recorded)
    notWav,
};

struct RepairResult {
    RepairOutcome outcome = RepairOutcome::nothingToRepair;
    ULONGLONG bytes = 0;          // recovered: the bytes now counted; cutShort: those no longer counted
    DWORD dataSize = 0;           // what the header counts now
    DWORD bytesPerSecond = 0;
    DWORD error = ERROR_SUCCESS;  // cannotOpen
    std::size_t marks = 0;        // marks of a recording cut off, put back into the file
};

// Raises a file exception when reading or writing fails.
RepairResult RepairWaveFile(const std::wstring& path);

// Whether the recording at path was cut off while it was recorded and waits
// for its repair: its header counts fewer samples than it holds (or more),
// or its marks' journal lies beside it. Its end is then no place to write.
bool AwaitsRepair(CFile& file, const CWaveHeader& header, const std::wstring& path);

// A recording cut off while it was recorded, its marks still in their
// journal beside it, is repaired (its marks go back into it) before it is
// played or changed; one being recorded now is left alone. Never raises.
void RepairIfCutOff(const std::wstring& path);

// Sample bytes after the data the header counts, where the data chunk is
// the file's last (a recording cut short by a crash): 0 when there are none.
ULONGLONG UncountedBytes(CFile& file, const CWaveHeader& header);
