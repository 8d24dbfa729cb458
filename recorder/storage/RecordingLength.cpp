#include "recorder/storage/RecordingLength.h"

#include <cwchar>

#include "recorder/audio/WaveHeader.h"

RecordingLength ComputeRecordingLength(const CWaveHeader& header)
{
    // Bytes a second from the format fields, in 32-bit arithmetic; the
    // header's own average-bytes field is not trusted.
    const DWORD perSecond =
        static_cast<DWORD>(header.m_bitsPerSample) * header.m_channels * header.m_sampleRate / 8;
    if (perSecond == 0)
        return {L"N/A", 0};
    const DWORD seconds = header.m_dataSize / perSecond;
    wchar_t text[32];
    std::swprintf(text, 32, L"%.2ld:%.2ld", static_cast<long>(seconds / 60), static_cast<long>(seconds % 60));
    const double tenths = static_cast<double>(header.m_dataSize) * 10 / perSecond;
    return {text, static_cast<LONG>(tenths)};
}
