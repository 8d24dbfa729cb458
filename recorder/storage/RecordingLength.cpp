/*
 * Turns a header's format and data size into a playing time, and seconds into text for the screen
 * or for speech. The text drops the fraction of a second that the tenths still hold: 40000 bytes
 * at 16000 a second give "00:02" and 25.
 */
#include "recorder/storage/RecordingLength.h"

#include <string>

#include "recorder/audio/WaveHeader.h"

RecordingLength ComputeRecordingLength(const CWaveHeader& header)
{
    // Bytes a second from the format fields, in 32-bit arithmetic; the
    // header's own average-bytes field is not trusted.
    const DWORD perSecond =
        static_cast<DWORD>(header.m_bitsPerSample) * header.m_channels * header.m_sampleRate / 8;
    // Reached when a format field is 0 or their product is below 8; the divisions below need a
    // divisor.
    if (perSecond == 0)
        return {L"N/A", 0};
    // Worked out in floating point because ten times the data size can pass 32 bits, from about
    // 430 million bytes on.
    const double tenths = static_cast<double>(header.m_dataSize) * 10 / perSecond;
    return {MinutesAndSeconds(header.m_dataSize / perSecond), static_cast<LONG>(tenths)};
}

// A folder of thousands is listed through here: no formatted printing.
std::wstring MinutesAndSeconds(DWORD seconds)
{
    const DWORD minutes = seconds / 60;
    std::wstring text = minutes < 10 ? L"0" + std::to_wstring(minutes) : std::to_wstring(minutes);
    text += L':';
    text += static_cast<wchar_t>(L'0' + seconds % 60 / 10);
    // The last digit needs no % 60 first, as 60 is a multiple of 10: 125 seconds end in 5 either
    // way, giving "02:05".
    text += static_cast<wchar_t>(L'0' + seconds % 10);
    return text;
}

std::wstring HoursMinutesAndSeconds(DWORD seconds)
{
    if (seconds < 3600)
        return MinutesAndSeconds(seconds);
    // 3725 seconds are 62 minutes, of which 2 remain past the hour: "1:02:05".
    const DWORD minutes = seconds / 60 % 60;
    return std::to_wstring(seconds / 3600) + L':' + static_cast<wchar_t>(L'0' + minutes / 10) +
           static_cast<wchar_t>(L'0' + minutes % 10) + L':' + static_cast<wchar_t>(L'0' + seconds % 60 / 10) +
           static_cast<wchar_t>(L'0' + seconds % 10);
}

std::wstring SpokenMinutesAndSeconds(DWORD seconds)
{
    const auto count = [](DWORD n, const wchar_t* unit) {
        return std::to_wstring(n) + L" " + unit + (n == 1 ? L"" : L"s");
    };
    const DWORD minutes = seconds / 60;
    // Under a minute the seconds are said alone, 0 included ("0 seconds"); on a full minute they
    // are left out ("2 minutes").
    if (minutes == 0)
        return count(seconds, L"second");
    return seconds % 60 == 0 ? count(minutes, L"minute") : count(minutes, L"minute") + L" " + count(seconds % 60, L"second");
}
