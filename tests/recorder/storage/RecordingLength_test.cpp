/*
 * Checks how a length is worked out from a wave header's format and data size, and how seconds are
 * written as text. Formats that give no whole byte per second must yield "N/A" and zero tenths.
 */
#include <gtest/gtest.h>

#include "recorder/audio/WaveHeader.h"
#include "recorder/storage/RecordingLength.h"

namespace {

TEST(RecordingLengthTest, ComputesTheListsDuration)
{
    struct Case {
        int line;
        WORD channels;
        WORD bits;
        DWORD rate;
        DWORD dataSize;
        const wchar_t* text;
        LONG tenths;
    };
    // 16000 Hz at 2 bytes is 32000 bytes a second, so 3200000 bytes make 100 seconds. In the third
    // case the extra 16000 bytes are half a second: it shows in the tenths (35995), while the text
    // drops it.
    const Case cases[] = {
        {__LINE__, 1, 16, 16000, 3200000, L"01:40", 1000},
        {__LINE__, 1, 16, 16000, 100, L"00:00", 0},
        {__LINE__, 1, 16, 16000, 32000 * 3599 + 16000, L"59:59", 35995},
        {__LINE__, 1, 16, 8000, 16000 * 6000, L"100:00", 60000},  // minutes are not limited to two digits
        {__LINE__, 0, 16, 16000, 32000, L"N/A", 0},
        {__LINE__, 1, 0, 16000, 32000, L"N/A", 0},
        {__LINE__, 1, 4, 1, 32000, L"N/A", 0},  // 4 bits at 1 Hz: 0 bytes a second after the division
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CWaveHeader header;
        header.Build(c.rate, c.bits, c.channels, 1);
        header.m_dataSize = c.dataSize;
        const RecordingLength length = ComputeRecordingLength(header);
        EXPECT_EQ(length.text, c.text);
        EXPECT_EQ(length.tenths, c.tenths);
    }
}

TEST(RecordingLengthTest, ALongSpanShowsHoursFromAnHour)
{
    // 2632132 seconds are 731 * 3600 plus 532, and 532 is 8 minutes 52.
    const struct {
        DWORD seconds;
        const wchar_t* text;
    } cases[] = {
        {0, L"00:00"},           {65, L"01:05"},         {3599, L"59:59"}, {3600, L"1:00:00"},
        {3600 + 61, L"1:01:01"}, {2632132, L"731:08:52"}, // a month's minutes on a large card
    };
    for (const auto& c : cases)
        EXPECT_EQ(HoursMinutesAndSeconds(c.seconds), c.text) << c.seconds;
}

}  // namespace
