// How long a recording is, as the recordings list shows it: "mm:ss" from the
// header's format and data size (or "N/A"), and tenths of a second.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

class CWaveHeader;

struct RecordingLength {
    std::wstring text;  // whole minutes and remaining seconds, "%.2ld:%.2ld"; or "N/A"
    LONG tenths;        // rounded down; 0 with "N/A"
};

RecordingLength ComputeRecordingLength(const CWaveHeader& header);

// Seconds as every screen shows a time: whole minutes in two digits at
// least, a colon, the remaining seconds in two ("01:05", "100:00").
std::wstring MinutesAndSeconds(DWORD seconds);

// A span that may be long (the time left on a card) as people read it:
// minutes and seconds under an hour ("59:59"), hours, minutes and seconds
// from an hour ("1:00:00", "731:08:52").
std::wstring HoursMinutesAndSeconds(DWORD seconds);

// Seconds as a screen reader says them: "9 seconds", "1 minute 5 seconds".
std::wstring SpokenMinutesAndSeconds(DWORD seconds);
